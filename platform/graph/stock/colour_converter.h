#pragma once
#include "platform/graph/picture_transform_filter.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/av_ptr.h"
#include "platform/media/picture_converter.h"

namespace vtl::graph::stock {

// Converts between the picture layouts (YV12, I420, YUY2, UYVY, RGB32,
// RGB24, RGB565, RGB555; RGB top-down or bottom-up) at the same size.
class ColourConverter final : public PictureTransformFilter {
  public:
    ColourConverter() : PictureTransformFilter(kColourConverterClsid, kColourConverterName, 1) {}

  protected:
    Result CheckInputType(const MediaType& type) override;
    Result Transform(Sample* in, Sample* out) override;

  private:
    media::FramePtr input_ = media::makeFrame();  // used by the upstream thread only
    media::PictureConverter converter_;
};

}  // namespace vtl::graph::stock
