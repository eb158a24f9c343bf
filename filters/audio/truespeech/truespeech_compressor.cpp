/*
 * Accepts only 8000 Hz mono 16-bit PCM and gathers it into a frame buffer that spans input buffer
 * boundaries. Each time the buffer fills, the stateful Encoder turns it into one block, sent
 * downstream in its own sample and stamped with a time carried forward from the last stamped
 * input. Pausing from stopped resets the encoder, buffer and timing. Flushing drops buffered
 * samples and timing. End of stream pads a partial frame with zeros before signalling downstream.
 */
#include "filters/audio/truespeech/truespeech_compressor.h"

#include <algorithm>
#include <cstring>

namespace vtl::truespeech {

using graph::MediaType;
using graph::Result;

namespace {

// Reference-time units per sample period at 8000 Hz, used to step stamps forward one frame at a
// time.
constexpr graph::ReferenceTime kUnitsPerSample = graph::kUnitsPerSecond / 8000;
// Blocks in flight downstream: a few capture buffers' worth.
constexpr int32_t kOutputBuffers = 16;

}  // namespace

TrueSpeechCompressor::TrueSpeechCompressor()
    : TransformFilter(kTrueSpeechCompressorClsid, kTrueSpeechCompressorName) {}

Result TrueSpeechCompressor::CheckInputType(const MediaType& type) {
    const graph::WaveFormat* wave = type.audio();
    if (type.majorType != graph::major::kAudio || type.subtype != graph::subtype::kPCM || !wave ||
        wave->formatTag != 1 || wave->channels != 1 || wave->samplesPerSecond != 8000 ||
        wave->bitsPerSample != 16) {
        return graph::E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result TrueSpeechCompressor::CheckTransform(const MediaType& in, const MediaType& out) {
    if (com::failed(CheckInputType(in)) || !graph::isTrueSpeechType(out)) {
        return graph::E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result TrueSpeechCompressor::GetOutputType(int index, const MediaType&, MediaType* out) {
    if (index < 0) return com::E_INVALIDARG;
    // There is a single output type at index 0, and S_FALSE for any later index ends enumeration.
    if (index > 0) return com::S_FALSE;
    *out = graph::trueSpeechAudioType();
    return com::S_OK;
}

Result TrueSpeechCompressor::DecideBufferSize(const graph::AllocatorProperties& downstream,
                                              graph::AllocatorProperties* wanted) {
    // Keeps the larger of downstream's wishes and this filter's minimums, so every buffer can hold
    // at least one whole block.
    wanted->buffers = std::max(downstream.buffers, kOutputBuffers);
    wanted->bufferSize = std::max<int32_t>(downstream.bufferSize, kBlockBytes);
    return com::S_OK;
}

Result TrueSpeechCompressor::OnPause(graph::FilterState from) {
    // Every run starts a new stream: a decoder that joins starts from zero
    // state too.
    if (from == graph::FilterState::Stopped) {
        encoder_ = Encoder();
        pendingCount_ = 0;
        hasTime_ = false;
    }
    return com::S_OK;
}

void TrueSpeechCompressor::BeginFlush() {
    pendingCount_ = 0;
    hasTime_ = false;
}

Result TrueSpeechCompressor::Receive(graph::Sample* in) {
    uint8_t* data = nullptr;
    in->GetPointer(&data);
    const int32_t length = in->GetActualDataLength();
    if (!data || length <= 0) return com::S_OK;
    // An odd trailing byte is dropped by the integer division.
    const size_t samples = size_t(length) / sizeof(int16_t);

    graph::ReferenceTime start = 0, end = 0;
    if (in->GetTime(&start, &end) == com::S_OK) {
        // A stamped buffer pins the time of what is still pending.
        pendingStart_ = start - graph::ReferenceTime(pendingCount_) * kUnitsPerSample;
        hasTime_ = true;
    }
    for (size_t i = 0; i < samples;) {
        // Bounded by the room left in pending_, so the copy never overruns. For example, with 40
        // slots free and 300 samples in, 40 are taken, a block is sent, and the loop continues
        // with 260.
        const size_t take = std::min(samples - i, kFrameSamples - pendingCount_);
        std::memcpy(pending_.data() + pendingCount_, data + i * sizeof(int16_t),
                    take * sizeof(int16_t));
        pendingCount_ += take;
        i += take;
        if (pendingCount_ == kFrameSamples) {
            const Result r = deliverBlock();
            if (com::failed(r)) return r;
        }
    }
    return com::S_OK;
}

Result TrueSpeechCompressor::deliverBlock() {
    const Block block = encoder_.encode(pending_);
    // The count is cleared and the time advanced before the connection check, so an unconnected
    // output still consumes frames and keeps stamps continuous.
    pendingCount_ = 0;
    const graph::ReferenceTime start = pendingStart_;
    const graph::ReferenceTime end = start + graph::ReferenceTime(kFrameSamples) * kUnitsPerSample;
    pendingStart_ = end;
    if (!output()->isConnected()) return com::S_OK;
    graph::ComPtr<graph::Sample> out;
    const Result r = output()->GetDeliveryBuffer(out.put());
    if (com::failed(r)) return r;
    uint8_t* target = nullptr;
    out->GetPointer(&target);
    // A delivery buffer too small for a block fails the whole Receive.
    if (!target || out->GetSize() < int32_t(kBlockBytes)) return com::E_FAIL;
    std::memcpy(target, block.data(), kBlockBytes);
    out->SetActualDataLength(int32_t(kBlockBytes));
    out->SetSyncPoint(true);
    // Until a stamped input has arrived, blocks go out without times.
    if (hasTime_) out->SetTime(&start, &end);
    return output()->Deliver(out.get());
}

Result TrueSpeechCompressor::EndOfStream() {
    // A part-filled block is sent padded with silence, so the end of the
    // sound is not lost.
    if (pendingCount_ > 0) {
        std::fill(pending_.begin() + std::ptrdiff_t(pendingCount_), pending_.end(), int16_t(0));
        pendingCount_ = kFrameSamples;
        deliverBlock();
    }
    return output()->DeliverEndOfStream();
}

}  // namespace vtl::truespeech
