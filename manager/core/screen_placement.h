#pragma once
// Which channel is shown at which pane position, as the node file keeps it:
// the split mode, the screen array and each channel's view slot and
// displayed flag. Used to prepare a screen without the main window.

#include <vector>

#include "manager/core/node_file.h"

namespace vtl::manager {

inline constexpr int kViewSlots = 16;  // MPEG-4 panes 0…15, MJPEG panes 16…31

// Panes of split mode 1…7 (1, 4, 7, 9, 10, 13, 16); 0 for any other mode.
int panesOfMode(int mode);

struct ChannelPlace {
    int position = 0;  // node list position
    int channel = 1;   // 1…4
};

enum class PlaceError { None, BadMode, TooManyChannels, NoSuchNode, NoSuchChannel, Repeated };

// Clears every view slot and displayed flag, then puts the channels on pane
// positions 0, 1, … in order: an MPEG-4 channel on the position's own pane
// (slot = position), a motion-JPEG channel on the next free MJPEG pane from
// slot 16, written into the screen array at its position. Nothing changes
// unless every channel can be placed.
PlaceError placeChannels(int mode, const std::vector<ChannelPlace>& channels, NodeList& nodes,
                         NodeFileSettings& settings);

}  // namespace vtl::manager
