// A build without the user interface: the control runs hidden only.

#include "controls/receiver/receiver_control.h"

namespace vtl::receiver {

std::unique_ptr<com::WindowSlot> makeReceiverWindowSlot(ReceiverControl*) {
    return nullptr;
}

}  // namespace vtl::receiver
