/*
 * Builds the viewer control from its dispatch id, the linked window slot and a new
 * ViewerController.
 */
#include "controls/viewer/viewer_control.h"

#include "controls/viewer/viewer_ids.h"

namespace vtl::viewer {

ViewerControl::ViewerControl()
    : ControlObject(kViewerDispatchIid, makeViewerWindowSlot(this),
                    std::make_unique<ViewerController>()) {}

}  // namespace vtl::viewer
