#pragma once
// What a control with a visible face offers its host besides Dispatch: its
// window, created inside a widget of the host's. Header only, so the core
// interfaces stay free of Qt: QWidget is only named here.
//
// Life of the window: the host calls CreateControlWindow once with the cell
// it gives the control, and DestroyControlWindow before it releases the
// control or deletes that cell. A control must still cope with the cell going
// first (Qt deletes children with their parent): keep the widget in a
// QPointer. Both calls run on the UI thread.

#include "platform/com/unknown.h"

class QWidget;

namespace vtl::qt {

using com::operator""_guid;

class ControlWindow : public com::Unknown {
  public:
    static constexpr com::Guid kIid = "{56544C40-0000-4000-8000-000000000001}"_guid;
    // The control's widget, a child of `parent` filling it as the host sizes
    // it; the same widget when called again. Null when the control cannot
    // make a window (its start methods then behave as before a window exists).
    virtual QWidget* CreateControlWindow(QWidget* parent) = 0;  // slot 3
    virtual void DestroyControlWindow() = 0;                    // slot 4
};

}  // namespace vtl::qt
