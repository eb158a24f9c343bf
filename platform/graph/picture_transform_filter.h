#pragma once
// A transform filter whose output is an uncompressed picture of the input's
// size: it offers the picture types of picture_types.h, accepts any of them
// downstream and sizes the output buffers for the agreed layout. Derived
// filters decide what they accept as input and how a sample is turned into
// pictures.

#include "platform/graph/transform_filter.h"

namespace vtl::graph {

class PictureTransformFilter : public TransformFilter {
  protected:
    // `minimumBuffers`: the output buffers this filter needs whatever the
    // downstream pin asks for.
    PictureTransformFilter(const Guid& clsid, std::string defaultName, int minimumBuffers);

    Result CheckTransform(const MediaType& in, const MediaType& out) override;
    Result GetOutputType(int index, const MediaType& in, MediaType* out) override;
    Result DecideBufferSize(const AllocatorProperties& downstream,
                            AllocatorProperties* wanted) override;

  private:
    const int minimumBuffers_;
};

}  // namespace vtl::graph
