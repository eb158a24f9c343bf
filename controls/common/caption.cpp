/*
 * Builds the caption bar's contents as pure functions. captionText appends items in a fixed order
 * (view number, frame rate, camera name, picture size), each only when its bit is set, then cuts
 * the result to kMaxCaptionText. The cell helpers map each state to one of the fixed colours.
 */
#include "controls/common/caption.h"

#include <cstdio>

namespace vtl::control {

std::string captionText(const CaptionInputs& in) {
    std::string text;
    char item[64];
    if ((in.bits & caption::kViewNumber) && in.viewNum != 0) {
        // "%2d" pads to two places, so view 5 gives "# 5  ". A view number of 0 adds nothing.
        std::snprintf(item, sizeof item, "#%2d  ", in.viewNum);
        text += item;
    }
    // Every item after the view number starts with "/", also the first one.
    if (in.bits & caption::kFrameRate) {
        std::snprintf(item, sizeof item, "/%d", in.fps);
        text += item;
    }
    if (in.bits & caption::kCameraName) text += "/" + in.cameraName;
    if (in.bits & caption::kPictureSize) {
        std::snprintf(item, sizeof item, "/%dx%d", in.width, in.height);
        text += item;
    }
    if (text.size() > kMaxCaptionText) text.resize(kMaxCaptionText);
    return text;
}

int captionBarHeight(int clientWidth) {
    if (clientWidth <= 0) return 0;
    // The divisor grows with the width. At 350 pixels it is 350/(10+10) = 17, and at 700 pixels it
    // is 700/(20+10) = 23.
    return clientWidth / (clientWidth / 35 + 10);
}

bool hasFourChannels(const std::string& model) {
    return model == "R24C";
}

uint32_t motionCellColour(uint16_t motion) {
    return motion != 0 ? kMotionColour : kIdleColour;
}
uint32_t noSignalCellColour(bool noSignal) {
    return noSignal ? kNoSignalColour : kIdleColour;
}
uint32_t digitalInputCellColour(bool on) {
    return on ? kDigitalInputColour : kIdleColour;
}

}  // namespace vtl::control
