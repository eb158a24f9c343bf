/*
 * Creates a registered control through the module registry and keeps its dispatch, window and
 * event interfaces. Events flow from the control's EventSource to a forwarder that posts them to
 * the UI thread, and from there into a Sink holding the host's handler. The first listen builds
 * and advises that chain, and later calls only replace the handler. The destructor cuts the
 * handler before unadvising and destroying the window.
 */
#include "platform/qt/hosted_control.h"

#include <mutex>

#include "platform/com/host_thread.h"
#include "platform/qt/control_widget.h"
#include "platform/qt/ui_thread.h"

namespace vtl::qt {

// The host's handler, cut when the host lets the control go: events already
// queued for the UI thread then find nobody.
class HostedControl::Sink final : public com::ComObject<com::EventSink> {
  public:
    void set(EventHandler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::make_shared<EventHandler>(std::move(handler));
    }
    void cut() {
        std::lock_guard lock(mutex_);
        handler_.reset();
    }
    void fire(int32_t dispid, std::span<const com::Variant> args) override {
        // The handler is copied under the lock and called outside it. A handler that calls set or
        // cut therefore does not deadlock, and a handler cut mid-call stays alive until it
        // returns.
        std::shared_ptr<EventHandler> handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler && *handler) (*handler)(dispid, args);
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<EventHandler> handler_;  // guarded by mutex_; called outside it
};

HostedControl::HostedControl() = default;

HostedControl::~HostedControl() {
    // Cutting first means anything the forwarder already posted finds no handler, even though
    // unadvising cannot recall it.
    if (handler_) handler_->cut();
    if (events_ && forwarder_) events_->unadvise(forwarder_.get());
    if (window_) window_->DestroyControlWindow();
}

bool HostedControl::create(const std::string& id, std::string* error) {
    com::Registry& registry = com::Registry::instance();
    std::optional<com::RegisteredClass> found;
    // A string that parses as a class id is looked up by id; anything else is looked up by
    // registered name.
    if (const auto clsid = com::Guid::parse(id)) {
        found = registry.find(*clsid);
    } else {
        found = registry.findByName(id);
    }
    if (!found) {
        if (error) *error = "no registered control \"" + id + "\"";
        return false;
    }
    const com::Result r = registry.create(found->clsid, &dispatch_);
    // A success that still leaves dispatch_ null is treated as a failure.
    if (com::failed(r) || !dispatch_) {
        if (error) *error = "cannot create \"" + found->name + "\": " + com::resultText(r);
        // Resetting keeps dispatch() null after any failed create.
        dispatch_.reset();
        return false;
    }
    class_ = *found;
    // window_ and events_ may stay null; createWindow, createHidden, listen and the destructor
    // each check them before use.
    window_ = dispatch_.as<com::ControlWindow>();
    events_ = dispatch_.as<com::EventSource>();
    return true;
}

void HostedControl::listen(EventHandler handler) {
    if (!events_) return;
    // The sink and forwarder are built and advised only once, so repeated listen calls never
    // advise twice.
    if (!handler_) {
        handler_ = com::makeObject<Sink>();
        forwarder_ = com::makeObject<com::EventForwarder>(handler_, uiPoster());
        events_->advise(forwarder_.get());
    }
    handler_->set(std::move(handler));
}

QWidget* HostedControl::createWindow(QWidget* parent) {
    return window_ ? createControlWidget(window_.get(), parent) : nullptr;
}

bool HostedControl::createHidden() {
    return window_ && com::succeeded(window_->CreateHidden(uiPoster()));
}

}  // namespace vtl::qt
