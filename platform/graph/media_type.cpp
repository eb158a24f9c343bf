/*
 * Builds and inspects MediaType values. formatType derives the format identifier from whichever
 * variant the format block holds, matches compares types against patterns whose null fields act as
 * wildcards, and describe renders a readable line. The builders return ready-filled raw video,
 * compressed video, PCM and TrueSpeech types. rawVideoType takes its bit count and image size from
 * rawBitCount and rawImageSize, so its sampleSize agrees with both. isTrueSpeechType checks the
 * wave-format fields that trueSpeechAudioType sets.
 */
#include "platform/graph/media_type.h"

#include <cstdio>
#include <cstdlib>

namespace vtl::graph {

// The identifier follows the variant. Version 2 video info gives kVideoInfo2 and any other version
// gives kVideoInfo. A wave format gives kWaveFormatEx, and an empty monostate format gives the
// null Guid.
Guid MediaType::formatType() const {
    if (const VideoInfo* v = video())
        return v->version == 2 ? format::kVideoInfo2 : format::kVideoInfo;
    if (audio()) return format::kWaveFormatEx;
    return Guid{};
}

// Only major type and subtype are compared; format blocks, sample size and flags are ignored. A
// pattern with both fields null therefore matches every type.
bool MediaType::matches(const MediaType& pattern) const {
    if (!pattern.majorType.isNull() && pattern.majorType != majorType) return false;
    if (!pattern.subtype.isNull() && pattern.subtype != subtype) return false;
    return true;
}

namespace {

// Tries the table first. Next it tries the four characters of a FourCC-derived GUID, taken low
// byte first from data1. Otherwise it falls back to the GUID's string form.
std::string subtypeName(const Guid& subtype) {
    struct Name {
        const Guid* guid;
        const char* text;
    };
    static const Name kNames[] = {
        {&subtype::kRGB32, "RGB32"},
        {&subtype::kRGB24, "RGB24"},
        {&subtype::kRGB565, "RGB565"},
        {&subtype::kRGB555, "RGB555"},
        {&subtype::kMPEG1Payload, "MPEG1"},
        {&subtype::kMPEG2Video, "MPEG2"},
        {&subtype::kPCM, "PCM"},
        {&subtype::kWaveStream, "WaveStream"},
    };
    for (const Name& n : kNames) {
        if (*n.guid == subtype) return n.text;
    }
    // A GUID counts as FourCC only if rebuilding it from its own data1 gives it back. For example,
    // kYUY2 round-trips and yields "YUY2".
    if (Guid::fromFourcc(subtype.data1) == subtype) {
        std::string text(4, ' ');
        for (int i = 0; i < 4; ++i)
            text[i] = static_cast<char>((subtype.data1 >> (8 * i)) & 0xFF);
        return text;
    }
    return subtype.toString();
}

}  // namespace

// Produces text such as "video/YUY2 720x-576 16 bit v1". Any major type other than video or audio
// gets "other/", and a monostate format adds no detail.
std::string MediaType::describe() const {
    std::string text = majorType == major::kVideo   ? "video/"
                       : majorType == major::kAudio ? "audio/"
                                                    : "other/";
    text += subtypeName(subtype);
    // The empty initializer keeps the suffix empty when the format is neither video nor audio.
    // snprintf cuts anything beyond 95 characters.
    char detail[96] = "";
    if (const VideoInfo* v = video()) {
        std::snprintf(detail, sizeof detail, " %dx%d %u bit v%d", v->width, v->height, v->bitCount,
                      v->version);
    } else if (const WaveFormat* a = audio()) {
        std::snprintf(detail, sizeof detail, " tag 0x%X %u ch %u Hz %u bit", a->formatTag,
                      a->channels, a->samplesPerSecond, a->bitsPerSample);
    }
    return text + detail;
}

// Only these eight uncompressed subtypes give a nonzero count. Any other subtype gives 0, which
// also makes rawImageSize 0.
uint16_t rawBitCount(const Guid& subtype) {
    if (subtype == subtype::kRGB32) return 32;
    if (subtype == subtype::kRGB24) return 24;
    if (subtype == subtype::kRGB565 || subtype == subtype::kRGB555 || subtype == subtype::kYUY2 ||
        subtype == subtype::kUYVY) {
        return 16;
    }
    if (subtype == subtype::kYV12 || subtype == subtype::kI420) return 12;
    return 0;
}

bool isRgbSubtype(const Guid& subtype) {
    return subtype == subtype::kRGB32 || subtype == subtype::kRGB24 ||
           subtype == subtype::kRGB565 || subtype == subtype::kRGB555;
}

// Absolute values give a top-down picture the same size as a bottom-up one. The 64-bit product is
// taken before dividing. For example, YV12 at 720x-576 gives 414720 pixels × 12 / 8 = 622080
// bytes.
uint32_t rawImageSize(const Guid& subtype, int32_t width, int32_t height) {
    const uint64_t pixels = uint64_t(std::abs(width)) * uint64_t(std::abs(height));
    return static_cast<uint32_t>(pixels * rawBitCount(subtype) / 8);
}

MediaType rawVideoType(const Guid& subtype, int32_t width, int32_t height,
                       ReferenceTime averageTimePerFrame, int version) {
    MediaType type;
    type.majorType = major::kVideo;
    type.subtype = subtype;
    VideoInfo info;
    info.version = version;
    info.width = width;
    info.height = height;
    info.bitCount = rawBitCount(subtype);
    // RGB565 gets kCompressionBitfields and the other RGB subtypes get kCompressionRgb. The YUV
    // subtypes get their FourCC from data1.
    info.compression = isRgbSubtype(subtype)
                           ? (subtype == subtype::kRGB565 ? kCompressionBitfields : kCompressionRgb)
                           : subtype.data1;
    info.imageSize = rawImageSize(subtype, width, height);
    // Both rectangles cover the whole picture with a positive bottom, so a height of -576 still
    // gives bottom 576.
    info.source = info.target = Rect{0, 0, width, std::abs(height)};
    info.averageTimePerFrame = averageTimePerFrame;
    type.sampleSize = info.imageSize;
    type.format = info;
    return type;
}

// Samples vary in size and depend on earlier ones. The caller's sampleSize fills both sampleSize
// and imageSize, and the video info stays at version 1.
MediaType compressedVideoType(uint32_t code, int32_t width, int32_t height, uint16_t bitCount,
                              uint32_t sampleSize, ReferenceTime averageTimePerFrame) {
    MediaType type;
    type.majorType = major::kVideo;
    type.subtype = Guid::fromFourcc(code);
    type.fixedSizeSamples = false;
    type.temporalCompression = true;
    type.sampleSize = sampleSize;
    VideoInfo info;
    info.width = width;
    info.height = height;
    info.bitCount = bitCount;
    info.compression = code;
    info.imageSize = sampleSize;
    info.source = info.target = Rect{0, 0, width, std::abs(height)};
    info.averageTimePerFrame = averageTimePerFrame;
    type.format = info;
    return type;
}

// For example, 2 channels, 44100 Hz and 16 bits give blockAlign 4, averageBytesPerSecond 176400
// and sampleSize 4, one block.
MediaType pcmAudioType(uint16_t channels, uint32_t samplesPerSecond, uint16_t bitsPerSample) {
    MediaType type;
    type.majorType = major::kAudio;
    type.subtype = subtype::kPCM;
    WaveFormat wave;
    wave.formatTag = 1;
    wave.channels = channels;
    wave.samplesPerSecond = samplesPerSecond;
    wave.bitsPerSample = bitsPerSample;
    wave.blockAlign = static_cast<uint16_t>(bitsPerSample * channels / 8);
    wave.averageBytesPerSecond = wave.blockAlign * samplesPerSecond;
    type.sampleSize = wave.blockAlign;
    type.format = wave;
    return type;
}

MediaType trueSpeechAudioType() {
    MediaType type;
    type.majorType = major::kAudio;
    type.subtype = subtype::kWaveStream;
    type.temporalCompression = true;
    type.sampleSize = 32;
    WaveFormat wave;
    wave.formatTag = 0x22;
    wave.channels = 1;
    wave.samplesPerSecond = 8000;
    wave.averageBytesPerSecond = 1067;
    wave.blockAlign = 32;
    wave.bitsPerSample = 1;
    // Bytes 1, 3 and 4 through 31 stay zero.
    wave.extra.assign(32, 0);
    wave.extra[0] = 1;    // 16-bit 1
    wave.extra[2] = 240;  // 16-bit 240: samples per block
    type.format = wave;
    return type;
}

// The null check on wave short-circuits before any field is read. Subtype, sampleSize and
// temporalCompression are not checked.
bool isTrueSpeechType(const MediaType& type) {
    const WaveFormat* wave = type.audio();
    return type.majorType == major::kAudio && wave && wave->formatTag == 0x22 &&
           wave->channels == 1 && wave->samplesPerSecond == 8000 &&
           wave->averageBytesPerSecond == 1067 && wave->blockAlign == 32 &&
           wave->bitsPerSample == 1 && wave->extra.size() == 32 && wave->extra[0] == 1 &&
           wave->extra[1] == 0 && wave->extra[2] == 240 && wave->extra[3] == 0;
}

}  // namespace vtl::graph
