#pragma once
// Test support: what SDL's disk driver records from. The driver reads raw
// samples in the format the capture device was opened with (8000 Hz,
// signed 16-bit little-endian, mono) from $SDL_DISKAUDIOFILEIN. The tone
// is made by ffmpeg, first as a WAV, then stripped to its samples:
//
//   ffmpeg -f lavfi -i sine=frequency=440:sample_rate=8000:duration=3 -ac 1 -c:a pcm_s16le tone.wav
//   ffmpeg -i tone.wav -f s16le -c:a pcm_s16le tone.raw

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/testing/command.h"

namespace vtl::graph::sdl::tones {

// Writes `base`.wav and `base`.raw; the raw file's path, empty on failure.
inline std::string makeToneFile(const std::string& base, int frequencyHz, double seconds) {
    const std::string wav = base + ".wav", raw = base + ".raw";
    const std::string made = os::testing::commandOutput(
        "ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=" + std::to_string(frequencyHz) +
        ":sample_rate=8000:duration=" + std::to_string(seconds) + " -ac 1 -c:a pcm_s16le '" + wav +
        "' && ffmpeg -nostdin -y -v error -i '" + wav + "' -f s16le -c:a pcm_s16le '" + raw +
        "' && echo ok");
    return made == "ok" ? raw : std::string();
}

inline std::vector<int16_t> readSamples(const std::string& raw) {
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return samples;
}

}  // namespace vtl::graph::sdl::tones
