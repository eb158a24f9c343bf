// A build without the user interface: the control runs hidden only.

#include "controls/sendaudio/sendaudio_control.h"

namespace vtl::sendaudio {

std::unique_ptr<com::WindowSlot> makeSendAudioWindowSlot(SendAudioControl*) {
    return nullptr;
}

}  // namespace vtl::sendaudio
