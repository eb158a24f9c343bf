// A build without the user interface: the control runs hidden only.

#include "controls/viewer/viewer_control.h"

namespace vtl::viewer {

std::unique_ptr<com::WindowSlot> makeViewerWindowSlot(ViewerControl*) {
    return nullptr;
}

}  // namespace vtl::viewer
