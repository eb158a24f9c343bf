/*
 * Maps video media types to picture layouts and holds the list of output types that picture
 * filters offer. pictureLayout turns a type into width, absolute height, pixel layout and
 * orientation. pictureOutputType lists the offers by index. checkPictureOutput checks an output
 * type against a required size. Only RGB subtypes can be bottom-up or top-down; the YUV layouts
 * take only positive heights.
 */
#include "platform/graph/stock/picture_types.h"

#include <cstdlib>

#include "platform/graph/interfaces.h"

namespace vtl::graph::stock {
namespace {

struct Offer {
    const Guid* subtype;
    int version;
};
// The array order is the order of the offers: YUV at version 2, then YUV at version 1, then the
// RGB layouts. Its length bounds pictureOutputType's indexes.
const Offer kOffers[] = {
    {&subtype::kYUY2, 2},   {&subtype::kUYVY, 2},   {&subtype::kYV12, 2},  {&subtype::kYUY2, 1},
    {&subtype::kUYVY, 1},   {&subtype::kYV12, 1},   {&subtype::kRGB32, 1}, {&subtype::kRGB24, 1},
    {&subtype::kRGB565, 1}, {&subtype::kRGB555, 1},
};

// Each of the seven subtypes here maps to one pixel layout; any other subtype has none and is
// refused by its callers.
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
    if (type.majorType != major::kVideo || !info || !layout || info->width <= 0 ||
        info->height == 0) {
        return std::nullopt;
    }
    media::PictureLayout picture;
    picture.layout = *layout;
    picture.width = info->width;
    picture.height = std::abs(info->height);
    // A positive height is bottom-up only for RGB. YUV pictures are always treated as top-down.
    picture.bottomUp = isRgbSubtype(type.subtype) && info->height > 0;
    return picture;
}

Result pictureOutputType(int index, int32_t width, int32_t height, ReferenceTime frameTime,
                         MediaType* type) {
    // An index past the end returns S_FALSE, which ends the enumeration of offered types.
    if (index < 0 || index >= static_cast<int>(std::size(kOffers))) return com::S_FALSE;
    *type = rawVideoType(*kOffers[index].subtype, width, std::abs(height), frameTime,
                         kOffers[index].version);
    return com::S_OK;
}

Result checkPictureOutput(const MediaType& type, int32_t width, int32_t height) {
    const VideoInfo* info = type.video();
    if (type.majorType != major::kVideo || !info || !layoutOf(type.subtype)) {
        return E_TYPE_NOT_ACCEPTED;
    }
    // Heights are compared as absolute values, so an output of either orientation fits a given
    // size.
    if (info->width != width || std::abs(info->height) != std::abs(height))
        return E_TYPE_NOT_ACCEPTED;
    // A negative height, meaning top-down, is accepted only for RGB subtypes.
    if (info->height < 0 && !isRgbSubtype(type.subtype)) return E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

}  // namespace vtl::graph::stock
