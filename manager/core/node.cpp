#include "manager/core/node.h"

#include <algorithm>

#include "manager/core/text_utf8.h"

namespace vtl::manager {

void FieldText::assign(std::string_view text) {
    // A terminator inside the text ends it, as it does in the file.
    text = text.substr(0, text.find('\0'));
    text_ = cutAtCharacter(text, kMaxBytes);
}

CameraKind cameraKind(int model) {
    switch (model) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 5:
        case 6:
            return CameraKind::MotionJpeg;
        default:
            return CameraKind::Mpeg4;
    }
}

int NodeRecord::usableChannels() const {
    return std::clamp(channelCount, 0, kMaxChannels);
}

}  // namespace vtl::manager
