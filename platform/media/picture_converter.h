#pragma once
// Converts decoded pictures into the packed and planar layouts that video
// pins and still pictures carry: YV12 (Y, then V, then U planes), YUY2, UYVY,
// and the RGB layouts of device-independent bitmaps (RGB32/RGB24 stored
// B, G, R; RGB565/RGB555 little-endian words), top-down or bottom-up.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/av_ptr.h"

namespace vtl::media {

// The values double as the output-format codes the source filters exchange.
enum class PixelLayout : uint32_t {
    YV12 = 4,
    YUY2 = 8,
    UYVY = 16,
    RGB32 = 0x100,
    RGB24 = 0x200,
    RGB555 = 0x400,
    RGB565 = 0x800,
};

struct PictureLayout {
    PixelLayout layout = PixelLayout::RGB32;
    int width = 0;
    int height = 0;         // always positive
    bool bottomUp = false;  // RGB only: the last row comes first
};

int bitsPerPixel(PixelLayout layout);
// Bytes one picture takes: rows of width × bits ÷ 8 bytes (YV12: 12 bits a pixel).
size_t pictureBytes(const PictureLayout& layout);

class PictureConverter {
  public:
    // What the cached scaler was built for.
    struct ScalerKey {
        int width = 0;
        int height = 0;
        AVPixelFormat in = AV_PIX_FMT_NONE;
        bool fullRange = false;
        AVPixelFormat out = AV_PIX_FMT_NONE;
        int outWidth = 0;
        int outHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };

    // Writes `source` (any format libswscale reads, same size as `target`)
    // into `out`, which holds `capacity` bytes. False when the sizes differ,
    // the buffer is too small or the conversion is not possible.
    bool convert(const AVFrame* source, const PictureLayout& target, uint8_t* out, size_t capacity);

    // Writes `source` scaled to `width` × `height` into a top-down RGB
    // picture whose rows are `stride` bytes apart. A YUV picture is scaled
    // in YUV first and only the result is converted, so a picture shown
    // smaller than it was decoded is never converted at full size. Rows go
    // straight into `out` when `stride` is at least directRowBytes();
    // narrower strides cost a copy per row.
    bool convertScaled(const AVFrame* source, PixelLayout layout, int width, int height,
                       uint8_t* out, int stride, size_t capacity);
    // The smallest stride that convertScaled writes into directly.
    static int directRowBytes(PixelLayout layout, int width);

  private:
    // libswscale's vectorised paths into RGB write whole blocks of pixels,
    // past the end of a row (and of the picture) whose width is not a
    // multiple of this; such pictures go through scratch_ first.
    static constexpr int kRgbBlockPixels = 16;
    bool convertThroughScratch(const AVFrame* source, const PictureLayout& target, int stride,
                               uint8_t* out);
    // The scaler for `key`, built when it differs from the cached one.
    SwsContext* scalerFor(const ScalerKey& key, bool rgbOut);
    // `source` scaled into scaled_ (limited-range 4:2:0); null on failure.
    const AVFrame* scaleYuv(const AVFrame* source, int width, int height);

    SwsPtr scaler_;  // reused while formats and sizes stay the same
    ScalerKey key_;
    std::vector<uint8_t> scratch_;  // rows padded to whole blocks, reused
    SwsPtr prescaler_;              // YUV scaling before a scaled conversion
    ScalerKey prescalerKey_;
    FramePtr scaled_;  // its output, reused while the size stays
};

}  // namespace vtl::media
