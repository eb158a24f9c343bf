#pragma once
// Volume in hundredths of a decibel (0 full … −10000 silent) applied to
// 8-bit unsigned or 16-bit signed little-endian PCM.

#include <cstddef>
#include <cstdint>

namespace vtl::graph::sdl {

constexpr int32_t kVolumeFull = 0;
constexpr int32_t kVolumeSilent = -10000;

// The amplitude factor of a volume: 1 at 0, 0 at −10000 (silence, not the
// −100 dB the scale would give), 10^(volume / 2000) between.
double volumeGain(int32_t volume);
void applyGain(uint8_t* pcm, size_t size, int bitsPerSample, double gain);

}  // namespace vtl::graph::sdl
