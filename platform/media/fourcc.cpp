/*
 * Converts between FourCC values (first character in the low byte) and their text, and finds the
 * libavcodec video codec for a FourCC by exact, case-sensitive match against a fixed table, so
 * "xvid" in lower case gives AV_CODEC_ID_NONE.
 */
#include "platform/media/fourcc.h"

#include <cctype>

namespace vtl::media {

std::string fourccText(uint32_t fourcc) {
    std::string text(4, ' ');
    for (size_t i = 0; i < 4; ++i) {
        // Byte i is character i, so makeFourcc("XVID") prints back as "XVID"; a byte that is not
        // printable, such as 0, shows as '?'.
        char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text[i] = std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return text;
}

AVCodecID videoCodecForFourcc(uint32_t fourcc) {
    struct Entry {
        uint32_t fourcc;
        AVCodecID codec;
    };
    static constexpr Entry kTable[] = {
        {makeFourcc("MP4S"), AV_CODEC_ID_MPEG4},      {makeFourcc("DX50"), AV_CODEC_ID_MPEG4},
        {makeFourcc("DIVX"), AV_CODEC_ID_MPEG4},      {makeFourcc("XVID"), AV_CODEC_ID_MPEG4},
        {makeFourcc("FMP4"), AV_CODEC_ID_MPEG4},      {makeFourcc("M4S2"), AV_CODEC_ID_MPEG4},
        {makeFourcc("H263"), AV_CODEC_ID_H263},       {makeFourcc("MJPG"), AV_CODEC_ID_MJPEG},
        {makeFourcc("MPG1"), AV_CODEC_ID_MPEG1VIDEO}, {makeFourcc("MPG2"), AV_CODEC_ID_MPEG2VIDEO},
    };
    for (const Entry& e : kTable) {
        if (e.fourcc == fourcc) return e.codec;
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace vtl::media
