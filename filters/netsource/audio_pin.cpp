/*
 * Turns the filter's stream state into the one PCM type the "Audio Listen" pin offers and accepts,
 * then fills each sample from the audio queue. Raw PCM blocks are copied as they are, and ADPCM
 * blocks are decoded into the sample. typeFor is the single rule behind proposing, checking and
 * delivering a type.
 */
#include "filters/netsource/audio_pin.h"

#include <cstring>

#include "filters/netsource/net_source_filter.h"

namespace vtl::netsource {
using graph::MediaType;
using graph::Result;

namespace {

// Only these rates are accepted, so a stream at 12000 Hz gets no type and the pin offers nothing.
bool isKnownRate(uint32_t rateHz) {
    static constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    return std::find(std::begin(kRates), std::end(kRates), rateHz) != std::end(kRates);
}

}  // namespace

AudioPin::AudioPin(NetSourceFilter* filter)
    : SourceStreamPin(filter, kAudioPinName), owner_(filter) {}

std::optional<MediaType> AudioPin::typeFor(const StreamState& state) {
    const bool pcm = state.audioCodec == media::makeFourcc("NPCM");
    const bool adpcm = state.audioCodec == media::makeFourcc("MPCM") ||
                       state.audioCodec == media::makeFourcc("IPCM");
    // Three things make a stream undeliverable: an unknown codec, a channel count other than 1 or
    // 2, or a rate not in the table.
    if ((!pcm && !adpcm) || (state.audioChannels != 1 && state.audioChannels != 2) ||
        !isKnownRate(state.audioRate)) {
        return std::nullopt;
    }
    uint16_t bits = state.audioBits;
    // ADPCM decodes to 16-bit PCM, so 4-bit ADPCM at 8000 Hz mono yields a 1-channel, 8000 Hz,
    // 16-bit type; 8-bit NPCM stays 8-bit.
    if (adpcm && bits == 4) bits = 16;
    if (bits != 8 && bits != 16) return std::nullopt;
    return graph::pcmAudioType(state.audioChannels, state.audioRate, bits);
}

Result AudioPin::ProposeMediaType(int index, MediaType* type) {
    auto own = typeFor(owner_->streamState());
    // E_NOTIMPL signals that the current stream has no deliverable audio, which is different from
    // S_FALSE, the end of the list.
    if (!own) return com::E_NOTIMPL;
    if (index > 0) return com::S_FALSE;
    *type = *own;
    return com::S_OK;
}

Result AudioPin::CheckMediaType(const MediaType& type) {
    auto own = typeFor(owner_->streamState());
    if (!own) return com::E_NOTIMPL;
    const graph::WaveFormat* wave = type.audio();
    const graph::WaveFormat* mine = own->audio();
    // Only the major type, the subtype and four wave fields are compared; other format fields in a
    // proposed type are not checked.
    if (type.majorType != own->majorType || type.subtype != own->subtype || !wave ||
        wave->formatTag != mine->formatTag || wave->channels != mine->channels ||
        wave->samplesPerSecond != mine->samplesPerSecond ||
        wave->bitsPerSample != mine->bitsPerSample) {
        return graph::E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result AudioPin::DecideBufferSize(const graph::AllocatorProperties&,
                                  graph::AllocatorProperties* wanted) {
    wanted->buffers = kBuffers;
    wanted->bufferSize = kBufferBytes;
    return com::S_OK;
}

Result AudioPin::FillBuffer(graph::Sample* sample) {
    AudioQueue& queue = owner_->audioQueue();
    // Blocks until a block is queued; nullptr means a stop was requested, and S_FALSE then ends
    // the stream.
    AudioBlock* block = queue.popWait(stopToken());
    if (!block) return com::S_FALSE;  // stopping
    const StreamState state = owner_->streamState();
    uint8_t* out = nullptr;
    sample->GetPointer(&out);
    const size_t capacity = static_cast<size_t>(sample->GetSize());
    long length = 0;
    if (state.audioCodec == media::makeFourcc("NPCM")) {
        // PCM longer than the sample is cut to the sample's size.
        length = static_cast<long>(std::min<size_t>(block->length, capacity));
        std::memcpy(out, block->data.data(), static_cast<size_t>(length));
    } else {
        const media::AdpcmKind kind = state.audioCodec == media::makeFourcc("IPCM")
                                          ? media::AdpcmKind::Ima
                                          : media::AdpcmKind::Microsoft;
        // The decoder is reopened only when the codec kind or the block's channel count changes,
        // so it keeps its state across blocks of one stream.
        if (!adpcm_.isOpen() || adpcm_.kind() != kind || adpcm_.channels() != block->channels) {
            adpcm_.open(kind, block->channels, static_cast<int>(state.audioRate));
        }
        length = adpcm_.decode(block->data.data(), block->length, out, capacity);
        if (length < 0) length = 0;  // a corrupt block: this message is silent
    }
    // Handing the block back only after copying or decoding lets the queue reuse that buffer.
    queue.release(block);
    sample->SetActualDataLength(static_cast<int32_t>(length));
    sample->SetSyncPoint(true);
    // The sample carries no time stamps.
    sample->SetTime(nullptr, nullptr);
    return com::S_OK;
}

}  // namespace vtl::netsource
