/*
 * Ties PictureTransformFilter's output negotiation to picture_types. The input's video header
 * gives the width and height that output types are offered in and checked against. The layout of
 * the output pin's current media type sets the buffer size. An input without a video header gets
 * no output type at all.
 */
#include "platform/graph/picture_transform_filter.h"

#include <algorithm>

#include "platform/graph/picture_types.h"

namespace vtl::graph {

PictureTransformFilter::PictureTransformFilter(const Guid& clsid, std::string defaultName,
                                               int minimumBuffers)
    : TransformFilter(clsid, std::move(defaultName)), minimumBuffers_(minimumBuffers) {}

Result PictureTransformFilter::CheckTransform(const MediaType& in, const MediaType& out) {
    const VideoInfo* info = in.video();
    return info ? checkPictureOutput(out, info->width, info->height) : E_TYPE_NOT_ACCEPTED;
}

Result PictureTransformFilter::GetOutputType(int index, const MediaType& in, MediaType* out) {
    const VideoInfo* info = in.video();
    // A non-video input gets the same answer as an index past the end of the offers.
    if (!info) return com::S_FALSE;
    return pictureOutputType(index, info->width, info->height, info->averageTimePerFrame, out);
}

Result PictureTransformFilter::DecideBufferSize(const AllocatorProperties& downstream,
                                                AllocatorProperties* wanted) {
    const auto layout = pictureLayout(output()->mediaType());
    if (!layout) return E_TYPE_NOT_ACCEPTED;
    // With a minimum of 3 and a downstream request of 1, three buffers are asked for; a larger
    // downstream request wins.
    wanted->buffers = std::max(minimumBuffers_, downstream.buffers);
    wanted->bufferSize = static_cast<int32_t>(media::pictureBytes(*layout));
    return com::S_OK;
}

}  // namespace vtl::graph
