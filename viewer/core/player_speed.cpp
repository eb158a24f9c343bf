/*
 * Maps speed-slider positions to playback rates and formats rates as text: positions 0 to 5 give
 * fine steps, and higher positions snap to multiples of 5.
 */
#include "viewer/core/player_speed.h"

#include <algorithm>
#include <cstdio>

namespace vtl::viewer {

double speedForPosition(int position) {
    switch (position) {
        case 0:
            return 0.0;
        case 1:
            return 0.2;
        case 2:
            return 0.4;
        case 3:
            return 0.6;
        case 4:
            return 0.8;
        case 5:
            return 1.0;
        case 10:
            return 4.0;
        case 15:
            return 8.0;
        case 20:
            return 12.0;
        case 25:
            return 16.0;
        default:
            // Every other position gives 0, whether it lies between the multiples of 5 or outside
            // the slider's range.
            return 0.0;
    }
}

int snapSliderPosition(int position) {
    position = std::clamp(position, 0, kSpeedSliderMax);
    if (position <= 5) return position;
    // Above 5, the position rounds to the nearest multiple of 5: 7 gives 5, 8 gives 10 and 23
    // gives 25.
    return std::min(kSpeedSliderMax, (position + 2) / 5 * 5);
}

int stepSliderPosition(int position, bool up) {
    position = std::clamp(position, 0, kSpeedSliderMax);
    // Up goes to the next multiple of 5 above (3 gives 5, 5 gives 10). Down goes to the multiple
    // below (7 gives 5, 5 gives 0, 3 gives 0).
    const int next = up ? (position / 5 + 1) * 5 : (position - 1) / 5 * 5;
    return std::clamp(position == 0 && !up ? 0 : next, 0, kSpeedSliderMax);
}

std::string speedTip(const std::string& caption, double speed) {
    char text[160];
    if (speed >= 1.0) {
        // Speeds of 1 and above are truncated to an integer, so 4.0 shows as "4".
        std::snprintf(text, sizeof text, "%s : %d", caption.c_str(), int(speed));
    } else {
        std::snprintf(text, sizeof text, "%s : %0.1f", caption.c_str(), speed);
    }
    return text;
}

std::string speedLabel(double speed) {
    char text[32];
    if (speed >= 1.0) {
        std::snprintf(text, sizeof text, "%d", int(speed));
    } else {
        std::snprintf(text, sizeof text, "%0.1f", speed);
    }
    return text;
}

bool speedKeepsAudio(double speed) {
    // Both ends are open. Of the speeds speedForPosition gives, only 0.8 and 1.0 keep the sound
    // path.
    return speed > 0.7 && speed < 1.5;
}

}  // namespace vtl::viewer
