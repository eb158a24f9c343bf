/*
 * Writes a prepared screen into the node list and the screen settings. Every requested channel is
 * checked first, so any error returns before anything changes. Then all view slots and displayed
 * flags are cleared and the channels are laid onto positions in order.
 */
#include "manager/core/screen_placement.h"

#include <algorithm>
#include <numeric>

namespace vtl::manager {

int panesOfMode(int mode) {
    static constexpr int kPanes[] = {1, 4, 7, 9, 10, 13, 16};
    return mode >= 1 && mode <= 7 ? kPanes[mode - 1] : 0;
}

PlaceError placeChannels(int mode, const std::vector<ChannelPlace>& channels, NodeList& nodes,
                         NodeFileSettings& settings) {
    if (panesOfMode(mode) == 0) return PlaceError::BadMode;
    if (static_cast<int>(channels.size()) > panesOfMode(mode)) return PlaceError::TooManyChannels;
    for (size_t i = 0; i < channels.size(); ++i) {
        const ChannelPlace& place = channels[i];
        if (!nodes.valid(place.position)) return PlaceError::NoSuchNode;
        if (place.channel < 1 || place.channel > nodes.at(place.position).record.usableChannels())
            return PlaceError::NoSuchChannel;
        for (size_t j = 0; j < i; ++j)
            if (channels[j].position == place.position && channels[j].channel == place.channel)
                return PlaceError::Repeated;
    }

    for (int position = 0; position < nodes.count(); ++position) {
        NodeRecord& r = nodes.at(position).record;
        r.viewSlot.fill(-1);
        r.displayed.fill(0);
    }
    // Positions that get no channel keep the identity mapping, so position p shows slot p.
    std::iota(settings.screenArray.begin(), settings.screenArray.end(), uint8_t{0});
    int nextMotionJpegSlot = kViewSlots;
    for (size_t p = 0; p < channels.size(); ++p) {
        NodeRecord& r = nodes.at(channels[p].position).record;
        const size_t c = static_cast<size_t>(channels[p].channel - 1);
        // An MPEG-4 channel at position p uses slot p, while other channels take 16, 17, … in
        // order; for example, [MJPEG, MPEG-4, MJPEG] gives slots 16, 1 and 17.
        const int slot = r.kind() == CameraKind::Mpeg4 ? static_cast<int>(p) : nextMotionJpegSlot++;
        settings.screenArray[p] = static_cast<uint8_t>(slot);
        r.viewSlot[c] = slot;
        r.displayed[c] = 1;
    }
    settings.divideNum = mode;
    return PlaceError::None;
}

}  // namespace vtl::manager
