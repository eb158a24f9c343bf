#pragma once
// The object a container creates for a control on the kit: the dispatch
// table, the event source, the one hosting interface and persistence around
// one headless controller. The window comes from a com::WindowSlot that the
// control's widget library supplies (none in a build without the user
// interface, chosen by CMake).
//
// The controller offers: events(), dispatchMap(), hasWindow(),
// createWindow(poster, Surface*), saveProperties(), loadProperties(values)
// and persists(); and graph() (the graph it built, null before) when it has
// one, for the host's settings pages.

#include <memory>

#include "platform/com/control_window.h"
#include "platform/com/dispatch.h"

namespace vtl::control {

template <class Controller>
class ControlObject : public com::ComObject<com::Dispatch, com::EventSource, com::ControlWindow,
                                            com::PersistProperties> {
  public:
    Controller& controller() { return *controller_; }

    com::Result invoke(int32_t dispid, com::DispatchKind kind, std::span<const com::Variant> args,
                       com::Variant* result) override {
        try {
            return map_.invoke(dispid, kind, args, result);
        } catch (...) {
            return com::E_FAIL;
        }
    }
    std::vector<com::DispatchMember> members() const override { return map_.members(); }
    com::Result advise(com::EventSink* sink) override { return controller_->events().advise(sink); }
    com::Result unadvise(com::EventSink* sink) override {
        return controller_->events().unadvise(sink);
    }

    com::Result CreateControlWindow(void* parent, void** window) override {
        if (!window) return com::E_POINTER;
        *window = nullptr;
        if (!slot_) return com::E_NOTIMPL;
        if (!slot_->exists() && controller_->hasWindow()) return com::E_UNEXPECTED;
        try {
            *window = slot_->create(parent);
        } catch (...) {
            return com::E_FAIL;
        }
        return *window ? com::S_OK : com::E_FAIL;
    }
    void DestroyControlWindow() override {
        // The window holds a reference to us: deleting it may end this object.
        com::ComPtr<ControlObject> self(this);
        if (slot_) slot_->destroy();
    }
    com::Result CreateHidden(std::shared_ptr<com::Poster> poster) override {
        if (!poster) return com::E_POINTER;
        return controller_->createWindow(std::move(poster), nullptr) ? com::S_OK : com::E_FAIL;
    }
    com::Result GetGraph(com::Unknown** graph) override {
        if (!graph) return com::E_POINTER;
        *graph = nullptr;
        if constexpr (requires { controller_->graph(); }) {
            com::Unknown* built = controller_->graph();
            if (!built) return com::E_UNEXPECTED;
            built->AddRef();
            *graph = built;
            return com::S_OK;
        } else {
            return com::E_NOTIMPL;
        }
    }

    com::Result Save(std::vector<com::NamedValue>* values) override {
        if (!values) return com::E_POINTER;
        *values = controller_->saveProperties();
        return com::S_OK;
    }
    com::Result Load(std::span<const com::NamedValue> values) override {
        try {
            controller_->loadProperties(values);
            return com::S_OK;
        } catch (...) {
            return com::E_FAIL;
        }
    }

  protected:
    // `slot` is made first: a widget library may prepare the desktop for the
    // controller (the screen-saver guard) when it makes its slot.
    ControlObject(const com::Guid& dispatchIid, std::unique_ptr<com::WindowSlot> slot,
                  std::unique_ptr<Controller> controller)
        : dispatchIid_(dispatchIid),
          slot_(std::move(slot)),
          controller_(std::move(controller)),
          map_(controller_->dispatchMap()) {}
    ~ControlObject() override = default;

    void* findInterface(const com::Guid& iid) override {
        // Containers also ask for the control's own dispatch interface by its id.
        if (iid == dispatchIid_) return static_cast<com::Dispatch*>(this);
        if (iid == com::PersistProperties::kIid && !controller_->persists()) return nullptr;
        return ControlObject::ComObject::findInterface(iid);
    }

  private:
    const com::Guid dispatchIid_;
    std::unique_ptr<com::WindowSlot> slot_;
    std::unique_ptr<Controller> controller_;
    com::DispatchMap map_;
};

}  // namespace vtl::control
