#include "platform/graph/stock/colour_converter.h"

#include <cstdlib>

#include "platform/graph/stock/picture_types.h"

namespace vtl::graph::stock {
namespace {

// What the input pin takes, as libswscale reads it.
AVPixelFormat inputFormat(const Guid& subtype) {
    if (subtype == subtype::kYV12 || subtype == subtype::kI420) return AV_PIX_FMT_YUV420P;
    if (subtype == subtype::kYUY2) return AV_PIX_FMT_YUYV422;
    if (subtype == subtype::kUYVY) return AV_PIX_FMT_UYVY422;
    if (subtype == subtype::kRGB32) return AV_PIX_FMT_BGR0;
    if (subtype == subtype::kRGB24) return AV_PIX_FMT_BGR24;
    if (subtype == subtype::kRGB565) return AV_PIX_FMT_RGB565LE;
    if (subtype == subtype::kRGB555) return AV_PIX_FMT_RGB555LE;
    return AV_PIX_FMT_NONE;
}

}  // namespace

ColourConverter::ColourConverter() : TransformFilter(kColourConverterClsid, kColourConverterName) {}

Result ColourConverter::CheckInputType(const MediaType& type) {
    const VideoInfo* info = type.video();
    if (type.majorType != major::kVideo || !info || inputFormat(type.subtype) == AV_PIX_FMT_NONE ||
        info->width <= 0 || info->height == 0 || info->width % 2 || info->height % 2) {
        return E_TYPE_NOT_ACCEPTED;
    }
    if (info->height < 0 && !isRgbSubtype(type.subtype)) return E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

Result ColourConverter::CheckTransform(const MediaType& in, const MediaType& out) {
    const VideoInfo* info = in.video();
    return info ? checkPictureOutput(out, info->width, info->height) : E_TYPE_NOT_ACCEPTED;
}

Result ColourConverter::GetOutputType(int index, const MediaType& in, MediaType* out) {
    const VideoInfo* info = in.video();
    if (!info) return com::S_FALSE;
    return pictureOutputType(index, info->width, info->height, info->averageTimePerFrame, out);
}

Result ColourConverter::DecideBufferSize(const AllocatorProperties& downstream,
                                         AllocatorProperties* wanted) {
    const auto layout = pictureLayout(output()->mediaType());
    if (!layout) return E_TYPE_NOT_ACCEPTED;
    wanted->buffers = std::max(1, downstream.buffers);
    wanted->bufferSize = static_cast<int32_t>(media::pictureBytes(*layout));
    return com::S_OK;
}

bool ColourConverter::wrapInput(uint8_t* data, int32_t length) {
    const MediaType& type = input()->mediaType();
    const VideoInfo* info = type.video();
    const int w = info->width, h = std::abs(info->height);
    if (length < int32_t(rawImageSize(type.subtype, w, h))) return false;
    AVFrame* f = input_.get();
    f->width = w;
    f->height = h;
    f->format = inputFormat(type.subtype);
    for (int i = 0; i < 4; ++i) {
        f->data[i] = nullptr;
        f->linesize[i] = 0;
    }
    if (f->format == AV_PIX_FMT_YUV420P) {
        const bool vFirst = type.subtype == subtype::kYV12;
        uint8_t* second = data + w * h;
        uint8_t* third = second + (w / 2) * (h / 2);
        f->data[0] = data;
        f->data[1] = vFirst ? third : second;  // U
        f->data[2] = vFirst ? second : third;  // V
        f->linesize[0] = w;
        f->linesize[1] = f->linesize[2] = w / 2;
        return true;
    }
    const int stride = w * rawBitCount(type.subtype) / 8;
    if (isRgbSubtype(type.subtype) && info->height > 0) {  // bottom-up: start at the last row
        f->data[0] = data + ptrdiff_t(h - 1) * stride;
        f->linesize[0] = -stride;
    } else {
        f->data[0] = data;
        f->linesize[0] = stride;
    }
    return true;
}

Result ColourConverter::Transform(Sample* in, Sample* out) {
    const auto layout = pictureLayout(output()->mediaType());
    uint8_t* source = nullptr;
    uint8_t* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    if (!layout || !wrapInput(source, in->GetActualDataLength())) return com::S_FALSE;
    if (!converter_.convert(input_.get(), *layout, target, size_t(out->GetSize()))) {
        return com::S_FALSE;
    }
    out->SetActualDataLength(static_cast<int32_t>(media::pictureBytes(*layout)));
    out->SetSyncPoint(true);
    ReferenceTime start = 0, end = 0;
    if (in->GetTime(&start, &end) == com::S_OK) out->SetTime(&start, &end);
    return com::S_OK;
}

}  // namespace vtl::graph::stock
