#pragma once
#include "platform/graph/picture_transform_filter.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/av_ptr.h"
#include "platform/media/picture_converter.h"
#include "platform/media/video_decode.h"

namespace vtl::graph::stock {

// libavcodec decoding of MPEG-4 part 2, MPEG-1, MPEG-2, H.263 and MJPEG into
// any of the picture layouts (the conversion happens while copying out of
// the decoder, so no converter filter is needed behind it).
class VideoDecoder final : public PictureTransformFilter {
  public:
    VideoDecoder();

  protected:
    Result CheckInputType(const MediaType& type) override;
    Result Receive(Sample* in) override;
    Result EndOfStream() override;
    void BeginFlush() override;
    Result OnPause(FilterState from) override;
    void OnStop() override;

  private:
    Result deliverPictures();

    // Touched by the state-change thread while stopped and by the upstream
    // streaming thread while paused or running, never both at once.
    media::VideoDecodeContext decoder_;
    media::FramePtr frame_;
    media::PictureConverter converter_;
    bool sizeReported_ = false;
};

}  // namespace vtl::graph::stock
