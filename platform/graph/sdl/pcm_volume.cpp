/*
 * Turns a volume in hundredths of a decibel into an amplitude factor and scales PCM in place by
 * it.
 */
#include "platform/graph/sdl/pcm_volume.h"

#include <cmath>

namespace vtl::graph::sdl {

double volumeGain(int32_t volume) {
    if (volume >= kVolumeFull) return 1.0;
    if (volume <= kVolumeSilent) return 0.0;
    // Example: −2000 gives 10^−1 = 0.1, and −600 gives about 0.5.
    return std::pow(10.0, volume / 2000.0);
}

void applyGain(uint8_t* pcm, size_t size, int bitsPerSample, double gain) {
    if (gain >= 1.0) return;
    if (bitsPerSample == 8) {
        for (size_t i = 0; i < size; ++i)
            pcm[i] = uint8_t(std::lround(128 + (int(pcm[i]) - 128) * gain));
        return;
    }
    for (size_t i = 0; i + 1 < size; i += 2) {
        const int16_t s = int16_t(uint16_t(pcm[i] | pcm[i + 1] << 8));
        const int16_t scaled = int16_t(std::lround(s * gain));
        pcm[i] = uint8_t(uint16_t(scaled));
        pcm[i + 1] = uint8_t(uint16_t(scaled) >> 8);
    }
}

}  // namespace vtl::graph::sdl
