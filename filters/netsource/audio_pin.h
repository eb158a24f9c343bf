#pragma once
// The "Audio Listen" pin: the camera's sound as 16-bit (or 8-bit) PCM. PCM
// passes as it is; IMA and Microsoft ADPCM blocks are decoded here.

#include <optional>

#include "filters/netsource/stream_state.h"
#include "platform/graph/source_stream_pin.h"
#include "platform/media/adpcm_decoder.h"

namespace vtl::netsource {

class NetSourceFilter;

class AudioPin final : public graph::SourceStreamPin {
  public:
    static constexpr int kBuffers = 3;
    // A whole message decoded: 5120 bytes of ADPCM become at most 20 blocks
    // × 505 samples × 2 bytes.
    static constexpr int32_t kBufferBytes = 20480;

    explicit AudioPin(NetSourceFilter* filter);

    // The PCM type for a stream format; nothing when the format is not one
    // this pin can deliver.
    static std::optional<graph::MediaType> typeFor(const StreamState& state);

    graph::Result CheckMediaType(const graph::MediaType& type) override;
    graph::Result ProposeMediaType(int index, graph::MediaType* type) override;
    graph::Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                                   graph::AllocatorProperties* wanted) override;

  protected:
    graph::Result FillBuffer(graph::Sample* sample) override;

  private:
    NetSourceFilter* const owner_;
    media::AdpcmDecoder adpcm_;  // pin thread only
};

}  // namespace vtl::netsource
