#pragma once
// The control object a container creates by class id: the dispatch
// interface, the event source and the window hook around one
// ViewerController.

#include "controls/viewer/control_window.h"
#include "controls/viewer/viewer_controller.h"
#include "platform/com/dispatch.h"

#ifdef VTL_VIEWER_GUI
#include <QPointer>

#include "platform/qt/control_window.h"
#endif

namespace vtl::viewer {

#ifdef VTL_VIEWER_GUI
class ViewerWidget;
using ViewerControlBase =
    com::ComObject<com::Dispatch, com::EventSource, ControlWindow, qt::ControlWindow>;
#else
using ViewerControlBase = com::ComObject<com::Dispatch, com::EventSource, ControlWindow>;
#endif

class ViewerControl final : public ViewerControlBase {
  public:
    ViewerControl();

    com::Result invoke(int32_t dispid, com::DispatchKind kind, std::span<const Variant> args,
                       Variant* result) override;
    std::vector<com::DispatchMember> members() const override { return map_.members(); }
    com::Result advise(com::EventSink* sink) override { return controller_->events().advise(sink); }
    com::Result unadvise(com::EventSink* sink) override {
        return controller_->events().unadvise(sink);
    }
    com::Result CreateWidget(void* parentWidget, void** widget) override;
    com::Result CreateHidden(std::shared_ptr<com::Poster> poster) override;

#ifdef VTL_VIEWER_GUI
    // The host's window hook: one widget, kept only weakly (its parent may delete it).
    QWidget* CreateControlWindow(QWidget* parent) override;
    void DestroyControlWindow() override;
#endif

    ViewerController& controller() {
        return *controller_;
    }

  protected:
    void* findInterface(const com::Guid& iid) override;

  private:
    ~ViewerControl() override;

    std::unique_ptr<ViewerController> controller_;
    com::DispatchMap map_;
#ifdef VTL_VIEWER_GUI
    QPointer<QWidget> widget_;
#endif
};

}  // namespace vtl::viewer
