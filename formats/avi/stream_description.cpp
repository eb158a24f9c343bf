/*
 * Converts the 13-byte per-frame extra record to and from little-endian bytes, and builds stream
 * descriptions for video and for audio given by a tag or by a full wave format. Each builder sets
 * the type and only the fields of its own kind.
 */
#include "formats/avi/stream_description.h"

#include "formats/avi/riff.h"

namespace vtl::avi {

// Layout: sequence at bytes 0-3, seconds at 4-7, microseconds at 8-11, the event byte at 12.
std::array<uint8_t, FrameExtra::kSize> FrameExtra::encode() const {
    std::array<uint8_t, kSize> out{};
    putLe32(out.data(), sequence);
    putLe32(out.data() + 4, seconds);
    putLe32(out.data() + 8, microseconds);
    out[12] = event;
    return out;
}

FrameExtra FrameExtra::decode(std::span<const uint8_t> bytes) {
    FrameExtra extra;
    // Input shorter than kSize gives an all-zero record instead of a read past the end.
    if (bytes.size() < kSize) return extra;
    extra.sequence = getLe32(bytes.data());
    extra.seconds = getLe32(bytes.data() + 4);
    extra.microseconds = getLe32(bytes.data() + 8);
    extra.event = bytes[12];
    return extra;
}

StreamDescription StreamDescription::video(uint32_t fourcc, uint8_t frameRate, uint32_t bitrateBps,
                                           uint16_t width, uint16_t height) {
    StreamDescription d;
    d.type = kStreamVideo;
    d.codec = fourcc;
    d.frameRate = frameRate;
    d.bitrateBps = bitrateBps;
    d.width = width;
    d.height = height;
    return d;
}

StreamDescription StreamDescription::audio(uint32_t tag, uint8_t channels, uint8_t bitsPerSample,
                                           uint32_t sampleRateHz) {
    StreamDescription d;
    d.type = kStreamAudio;
    d.codec = tag;
    d.channels = channels;
    d.bitsPerSample = bitsPerSample;
    d.sampleRateHz = sampleRateHz;
    return d;
}

// The codec is left at 0, and the channels and bits per sample are narrowed to 8 bits. The whole
// wave format, extra bytes included, is kept in `wave`.
StreamDescription StreamDescription::audio(const WaveFormatBlock& format) {
    StreamDescription d;
    d.type = kStreamAudio;
    d.channels = static_cast<uint8_t>(format.channels);
    d.bitsPerSample = static_cast<uint8_t>(format.bitsPerSample);
    d.sampleRateHz = format.samplesPerSecond;
    d.wave = format;
    return d;
}

}  // namespace vtl::avi
