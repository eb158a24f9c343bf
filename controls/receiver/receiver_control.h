#pragma once
// The control object a container creates by class id: the kit's control
// object around one ReceiverController, its window from the widget library
// when the build has one; and the receiver's property page class, which has
// nothing on it.

#include "controls/common/control_object.h"
#include "controls/receiver/receiver_controller.h"

namespace vtl::receiver {

class ReceiverControl final : public control::ControlObject<ReceiverController> {
  public:
    ReceiverControl();

  private:
    ~ReceiverControl() override = default;
};

class ReceiverPropertyPage final : public com::ComObject<com::Unknown> {
  private:
    ~ReceiverPropertyPage() override = default;
};

// The control's window slot: the Qt widget (receiver_widget.cpp) or none
// (receiver_headless.cpp), whichever the build links.
std::unique_ptr<com::WindowSlot> makeReceiverWindowSlot(ReceiverControl* control);

}  // namespace vtl::receiver
