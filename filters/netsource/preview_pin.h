#pragma once
// The "Preview" pin: compressed frames (a decoder downstream decodes them)
// or pictures decoded here, paced by the camera's frame sequence so the
// picture moves evenly, faster while a backlog drains.

#include <cstdint>

#include "filters/netsource/video_decoder.h"
#include "platform/graph/source_stream_pin.h"

namespace vtl::netsource {

class NetSourceFilter;

class PreviewPin final : public graph::SourceStreamPin {
  public:
    static constexpr int kBuffers = 2;
    static constexpr uint32_t kCompressedSampleBytes = 262144;
    static constexpr graph::ReferenceTime kTimePerFrame = 300000;

    explicit PreviewPin(NetSourceFilter* filter);

    graph::Result CheckMediaType(const graph::MediaType& type) override;
    graph::Result ProposeMediaType(int index, graph::MediaType* type) override;
    graph::Result SetMediaType(const graph::MediaType& type) override;
    graph::Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                                   graph::AllocatorProperties* wanted) override;

    // The output-format descriptor of a picture type; nothing for other types.
    static std::optional<OutputFormat> outputFormatOf(const graph::MediaType& type);

  protected:
    graph::Result FillBuffer(graph::Sample* sample) override;
    void OnThreadStart() override;

  private:
    NetSourceFilter* const owner_;
    OutputFormat format_;  // set while connecting (stopped) and by the pin thread
    media::PictureConverter converter_;
    // Pin thread only.
    bool first_ = true;
    uint32_t previousSequence_ = 0;
    int64_t previousMs_ = 0;
    int framesCounted_ = 0;
    int64_t countStartMs_ = 0;
};

}  // namespace vtl::netsource
