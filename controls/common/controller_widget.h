#pragma once
// The window every control on the kit gets: the kit's ControlWidget around
// the control's headless controller. The widget keeps its control alive; the
// controller draws into it until it goes. `Control` is a ControlObject whose
// controller offers createWindow, detachSurface, keyReleased and
// sizeChanged.

#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "controls/common/control_widget.h"
#include "controls/common/desktop_inhibitor.h"
#include "platform/qt/control_widget.h"
#include "platform/qt/ui_thread.h"

namespace vtl::control {

// Shows the control's about box over `parent`; empty for a control without one.
using AboutBox = std::function<void(QWidget* parent)>;

template <class Control>
class ControllerWidget final : public ControlWidget {
  public:
    using Controller = std::remove_reference_t<decltype(std::declval<Control&>().controller())>;

    ControllerWidget(Control* control, QWidget* parent, AboutBox aboutBox)
        : ControlWidget(parent, control->controller().events()),
          control_(control),
          controller_(control->controller()),
          aboutBox_(std::move(aboutBox)) {
        created_ = controller_.createWindow(qt::uiPoster(), this);
    }
    ~ControllerWidget() override { controller_.detachSurface(); }
    bool created() const { return created_; }

    void showAboutBox() override {
        if (aboutBox_) aboutBox_(this);
    }

  protected:
    void keyReleased(int key) override { controller_.keyReleased(key); }
    void sizeChanged() override { controller_.sizeChanged(); }

  private:
    com::ComPtr<Control> control_;
    Controller& controller_;
    AboutBox aboutBox_;
    bool created_ = false;
};

// The window slot a control's widget library hands its control object.
template <class Control>
std::unique_ptr<com::WindowSlot> makeControllerWindowSlot(Control* control, AboutBox aboutBox) {
    // Before the first controller takes the screen-saver guard.
    installDesktopInhibitor();
    return std::make_unique<qt::WidgetSlot>(
        [control, aboutBox = std::move(aboutBox)](QWidget* parent) -> QWidget* {
            auto* widget = new ControllerWidget<Control>(control, parent, aboutBox);
            if (!widget->created()) {
                delete widget;
                return nullptr;
            }
            return widget;
        });
}

}  // namespace vtl::control
