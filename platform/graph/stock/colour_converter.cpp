/*
 * Converts each picture from the connected input layout to the output layout at the same size.
 * CheckInputType limits what the input may connect with; Transform wraps the input bytes as a
 * frame in input_, converts them into the output buffer through converter_ and copies the times. A
 * frame that cannot be wrapped or converted returns S_FALSE.
 */
#include "platform/graph/stock/colour_converter.h"

#include <cstdlib>

#include "platform/graph/picture_types.h"

namespace vtl::graph::stock {

Result ColourConverter::CheckInputType(const MediaType& type) {
    const VideoInfo* info = type.video();
    if (type.majorType != major::kVideo || !info ||
        pictureFormat(type.subtype) == AV_PIX_FMT_NONE || info->width <= 0 || info->height == 0 ||
        info->width % 2 || info->height % 2) {
        return E_TYPE_NOT_ACCEPTED;
    }
    // A negative height means top-down, which only RGB subtypes can express.
    if (info->height < 0 && !isRgbSubtype(type.subtype)) return E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

Result ColourConverter::Transform(Sample* in, Sample* out) {
    const auto layout = pictureLayout(output()->mediaType());
    uint8_t* source = nullptr;
    uint8_t* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    if (!layout ||
        !wrapPicture(input()->mediaType(), source, in->GetActualDataLength(), input_.get()))
        return com::S_FALSE;
    if (!converter_.convert(input_.get(), *layout, target, size_t(out->GetSize()))) {
        return com::S_FALSE;
    }
    // The data length comes from the output layout, whatever the input sample's length.
    out->SetActualDataLength(static_cast<int32_t>(media::pictureBytes(*layout)));
    out->SetSyncPoint(true);
    ReferenceTime start = 0, end = 0;
    // Times are copied only when the input has them.
    if (in->GetTime(&start, &end) == com::S_OK) out->SetTime(&start, &end);
    return com::S_OK;
}

}  // namespace vtl::graph::stock
