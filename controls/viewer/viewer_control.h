#pragma once
// The control object a container creates by class id: the kit's control
// object around one ViewerController, its window from the widget library
// when the build has one.

#include "controls/common/control_object.h"
#include "controls/viewer/viewer_controller.h"

namespace vtl::viewer {

class ViewerControl final : public control::ControlObject<ViewerController> {
  public:
    ViewerControl();

  private:
    ~ViewerControl() override = default;
};

// The control's window slot: the Qt widget (viewer_widget.cpp) or none
// (viewer_headless.cpp), whichever the build links.
std::unique_ptr<com::WindowSlot> makeViewerWindowSlot(ViewerControl* control);

}  // namespace vtl::viewer
