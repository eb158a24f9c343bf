/*
 * Builds the control object from its dispatch interface id, a build-chosen window slot and a new
 * controller.
 */
#include "controls/sendaudio/sendaudio_control.h"

namespace vtl::sendaudio {

// makeSendAudioWindowSlot receives `this` before ControlObject is constructed, so the slot must
// only store the pointer here and use it later.
SendAudioControl::SendAudioControl()
    : ControlObject(kSendAudioDispatchIid, makeSendAudioWindowSlot(this),
                    std::make_unique<SendAudioController>()) {}

}  // namespace vtl::sendaudio
