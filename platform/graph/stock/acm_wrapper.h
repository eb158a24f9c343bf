#pragma once
// "ACM Wrapper": the audio decompressor between a compressed audio source
// and a sound renderer. TrueSpeech blocks and the streamers' 256-byte IMA and
// Microsoft ADPCM blocks become 16-bit PCM through the shared ADPCM decoder,
// whose output format sets the output type; PCM passes unchanged.

#include "platform/graph/transform_filter.h"
#include "platform/media/adpcm_decoder.h"

namespace vtl::graph::stock {

class AcmWrapper final : public TransformFilter {
  public:
    AcmWrapper();

  protected:
    Result CheckInputType(const MediaType& type) override;
    Result CheckTransform(const MediaType& in, const MediaType& out) override;
    Result GetOutputType(int index, const MediaType& in, MediaType* out) override;
    Result DecideBufferSize(const AllocatorProperties& downstream,
                            AllocatorProperties* wanted) override;
    Result Transform(Sample* in, Sample* out) override;
    Result InputConnected(const MediaType& type) override;

  private:
    // The output type for an input type; nothing for one this filter cannot take.
    std::optional<MediaType> outputFor(const MediaType& in);

    // Opened when the input connects; used on the upstream thread only.
    media::AdpcmDecoder decoder_;
    bool decoding_ = false;
    bool adpcm_ = false;
};

}  // namespace vtl::graph::stock
