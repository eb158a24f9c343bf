/*
 * Maps raw video subtypes onto the picture converter's layouts and libswscale's pixel formats, and
 * builds or checks the picture types filters offer downstream. pictureOutputType indexes kOffers,
 * and checkPictureOutput accepts any subtype layoutOf knows at the expected size. pictureLayout
 * turns an agreed type into a layout, and wrapPicture turns it into an AVFrame whose planes point
 * into the sample's bytes. RGB with a positive height is read bottom-up; YUV is always read
 * top-down.
 */
#include "platform/graph/picture_types.h"

#include <cstdlib>

#include "platform/graph/interfaces.h"

namespace vtl::graph {
namespace {

struct Offer {
    const Guid* subtype;
    int version;
};
// Index order is preference order: the three YUV subtypes at version 2, the same again at version
// 1, then RGB, so index 3 gives YUY2 with version 1.
const Offer kOffers[] = {
    {&subtype::kYUY2, 2},   {&subtype::kUYVY, 2},   {&subtype::kYV12, 2},  {&subtype::kYUY2, 1},
    {&subtype::kUYVY, 1},   {&subtype::kYV12, 1},   {&subtype::kRGB32, 1}, {&subtype::kRGB24, 1},
    {&subtype::kRGB565, 1}, {&subtype::kRGB555, 1},
};

// I420 is absent here and from kOffers, so it is never offered or accepted as output, although
// pictureFormat can read it.
std::optional<media::PixelLayout> layoutOf(const Guid& subtype) {
    if (subtype == subtype::kYV12) return media::PixelLayout::YV12;
    if (subtype == subtype::kYUY2) return media::PixelLayout::YUY2;
    if (subtype == subtype::kUYVY) return media::PixelLayout::UYVY;
    if (subtype == subtype::kRGB32) return media::PixelLayout::RGB32;
    if (subtype == subtype::kRGB24) return media::PixelLayout::RGB24;
    if (subtype == subtype::kRGB565) return media::PixelLayout::RGB565;
    if (subtype == subtype::kRGB555) return media::PixelLayout::RGB555;
    return std::nullopt;
}

}  // namespace

std::optional<media::PictureLayout> pictureLayout(const MediaType& type) {
    const VideoInfo* info = type.video();
    const auto layout = layoutOf(type.subtype);
    // A zero height is rejected; a negative one is made positive, and its sign only decides
    // bottomUp.
    if (type.majorType != major::kVideo || !info || !layout || info->width <= 0 ||
        info->height == 0) {
        return std::nullopt;
    }
    media::PictureLayout picture;
    picture.layout = *layout;
    picture.width = info->width;
    picture.height = std::abs(info->height);
    picture.bottomUp = isRgbSubtype(type.subtype) && info->height > 0;
    return picture;
}

Result pictureOutputType(int index, int32_t width, int32_t height, ReferenceTime frameTime,
                         MediaType* type) {
    if (index < 0 || index >= static_cast<int>(std::size(kOffers))) return com::S_FALSE;
    *type = rawVideoType(*kOffers[index].subtype, width, std::abs(height), frameTime,
                         kOffers[index].version);
    return com::S_OK;
}

AVPixelFormat pictureFormat(const Guid& subtype) {
    if (subtype == subtype::kYV12 || subtype == subtype::kI420) return AV_PIX_FMT_YUV420P;
    if (subtype == subtype::kYUY2) return AV_PIX_FMT_YUYV422;
    if (subtype == subtype::kUYVY) return AV_PIX_FMT_UYVY422;
    if (subtype == subtype::kRGB32) return AV_PIX_FMT_BGR0;
    if (subtype == subtype::kRGB24) return AV_PIX_FMT_BGR24;
    if (subtype == subtype::kRGB565) return AV_PIX_FMT_RGB565LE;
    if (subtype == subtype::kRGB555) return AV_PIX_FMT_RGB555LE;
    return AV_PIX_FMT_NONE;
}

bool wrapPicture(const MediaType& type, uint8_t* data, int32_t length, AVFrame* f) {
    const VideoInfo* info = type.video();
    const AVPixelFormat format = pictureFormat(type.subtype);
    if (!info || !data || format == AV_PIX_FMT_NONE || info->width <= 0 || info->height == 0)
        return false;
    const int w = info->width, h = std::abs(info->height);
    if (length < int32_t(rawImageSize(type.subtype, w, h))) return false;
    f->width = w;
    f->height = h;
    f->format = format;
    for (int i = 0; i < 4; ++i) {
        f->data[i] = nullptr;
        f->linesize[i] = 0;
    }
    if (format == AV_PIX_FMT_YUV420P) {
        const bool vFirst = type.subtype == subtype::kYV12;
        // For 176×144 the second plane starts at 176 × 144 = 25344 and the third 88 × 72 = 6336
        // bytes later, at 31680; YV12 holds V there first, I420 holds U first.
        uint8_t* second = data + w * h;
        uint8_t* third = second + (w / 2) * (h / 2);
        f->data[0] = data;
        f->data[1] = vFirst ? third : second;  // U
        f->data[2] = vFirst ? second : third;  // V
        f->linesize[0] = w;
        f->linesize[1] = f->linesize[2] = w / 2;
        return true;
    }
    // RGB24 at width 174 gives 174 × 24 / 8 = 522 bytes a row, with no row padding assumed.
    const int stride = w * rawBitCount(type.subtype) / 8;
    if (isRgbSubtype(type.subtype) && info->height > 0) {  // bottom-up: start at the last row
        // The last row starts at (h − 1) × stride and the negative linesize walks upward, so
        // libswscale reads the picture top-down.
        f->data[0] = data + ptrdiff_t(h - 1) * stride;
        f->linesize[0] = -stride;
    } else {
        f->data[0] = data;
        f->linesize[0] = stride;
    }
    return true;
}

Result checkPictureOutput(const MediaType& type, int32_t width, int32_t height) {
    const VideoInfo* info = type.video();
    if (type.majorType != major::kVideo || !info || !layoutOf(type.subtype)) {
        return E_TYPE_NOT_ACCEPTED;
    }
    if (info->width != width || std::abs(info->height) != std::abs(height))
        return E_TYPE_NOT_ACCEPTED;
    // A YUV type with a negative height is refused even at the right size.
    if (info->height < 0 && !isRgbSubtype(type.subtype)) return E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

}  // namespace vtl::graph
