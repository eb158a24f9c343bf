#pragma once
// The Qt side of com::ControlWindow, the one hosting interface: the typed
// hook a host calls for a control's widget, and the slot a control keeps its
// widget in. QWidget is only named here, so the core interfaces stay free of
// Qt.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/com/control_window.h"

namespace vtl::qt {

// Host side: the control's widget inside `parent`; null when the control has
// no window to give (no user interface, or it already runs hidden).
inline QWidget* createControlWidget(com::ControlWindow* control, QWidget* parent) {
    void* window = nullptr;
    if (!control || com::failed(control->CreateControlWindow(parent, &window))) return nullptr;
    return static_cast<QWidget*>(window);
}

// Control side: the one widget, kept weakly (its parent may delete it).
class WidgetSlot final : public com::WindowSlot {
  public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    explicit WidgetSlot(Factory factory) : factory_(std::move(factory)) {}
    ~WidgetSlot() override { destroy(); }

    void* create(void* parent) override {
        if (!widget_) widget_ = factory_(static_cast<QWidget*>(parent));
        return widget_.data();
    }
    bool exists() const override { return !widget_.isNull(); }
    void destroy() override { delete widget_.data(); }
    QWidget* widget() const { return widget_.data(); }

  private:
    const Factory factory_;
    QPointer<QWidget> widget_;
};

}  // namespace vtl::qt
