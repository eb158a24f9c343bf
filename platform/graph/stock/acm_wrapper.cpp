/*
 * Decodes compressed audio to PCM, or lets PCM through. outputFor is the single rule behind type
 * checks and output types: PCM maps to itself, and TrueSpeech or 256-byte ADPCM maps to 16-bit PCM
 * at the channel count and rate a probe decoder reports. InputConnected opens the member decoder
 * for the connected type and sets the flags that later choose the buffer size and the path through
 * Transform. So the input must connect before buffers are sized or samples flow.
 */
#include "platform/graph/stock/acm_wrapper.h"

#include <cstring>

#include "platform/graph/renderers.h"

namespace vtl::graph::stock {

namespace {

// Output allocator buffer count. kBufferBytes works out to 7680 bytes.
constexpr int kBuffers = 4;
// A "Capture" sample of 16 TrueSpeech blocks decodes to 16 × 240 samples.
constexpr int32_t kBufferBytes = 16 * 240 * 2;

// Plain PCM needs format tag 1, 8 or 16 bits and one or two channels; anything else must decode or
// be refused.
bool isPcm(const MediaType& type) {
    const WaveFormat* wave = type.audio();
    return type.majorType == major::kAudio && type.subtype == subtype::kPCM && wave &&
           wave->formatTag == 1 && (wave->bitsPerSample == 8 || wave->bitsPerSample == 16) &&
           wave->channels >= 1 && wave->channels <= 2;
}

// Recordings carry the streamers' ADPCM in 256-byte blocks, several to a
// chunk: room for 64 decoded blocks.
constexpr int32_t kAdpcmBufferBytes = 64 * 1017 * 2 * 2;

// IMA (0x11) or Microsoft (0x02) ADPCM in the streamers' 256-byte blocks.
std::optional<media::AdpcmKind> adpcmKindOf(const MediaType& type) {
    const WaveFormat* wave = type.audio();
    // A known tag with a different block size is refused, so the decoder only ever sees blocks of
    // its own size.
    if (type.majorType != major::kAudio || !wave ||
        wave->blockAlign != media::AdpcmDecoder::kBlockBytes) {
        return std::nullopt;
    }
    if (wave->formatTag == 0x11) return media::AdpcmKind::Ima;
    if (wave->formatTag == 0x02) return media::AdpcmKind::Microsoft;
    return std::nullopt;
}

bool openFor(media::AdpcmDecoder& decoder, const MediaType& type) {
    // TrueSpeech is tried first; the ADPCM path opens with the input's own channel count and
    // sample rate.
    if (isTrueSpeechType(type)) return decoder.openTrueSpeech();
    const auto kind = adpcmKindOf(type);
    return kind && decoder.open(*kind, type.audio()->channels, int(type.audio()->samplesPerSecond));
}

}  // namespace

AcmWrapper::AcmWrapper() : TransformFilter(kAcmWrapperClsid, kAcmWrapperName) {}

std::optional<MediaType> AcmWrapper::outputFor(const MediaType& in) {
    if (isPcm(in)) return in;
    // The probe decoder is opened only to learn the output channels and rate, and is then dropped.
    // std::max keeps the channel count at least 1 even if the decoder reports 0.
    media::AdpcmDecoder probe;
    if (!openFor(probe, in)) return std::nullopt;
    return pcmAudioType(uint16_t(std::max(1, probe.channels())), uint32_t(probe.sampleRate()), 16);
}

Result AcmWrapper::CheckInputType(const MediaType& type) {
    return outputFor(type) ? com::S_OK : E_TYPE_NOT_ACCEPTED;
}

Result AcmWrapper::CheckTransform(const MediaType& in, const MediaType& out) {
    const auto own = outputFor(in);
    // The offered output must equal this filter's own output type in major type, subtype and every
    // wave-format field.
    return own && out.majorType == own->majorType && out.subtype == own->subtype && out.audio() &&
                   *out.audio() == *own->audio()
               ? com::S_OK
               : E_TYPE_NOT_ACCEPTED;
}

Result AcmWrapper::GetOutputType(int index, const MediaType& in, MediaType* out) {
    // Exactly one output type is offered, at index 0.
    if (index > 0) return com::S_FALSE;
    const auto own = outputFor(in);
    if (!own) return E_TYPE_NOT_ACCEPTED;
    *out = *own;
    return com::S_OK;
}

Result AcmWrapper::DecideBufferSize(const AllocatorProperties&, AllocatorProperties* wanted) {
    wanted->buffers = kBuffers;
    // adpcm_ comes from InputConnected. TrueSpeech and PCM take the smaller buffer.
    wanted->bufferSize = adpcm_ ? kAdpcmBufferBytes : kBufferBytes;
    return com::S_OK;
}

Result AcmWrapper::InputConnected(const MediaType& type) {
    // TrueSpeech decodes but is not ADPCM, so it sets decoding_ without adpcm_ and keeps the small
    // buffers.
    adpcm_ = adpcmKindOf(type).has_value();
    decoding_ = adpcm_ || isTrueSpeechType(type);
    if (decoding_ && !openFor(decoder_, type)) return E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

Result AcmWrapper::Transform(Sample* in, Sample* out) {
    uint8_t* source = nullptr;
    uint8_t* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    // A negative data length is read as an empty sample.
    const auto length = size_t(std::max(0, in->GetActualDataLength()));
    const auto capacity = size_t(out->GetSize());
    long written = 0;
    if (decoding_) {
        written = decoder_.decode(source, length, target, capacity);
        if (written < 0) return com::S_FALSE;  // a corrupt or oversized sample is dropped
    } else {
        // PCM is copied as is, cut to the output buffer's size.
        written = long(std::min(length, capacity));
        std::memcpy(target, source, size_t(written));
    }
    // An empty result returns S_FALSE, just like a failed decode.
    if (written == 0) return com::S_FALSE;
    out->SetActualDataLength(int32_t(written));
    ReferenceTime start = 0, end = 0;
    // When the input has no times, the output's times are cleared so a reused sample carries none
    // from before.
    if (in->GetTime(&start, &end) == com::S_OK)
        out->SetTime(&start, &end);
    else
        out->SetTime(nullptr, nullptr);
    out->SetSyncPoint(in->IsSyncPoint());
    out->SetDiscontinuity(in->IsDiscontinuity());
    return com::S_OK;
}

}  // namespace vtl::graph::stock
