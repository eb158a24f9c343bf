#pragma once
// The view control's window: the kit's control widget (background, caption
// bar, stock events) with the view control's full-screen keys, sizing and
// about box. The widget keeps its control alive; the control draws into it
// until it goes.

#include "controls/common/control_widget.h"
#include "controls/viewer/viewer_controller.h"

namespace vtl::viewer {

class ViewerControl;

class ViewerWidget final : public control::ControlWidget {
    Q_OBJECT
  public:
    ViewerWidget(ViewerControl* control, QWidget* parent);
    ~ViewerWidget() override;
    bool created() const { return created_; }

    void showAboutBox() override;

  protected:
    void keyReleased(int key) override;
    void sizeChanged() override;

  private:
    com::ComPtr<ViewerControl> control_;
    ViewerController& controller_;
    bool created_ = false;
};

}  // namespace vtl::viewer
