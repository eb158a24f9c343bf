#pragma once
// Media types: a major type and subtype plus a format block, either a video
// info header (version 1 or 2; a negative height means a top-down picture)
// or an audio wave format with its extra bytes.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/guid.h"

namespace vtl::graph {

using com::Guid;
using com::operator""_guid;
// Stream and clock times, in 100-nanosecond units.
using ReferenceTime = int64_t;
constexpr ReferenceTime kUnitsPerMs = 10'000;
constexpr ReferenceTime kUnitsPerSecond = 10'000'000;

constexpr uint32_t fourcc(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

namespace major {
constexpr Guid kVideo = Guid::fromFourcc(fourcc("vids"));
constexpr Guid kAudio = Guid::fromFourcc(fourcc("auds"));
constexpr Guid kStream = "{56544C10-0000-4000-8000-000000000001}"_guid;
}  // namespace major

namespace subtype {
constexpr Guid kYUY2 = Guid::fromFourcc(fourcc("YUY2"));
constexpr Guid kUYVY = Guid::fromFourcc(fourcc("UYVY"));
constexpr Guid kYV12 = Guid::fromFourcc(fourcc("YV12"));
constexpr Guid kI420 = Guid::fromFourcc(fourcc("I420"));
constexpr Guid kRGB32 = "{56544C11-0000-4000-8000-000000000020}"_guid;
constexpr Guid kRGB24 = "{56544C11-0000-4000-8000-000000000018}"_guid;
constexpr Guid kRGB565 = "{56544C11-0000-4000-8000-000000000565}"_guid;
constexpr Guid kRGB555 = "{56544C11-0000-4000-8000-000000000555}"_guid;
constexpr Guid kMP4S = Guid::fromFourcc(fourcc("MP4S"));
constexpr Guid kDX50 = Guid::fromFourcc(fourcc("DX50"));
constexpr Guid kDIVX = Guid::fromFourcc(fourcc("DIVX"));
constexpr Guid kXVID = Guid::fromFourcc(fourcc("XVID"));
constexpr Guid kH263 = Guid::fromFourcc(fourcc("H263"));
constexpr Guid kMJPG = Guid::fromFourcc(fourcc("MJPG"));
constexpr Guid kMPEG1Payload = "{56544C11-0000-4000-8000-0000000000A1}"_guid;
constexpr Guid kMPEG2Video = "{56544C11-0000-4000-8000-0000000000A2}"_guid;
constexpr Guid kPCM = Guid::fromFourcc(1);
// The compressed-audio subtype of wave streams (TrueSpeech and the like).
constexpr Guid kWaveStream = "{E436EB8B-524F-11CE-9F53-0020AF0BA770}"_guid;
}  // namespace subtype

namespace format {
constexpr Guid kVideoInfo = "{56544C12-0000-4000-8000-000000000001}"_guid;
constexpr Guid kVideoInfo2 = "{56544C12-0000-4000-8000-000000000002}"_guid;
constexpr Guid kWaveFormatEx = "{56544C12-0000-4000-8000-000000000003}"_guid;
}  // namespace format

// The FourCC-style compression codes of uncompressed RGB pictures.
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionBitfields = 3;

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct VideoInfo {
    int version = 1;  // 1 or 2 (2 adds the picture aspect ratio)
    Rect source;
    Rect target;
    uint32_t bitRate = 0;
    ReferenceTime averageTimePerFrame = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // FourCC, or kCompressionRgb
    uint32_t imageSize = 0;
    uint32_t aspectX = 0, aspectY = 0;  // version 2 only
    friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;
    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

struct MediaType {
    Guid majorType;
    Guid subtype;
    bool fixedSizeSamples = true;
    bool temporalCompression = false;
    uint32_t sampleSize = 0;
    std::variant<std::monostate, VideoInfo, WaveFormat> format;

    Guid formatType() const;
    const VideoInfo* video() const { return std::get_if<VideoInfo>(&format); }
    VideoInfo* video() { return std::get_if<VideoInfo>(&format); }
    const WaveFormat* audio() const { return std::get_if<WaveFormat>(&format); }
    WaveFormat* audio() { return std::get_if<WaveFormat>(&format); }

    // Major type and subtype agree; null fields of `pattern` match anything.
    bool matches(const MediaType& pattern) const;
    // "video/YUY2 720x-576 16 bit" for logs and test messages.
    std::string describe() const;

    friend bool operator==(const MediaType&, const MediaType&) = default;
};

// An uncompressed video type of the given subtype (YUY2, UYVY, YV12, I420 or
// one of the RGB subtypes), with bit count, compression, image size and
// rectangles filled in. `height` negative: top-down.
MediaType rawVideoType(const Guid& subtype, int32_t width, int32_t height,
                       ReferenceTime averageTimePerFrame = 0, int version = 1);
// Bits per pixel of an uncompressed subtype; 0 when it is not one.
uint16_t rawBitCount(const Guid& subtype);
// Bytes of one picture: rows of width × bits ÷ 8 (YV12 and I420: 12 bits).
uint32_t rawImageSize(const Guid& subtype, int32_t width, int32_t height);
bool isRgbSubtype(const Guid& subtype);

// A compressed video type carrying FourCC `code` as subtype and compression.
MediaType compressedVideoType(uint32_t code, int32_t width, int32_t height, uint16_t bitCount,
                              uint32_t sampleSize, ReferenceTime averageTimePerFrame);

MediaType pcmAudioType(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample);

// TrueSpeech as the cameras carry it and the platform's compressor makes it:
// wave stream, format tag 0x22, mono, 8000 Hz, 1067 bytes a second, 32-byte
// blocks of 240 samples, 1 bit a sample, 32 extra bytes beginning with the
// 16-bit values 1 and 240.
MediaType trueSpeechAudioType();
// That wave format; the extra bytes after the first four may be anything.
bool isTrueSpeechType(const MediaType& type);

}  // namespace vtl::graph
