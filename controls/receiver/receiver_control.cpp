/*
 * Builds the receiver control from its dispatch id, the linked window slot and a new controller.
 */
#include "controls/receiver/receiver_control.h"

namespace vtl::receiver {

ReceiverControl::ReceiverControl()
    : ControlObject(kReceiverDispatchIid, makeReceiverWindowSlot(this),
                    std::make_unique<ReceiverController>()) {}

}  // namespace vtl::receiver
