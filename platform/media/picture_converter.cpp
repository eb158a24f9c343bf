/*
 * Writes decoded libav frames into caller-owned buffers in the PixelLayout formats, either at the
 * source size (convert) or scaled into an RGB layout (convertScaled). Both build a ScalerKey from
 * the frame and output and get the libswscale context through scalerFor, which rebuilds it only
 * when the key changes; convertScaled may first shrink a YUV frame through a second cached scaler
 * into scaled_. RGB pictures the library could write past are converted into scratch_ and copied
 * out row by row. Every call changes these cached members.
 */
#include "platform/media/picture_converter.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <utility>

namespace vtl::media {
namespace {

// DIBs store RGB32 and RGB24 as B, G, R, hence the BGR formats; the 16-bit layouts are
// little-endian words. A value outside the enumerators falls through to AV_PIX_FMT_NONE.
AVPixelFormat ffmpegFormat(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::YV12:
            return AV_PIX_FMT_YUV420P;  // with the chroma planes swapped
        case PixelLayout::YUY2:
            return AV_PIX_FMT_YUYV422;
        case PixelLayout::UYVY:
            return AV_PIX_FMT_UYVY422;
        case PixelLayout::RGB32:
            return AV_PIX_FMT_BGR0;
        case PixelLayout::RGB24:
            return AV_PIX_FMT_BGR24;
        case PixelLayout::RGB555:
            return AV_PIX_FMT_RGB555LE;
        case PixelLayout::RGB565:
            return AV_PIX_FMT_RGB565LE;
    }
    return AV_PIX_FMT_NONE;
}

bool isRgb(PixelLayout layout) {
    return layout == PixelLayout::RGB32 || layout == PixelLayout::RGB24 ||
           layout == PixelLayout::RGB555 || layout == PixelLayout::RGB565;
}

// JPEG pictures decode to full-range formats that libswscale treats as
// deprecated; convert them as the plain format with the range set instead.
std::pair<AVPixelFormat, bool> plainFormat(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return {AV_PIX_FMT_YUV420P, true};
        case AV_PIX_FMT_YUVJ422P:
            return {AV_PIX_FMT_YUV422P, true};
        case AV_PIX_FMT_YUVJ444P:
            return {AV_PIX_FMT_YUV444P, true};
        case AV_PIX_FMT_YUVJ440P:
            return {AV_PIX_FMT_YUV440P, true};
        default:
            return {format, false};
    }
}

// The ranges are set before the scaler is initialised: a scaler built for
// equal ranges may pick a plain copy for same-format pictures and would then
// ignore a range given later.
SwsPtr makeScaler(const PictureConverter::ScalerKey& key, bool rgbOut) {
    SwsPtr scaler(sws_alloc_context());
    if (!scaler) return nullptr;
    SwsContext* s = scaler.get();
    av_opt_set_int(s, "srcw", key.width, 0);
    av_opt_set_int(s, "srch", key.height, 0);
    av_opt_set_int(s, "src_format", key.in, 0);
    av_opt_set_int(s, "dstw", key.outWidth, 0);
    av_opt_set_int(s, "dsth", key.outHeight, 0);
    av_opt_set_int(s, "dst_format", key.out, 0);
    // Bicubic as ffmpeg's default, except for shrinking, which live pictures
    // fitted to small panes do all the time: area averaging costs less there
    // and looks as good.
    const bool shrunk = key.outWidth < key.width || key.outHeight < key.height;
    av_opt_set_int(s, "sws_flags", shrunk ? SWS_AREA : SWS_BICUBIC, 0);
    av_opt_set_int(s, "src_range", key.fullRange ? 1 : 0, 0);
    // RGB output is always full range and YUV output limited, so a YUV-to-YUV scaler changes range
    // only when the source is full range.
    av_opt_set_int(s, "dst_range", rgbOut ? 1 : 0, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
    // BT.601 matrices on both sides; brightness 0 and contrast and saturation of 1 << 16 (1.0 in
    // 16.16 fixed point) leave the picture otherwise as it is.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(s, coefficients, key.fullRange ? 1 : 0, coefficients, rgbOut ? 1 : 0,
                             0, 1 << 16, 1 << 16);
    return scaler;
}

// Grey and RGB formats fail this test, so convertScaled scales them in one pass straight into RGB.
bool isYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

PictureConverter::ScalerKey keyFor(const AVFrame* source, AVPixelFormat out, int width,
                                   int height) {
    auto [in, fullRange] = plainFormat(static_cast<AVPixelFormat>(source->format));
    // A source counts as full range when its format is a YUVJ variant or its frame says JPEG
    // range; either way the key holds the plain format.
    if (source->color_range == AVCOL_RANGE_JPEG) fullRange = true;
    return {source->width, source->height, in, fullRange, out, width, height};
}

}  // namespace

int bitsPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::YV12:
            return 12;
        case PixelLayout::YUY2:
        case PixelLayout::UYVY:
        case PixelLayout::RGB555:
        case PixelLayout::RGB565:
            return 16;
        case PixelLayout::RGB24:
            return 24;
        case PixelLayout::RGB32:
            return 32;
    }
    return 0;
}

// YV12 takes 12 bits a pixel overall: 640 × 480 gives 460800 bytes. Other layouts multiply by
// whole bytes a pixel, so 640 × 480 RGB24 gives 921600.
size_t pictureBytes(const PictureLayout& layout) {
    const size_t pixels = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
    if (layout.layout == PixelLayout::YV12) return pixels * 3 / 2;
    return pixels * static_cast<size_t>(bitsPerPixel(layout.layout) / 8);
}

bool PictureConverter::convert(const AVFrame* source, const PictureLayout& target, uint8_t* out,
                               size_t capacity) {
    // Rejected calls return before scalerFor, so the cached scaler stays as it was.
    if (!source || !out || target.width <= 0 || target.height <= 0) return false;
    if (source->width != target.width || source->height != target.height) return false;
    if (capacity < pictureBytes(target)) return false;
    const ScalerKey key = keyFor(source, ffmpegFormat(target.layout), target.width, target.height);
    if (!scalerFor(key, isRgb(target.layout))) return false;

    uint8_t* planes[4] = {};
    int strides[4] = {};
    const int w = target.width;
    const int h = target.height;
    // YV12 is YUV420P written with V before U: planes[1], the U plane, is pointed past the V
    // plane. Each chroma plane is (w/2) × (h/2), matching pictureBytes for even sizes.
    if (target.layout == PixelLayout::YV12) {
        const size_t lumaBytes = static_cast<size_t>(w) * h;
        const size_t chromaBytes = static_cast<size_t>(w / 2) * (h / 2);
        planes[0] = out;
        planes[2] = out + lumaBytes;                // V comes first
        planes[1] = out + lumaBytes + chromaBytes;  // then U
        strides[0] = w;
        strides[1] = strides[2] = w / 2;
    } else {
        const int stride = w * bitsPerPixel(target.layout) / 8;
        // Widths not a multiple of 16 go through scratch, bottom-up or not: for a 100-pixel RGB24
        // picture the library's last block would run past the caller's rows.
        if (isRgb(target.layout) && w % kRgbBlockPixels != 0) {
            return convertThroughScratch(source, target, stride, out);
        }
        if (target.bottomUp && isRgb(target.layout)) {
            planes[0] = out + static_cast<ptrdiff_t>(h - 1) * stride;
            strides[0] = -stride;
        } else {
            planes[0] = out;
            strides[0] = stride;
        }
    }
    // sws_scale returns the number of rows written; anything short of the whole height counts as
    // failure.
    return sws_scale(scaler_.get(), source->data, source->linesize, 0, source->height, planes,
                     strides) == h;
}

SwsContext* PictureConverter::scalerFor(const ScalerKey& key, bool rgbOut) {
    // After a failed build scaler_ is null while key_ already holds the key, so the next call with
    // the same key builds again instead of using nothing.
    if (!scaler_ || !(key == key_)) {
        scaler_ = makeScaler(key, rgbOut);
        key_ = key;
    }
    return scaler_.get();
}

int PictureConverter::directRowBytes(PixelLayout layout, int width) {
    // Rounds the width up to whole 16-pixel blocks: width 100 in RGB24 gives 7 blocks, 112 pixels,
    // 336 bytes, against 300 bytes of real data.
    const int blocks = (width + kRgbBlockPixels - 1) / kRgbBlockPixels;
    return blocks * kRgbBlockPixels * bitsPerPixel(layout) / 8;
}

const AVFrame* PictureConverter::scaleYuv(const AVFrame* source, int width, int height) {
    if (!scaled_ || scaled_->width != width || scaled_->height != height) {
        scaled_ = allocPicture(width, height, AV_PIX_FMT_YUV420P);
        if (!scaled_) return nullptr;
    }
    const ScalerKey key = keyFor(source, AV_PIX_FMT_YUV420P, width, height);
    if (!prescaler_ || !(key == prescalerKey_)) {
        prescaler_ = makeScaler(key, false);
        prescalerKey_ = key;
    }
    // The prescaler is built for limited-range 4:2:0 output, which the RGB scaler then reads as
    // its source.
    if (!prescaler_ || sws_scale(prescaler_.get(), source->data, source->linesize, 0,
                                 source->height, scaled_->data, scaled_->linesize) != height) {
        return nullptr;
    }
    return scaled_.get();
}

bool PictureConverter::convertScaled(const AVFrame* source, PixelLayout layout, int width,
                                     int height, uint8_t* out, int stride, size_t capacity) {
    if (!source || !out || !isRgb(layout) || width <= 0 || height <= 0) return false;
    if (source->width <= 0 || source->height <= 0) return false;
    const int rowBytes = width * bitsPerPixel(layout) / 8;
    // capacity must cover height whole strides, padding after the last row included, unlike
    // convert, which checks pictureBytes.
    if (stride < rowBytes || capacity < static_cast<size_t>(stride) * height) return false;
    // Only a size change on a YUV source triggers the prescale; after it the RGB scaler sees width
    // × height on both sides.
    if ((width != source->width || height != source->height) &&
        isYuv(static_cast<AVPixelFormat>(source->format))) {
        // Scaling in YUV, then converting the smaller picture, costs far less
        // than libswscale's scaled path into RGB.
        source = scaleYuv(source, width, height);
        if (!source) return false;
    }
    const ScalerKey key = keyFor(source, ffmpegFormat(layout), width, height);
    if (!scalerFor(key, true)) return false;
    // A stride below directRowBytes, such as 300 bytes for 100-pixel RGB24 against 336, would let
    // the library's block writes cross into the next row or past the buffer.
    if (stride < directRowBytes(layout, width)) {
        return convertThroughScratch(source, {layout, width, height, false}, stride, out);
    }
    uint8_t* planes[4] = {out};
    int strides[4] = {stride};
    return sws_scale(scaler_.get(), source->data, source->linesize, 0, source->height, planes,
                     strides) == height;
}

bool PictureConverter::convertThroughScratch(const AVFrame* source, const PictureLayout& target,
                                             int stride, uint8_t* out) {
    const int h = target.height;
    const int padded = directRowBytes(target.layout, target.width);
    const size_t rowBytes = static_cast<size_t>(target.width) * bitsPerPixel(target.layout) / 8;
    // One extra padded row takes the block writes that run past the end of the last row.
    scratch_.resize(static_cast<size_t>(padded) * h + static_cast<size_t>(padded));
    uint8_t* planes[4] = {scratch_.data()};
    int strides[4] = {padded};
    if (sws_scale(scaler_.get(), source->data, source->linesize, 0, source->height, planes,
                  strides) != h) {
        return false;
    }
    for (int y = 0; y < h; ++y) {
        // Rows land in order, or reversed for bottom-up; only rowBytes of each padded row is
        // copied, so any padding in the caller's stride is left untouched.
        const int row = target.bottomUp ? h - 1 - y : y;
        std::memcpy(out + static_cast<ptrdiff_t>(row) * stride,
                    scratch_.data() + static_cast<ptrdiff_t>(y) * padded, rowBytes);
    }
    return true;
}

}  // namespace vtl::media
