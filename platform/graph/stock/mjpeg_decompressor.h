#pragma once
#include <vector>

#include "platform/graph/picture_transform_filter.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/jpeg_decoder.h"

namespace vtl::graph::stock {

// Decodes motion-JPEG frames into RGB 24 or RGB 32 pictures (either way up)
// of the frame size. A frame that does not decode, or is of another size,
// is dropped.
class MjpegDecompressor final : public PictureTransformFilter {
  public:
    MjpegDecompressor()
        : PictureTransformFilter(kMjpegDecompressorClsid, kMjpegDecompressorName, 1) {}

  protected:
    Result CheckInputType(const MediaType& type) override;
    Result CheckTransform(const MediaType& in, const MediaType& out) override;
    Result GetOutputType(int index, const MediaType& in, MediaType* out) override;
    Result Transform(Sample* in, Sample* out) override;

  private:
    // Used by the upstream thread only.
    media::JpegDecoder decoder_;
    std::vector<uint8_t> rows_;
};

}  // namespace vtl::graph::stock
