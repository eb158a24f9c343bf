#pragma once
// The viewer's one playback speed: the slider's positions, what they mean
// and how the slider and its label show them.

#include <string>

namespace vtl::viewer {

inline constexpr int kSpeedSliderMax = 25;
inline constexpr int kSpeedSliderStart = 5;

// 0…5 → 0.0…1.0 in steps of 0.2; 10, 15, 20, 25 → 4, 8, 12, 16; else 0.
double speedForPosition(int position);
// Where a drag to `position` lands: whole positions up to 5, multiples of 5 above.
int snapSliderPosition(int position);
// A click beside the thumb: the next multiple of 5 in that direction.
int stepSliderPosition(int position, bool up);
// "%s : %d" for speeds of 1 and more, else "%s : %0.1f" (the label: "%d"/"%0.1f").
std::string speedTip(const std::string& caption, double speed);
std::string speedLabel(double speed);
// Audio stays in the chain only inside this band.
bool speedKeepsAudio(double speed);

}  // namespace vtl::viewer
