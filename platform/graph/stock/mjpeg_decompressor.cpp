/*
 * Decodes motion-JPEG samples into RGB32 or RGB24 pictures. The input type gives the frame size;
 * the output type may be either RGB subtype at that size and either orientation, and GetOutputType
 * offers RGB32 first. Transform decodes each frame into rows_ as packed BGR, then copies the rows
 * into the output buffer in the output's orientation and pixel size. A frame that fails to decode
 * or does not fit the buffer returns S_FALSE.
 */
#include "platform/graph/stock/mjpeg_decompressor.h"

#include <cstdlib>
#include <cstring>

#include "platform/graph/picture_types.h"

namespace vtl::graph::stock {

Result MjpegDecompressor::CheckInputType(const MediaType& type) {
    const VideoInfo* info = type.video();
    if (type.majorType != major::kVideo || type.subtype != subtype::kMJPG || !info ||
        info->width <= 0 || info->height == 0)
        return E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

Result MjpegDecompressor::CheckTransform(const MediaType& in, const MediaType& out) {
    if (out.subtype != subtype::kRGB24 && out.subtype != subtype::kRGB32)
        return E_TYPE_NOT_ACCEPTED;
    const VideoInfo* info = in.video();
    // The output must match the input's width and absolute height, so an input of either
    // orientation is compared by its size alone.
    return info ? checkPictureOutput(out, info->width, std::abs(info->height))
                : E_TYPE_NOT_ACCEPTED;
}

Result MjpegDecompressor::GetOutputType(int index, const MediaType& in, MediaType* out) {
    const VideoInfo* info = in.video();
    if (!info) return com::S_FALSE;
    // Index 0 offers RGB32 and index 1 RGB24; any other index ends the list.
    if (index < 0 || index > 1) return com::S_FALSE;
    *out = rawVideoType(index == 0 ? subtype::kRGB32 : subtype::kRGB24, info->width,
                        std::abs(info->height), info->averageTimePerFrame);
    return com::S_OK;
}

Result MjpegDecompressor::Transform(Sample* in, Sample* out) {
    const VideoInfo* v = output()->mediaType().video();
    if (!v) return com::S_FALSE;
    uint8_t* source = nullptr;
    uint8_t* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    const int width = v->width;
    const int height = std::abs(v->height);
    const bool topDown = v->height < 0;
    const int bytesPerPixel = v->bitCount / 8;
    // The decoder always writes 3-byte BGR pixels with no row padding, whatever the output's bit
    // count.
    const size_t rowBytes = size_t(width) * 3;
    // Output rows are padded to a multiple of 4 bytes: width 5 in RGB24 gives 15 bytes, rounded up
    // to 16.
    const size_t outStride = (size_t(width) * size_t(bytesPerPixel) + 3) & ~size_t{3};
    if (outStride * size_t(height) > size_t(out->GetSize())) return com::S_FALSE;
    // rows_ is reused from frame to frame and only resized, so a steady frame size allocates once.
    rows_.resize(rowBytes * size_t(height));
    const media::JpegDecoder::Target decoded{rows_.data(), rows_.size(),  width,
                                             height,       int(rowBytes), media::PixelOrder::Bgr};
    const std::span<const uint8_t> jpeg(source, size_t(std::max(0, in->GetActualDataLength())));
    if (decoder_.decode(jpeg, decoded) != media::kJpegOk) return com::S_FALSE;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = rows_.data() + size_t(y) * rowBytes;
        // A positive output height is bottom-up, so decoded row y goes to output row height-1-y.
        // For height 4, row 0 lands in row 3.
        uint8_t* to = target + size_t(topDown ? y : height - 1 - y) * outStride;
        if (bytesPerPixel == 3) {
            std::memcpy(to, from, rowBytes);
        } else {
            for (int x = 0; x < width; ++x) {
                // Each pixel's B, G and R bytes are copied in order, and the fourth byte is set to
                // 0xFF.
                to[4 * x] = from[3 * x];
                to[4 * x + 1] = from[3 * x + 1];
                to[4 * x + 2] = from[3 * x + 2];
                to[4 * x + 3] = 0xFF;
            }
        }
    }
    out->SetActualDataLength(static_cast<int32_t>(outStride * size_t(height)));
    out->SetSyncPoint(true);
    ReferenceTime start = 0, end = 0;
    if (in->GetTime(&start, &end) == com::S_OK) out->SetTime(&start, &end);
    return com::S_OK;
}

}  // namespace vtl::graph::stock
