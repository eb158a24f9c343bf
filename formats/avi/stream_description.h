#pragma once
// What a recorder knows about the streams it writes, and the 13 bytes of
// frame data ("02ex") that follow every recorded video frame and audio block.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/media/fourcc.h"

namespace vtl::avi {

inline constexpr uint32_t kStreamVideo = media::makeFourcc("VIDE");
inline constexpr uint32_t kStreamAudio = media::makeFourcc("AUDI");

inline constexpr uint32_t kAudioPcm = media::makeFourcc("NPCM");
inline constexpr uint32_t kAudioMsAdpcm = media::makeFourcc("MPCM");
inline constexpr uint32_t kAudioImaAdpcm = media::makeFourcc("IPCM");

// The frame type as the streamer sends it; `H` is an MPEG-1/2 frame that
// starts with a sequence header.
enum class FrameType : uint8_t { I = 'I', P = 'P', B = 'B', H = 'H' };

constexpr bool isKeyFrame(FrameType type) {
    return type == FrameType::I || type == FrameType::H;
}

struct FrameExtra {
    static constexpr size_t kSize = 13;

    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint8_t event = 0;

    std::array<uint8_t, kSize> encode() const;
    // `bytes` must hold at least kSize bytes.
    static FrameExtra decode(std::span<const uint8_t> bytes);
    // Microseconds since the epoch of the capture clock.
    uint64_t timeUs() const { return uint64_t{seconds} * 1'000'000 + microseconds; }
};

// An audio format as the media graph describes it (a wave format with its
// extra bytes), for sources other than the streamers.
struct WaveFormatBlock {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;
};

// The most extra bytes a wave format may bring: they take the place of the
// padding in the fixed header area.
inline constexpr size_t kMaxWaveExtraBytes = 900;

struct StreamDescription {
    uint32_t type = 0;   // kStreamVideo or kStreamAudio
    uint32_t codec = 0;  // video FourCC or audio tag ("NPCM", "MPCM", "IPCM")
    uint8_t frameRate = 0;
    uint32_t bitrateBps = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t channels = 0;
    uint8_t bitsPerSample = 0;
    uint32_t sampleRateHz = 0;

    static StreamDescription video(uint32_t fourcc, uint8_t frameRate, uint32_t bitrateBps,
                                   uint16_t width, uint16_t height);
    static StreamDescription audio(uint32_t tag, uint8_t channels, uint8_t bitsPerSample,
                                   uint32_t sampleRateHz);
    // Audio in any wave format: its stream header counts in blocks
    // (scale = block align, rate = average bytes a second).
    static StreamDescription audio(const WaveFormatBlock& format);

    // Set for audio described by a wave format; the streamers' tags leave it empty.
    std::optional<WaveFormatBlock> wave;

    // A camera that reports no frame rate is taken to send one frame a second.
    uint32_t effectiveFrameRate() const { return frameRate == 0 ? 1 : frameRate; }
};

}  // namespace vtl::avi
