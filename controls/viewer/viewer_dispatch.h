#pragma once
// The control's dispatch table: every property, method and event by DISPID,
// bound to a ViewerController.

#include "controls/viewer/viewer_controller.h"
#include "platform/com/dispatch.h"

namespace vtl::viewer {

com::DispatchMap makeViewerDispatchMap(ViewerController& controller);

}  // namespace vtl::viewer
