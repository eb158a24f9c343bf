#pragma once
// The control object a container creates by class id: the kit's control
// object around one SendAudioController, its window from the widget library
// when the build has one.

#include "controls/common/control_object.h"
#include "controls/sendaudio/sendaudio_controller.h"

namespace vtl::sendaudio {

class SendAudioControl final : public control::ControlObject<SendAudioController> {
  public:
    SendAudioControl();

  private:
    ~SendAudioControl() override = default;
};

// The plain text window (sendaudio_widget.cpp) or none (sendaudio_headless.cpp).
std::unique_ptr<com::WindowSlot> makeSendAudioWindowSlot(SendAudioControl* control);

}  // namespace vtl::sendaudio
