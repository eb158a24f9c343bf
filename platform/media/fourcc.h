#pragma once
// Four-character codes as the streams carry them, and the libavcodec codec
// each video code stands for.

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace vtl::media {

// "MP4S" -> the little-endian u32 that the wire and AVI files carry.
constexpr uint32_t makeFourcc(std::string_view text) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
        value |= uint32_t{c} << (8 * i);
    }
    return value;
}

std::string fourccText(uint32_t fourcc);

// The decoder/encoder for a video FourCC ("MP4S", "DX50", "DIVX", "XVID",
// "FMP4", "H263", "MJPG", "MPG1", "MPG2"); AV_CODEC_ID_NONE when unknown.
AVCodecID videoCodecForFourcc(uint32_t fourcc);

}  // namespace vtl::media
