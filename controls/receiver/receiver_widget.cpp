// The receiver control's window: the kit's controller widget; the receiver
// has no about box.

#include "controls/common/controller_widget.h"
#include "controls/receiver/receiver_control.h"

namespace vtl::receiver {

std::unique_ptr<com::WindowSlot> makeReceiverWindowSlot(ReceiverControl* control) {
    return control::makeControllerWindowSlot(control, {});
}

}  // namespace vtl::receiver
