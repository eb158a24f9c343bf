#include "controls/viewer/viewer_control.h"

#include "controls/viewer/viewer_dispatch.h"
#include "controls/viewer/viewer_ids.h"

#ifdef VTL_VIEWER_GUI
#include "controls/viewer/desktop_inhibitor.h"
#include "controls/viewer/viewer_widget.h"
#endif

namespace vtl::viewer {

namespace {

// Before the first controller takes the screen-saver guard.
std::unique_ptr<ViewerController> makeController() {
#ifdef VTL_VIEWER_GUI
    installDesktopInhibitor();
#endif
    return std::make_unique<ViewerController>();
}

}  // namespace

ViewerControl::ViewerControl()
    : controller_(makeController()), map_(makeViewerDispatchMap(*controller_)) {}

ViewerControl::~ViewerControl() = default;

void* ViewerControl::findInterface(const com::Guid& iid) {
    // Containers also ask for the control's own dispatch interface by its id.
    if (iid == kViewerDispatchIid) return static_cast<com::Dispatch*>(this);
    return ComObject::findInterface(iid);
}

com::Result ViewerControl::invoke(int32_t dispid, com::DispatchKind kind,
                                  std::span<const Variant> args, Variant* result) {
    try {
        return map_.invoke(dispid, kind, args, result);
    } catch (...) {
        return com::E_FAIL;
    }
}

com::Result ViewerControl::CreateWidget(void* parentWidget, void** widget) {
#ifdef VTL_VIEWER_GUI
    if (!widget) return com::E_POINTER;
    *widget = nullptr;
    if (controller_->hasWindow()) return com::E_UNEXPECTED;
    try {
        auto* w = new ViewerWidget(this, static_cast<QWidget*>(parentWidget));
        if (!w->created()) {
            delete w;
            return com::E_FAIL;
        }
        widget_ = w;
        *widget = static_cast<QWidget*>(w);
        return com::S_OK;
    } catch (...) {
        return com::E_FAIL;
    }
#else
    (void)parentWidget;
    (void)widget;
    return com::E_NOTIMPL;
#endif
}

#ifdef VTL_VIEWER_GUI
QWidget* ViewerControl::CreateControlWindow(QWidget* parent) {
    if (widget_) return widget_;
    void* created = nullptr;
    if (com::failed(CreateWidget(parent, &created))) return nullptr;
    return static_cast<QWidget*>(created);
}

void ViewerControl::DestroyControlWindow() {
    // The widget holds a reference to us: deleting it may end this object.
    ComPtr<ViewerControl> self(this);
    delete widget_.data();
}
#endif

com::Result ViewerControl::CreateHidden(std::shared_ptr<com::Poster> poster) {
    if (!poster) return com::E_POINTER;
    return controller_->createWindow(std::move(poster), nullptr) ? com::S_OK : com::E_FAIL;
}

}  // namespace vtl::viewer
