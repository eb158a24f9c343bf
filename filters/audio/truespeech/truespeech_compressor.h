#pragma once
// The TrueSpeech compressor of the media graph: 8000 Hz mono 16-bit PCM in,
// one 32-byte TrueSpeech block per output sample out. It is found in the
// audio-compressor category under the name the send-audio control looks for.

#include <array>
#include <cstdint>

#include "filters/audio/truespeech/truespeech_encoder.h"
#include "platform/graph/transform_filter.h"

namespace vtl::truespeech {

using com::operator""_guid;

constexpr graph::Guid kTrueSpeechCompressorClsid = "{56544C30-0000-4000-8000-000000000010}"_guid;
constexpr const char* kTrueSpeechCompressorName = "DSP Group TrueSpeech(TM)";

class TrueSpeechCompressor final : public graph::TransformFilter {
  public:
    TrueSpeechCompressor();

  protected:
    graph::Result CheckInputType(const graph::MediaType& type) override;
    graph::Result CheckTransform(const graph::MediaType& in, const graph::MediaType& out) override;
    graph::Result GetOutputType(int index, const graph::MediaType& in,
                                graph::MediaType* out) override;
    graph::Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                                   graph::AllocatorProperties* wanted) override;
    graph::Result Receive(graph::Sample* in) override;
    graph::Result EndOfStream() override;
    void BeginFlush() override;
    graph::Result OnPause(graph::FilterState from) override;

  private:
    graph::Result deliverBlock();

    // Touched by the state-change thread while stopped and by the upstream
    // streaming thread while paused or running, never both at once.
    Encoder encoder_;
    std::array<int16_t, kFrameSamples> pending_{};
    size_t pendingCount_ = 0;
    // Stream time of pending_[0]; unknown until a stamped sample arrives.
    bool hasTime_ = false;
    graph::ReferenceTime pendingStart_ = 0;
};

}  // namespace vtl::truespeech
