/*
 * Implements the audio receive filter as two source pins sharing one ReceiveChannel. The audio pin
 * receives messages and hands each out in pieces of one TrueSpeech block or 256 PCM bytes. When
 * the capture pin is also connected, the audio pin puts every received message into the filter's
 * slot. The capture pin reads that slot when the audio pin is connected, and otherwise drives the
 * channel itself; either way it builds larger stamped buffers through CaptureBuilder. The settings
 * methods check pointers, bound the text and pass through to the channel.
 */
#include "filters/audio/receive_filter.h"

#include <algorithm>
#include <cstring>

#include "common/bounded_text.h"

namespace vtl::audio {

using graph::MediaType;
using graph::Sample;

namespace {

constexpr int kBuffers = 3;
constexpr size_t kCaptureDeliverBytes = 480;
constexpr int32_t kTrueSpeechCaptureBytes = 512;
constexpr int32_t kPcmCaptureBytes = 256;
constexpr size_t kPcmPiece = 256;
constexpr size_t kMaxHostBuffer = 256;

// Equal only when both types carry audio format blocks that compare equal; a type without a format
// never matches.
bool sameAudioType(const MediaType& a, const MediaType& b) {
    const graph::WaveFormat* x = a.audio();
    const graph::WaveFormat* y = b.audio();
    return a.majorType == b.majorType && a.subtype == b.subtype && x && y && *x == *y;
}

// Anything not TrueSpeech counts as G.723, so a PCM media type maps to 2.
int audioTypeOf(const MediaType& type) {
    return graph::isTrueSpeechType(type) ? int(AudioType::TrueSpeech) : int(AudioType::G723);
}

}  // namespace

// G.723 is delivered as 8 kHz mono 16-bit PCM in 256-byte samples. An unknown stored type gives
// nullopt, which makes ProposeMediaType return E_NOTIMPL and CheckMediaType refuse every type.
std::optional<MediaType> ReceiveAudioFilter::typeFor(int audioType) {
    if (audioType == int(AudioType::G723)) {
        MediaType t = graph::pcmAudioType(1, 8000, 16);
        t.sampleSize = uint32_t(kPcmPiece);
        return t;
    }
    if (audioType != int(AudioType::TrueSpeech)) return std::nullopt;
    return graph::trueSpeechAudioType();
}

size_t ReceiveAudioFilter::pieceSize(int audioType) {
    return audioType == int(AudioType::TrueSpeech) ? kTrueSpeechBlock : kPcmPiece;
}

// Both pins offer the type of the stored audio type.
class ReceiveAudioPinBase : public graph::SourceStreamPin {
  public:
    ReceiveAudioPinBase(ReceiveAudioFilter* owner, const char* name)
        : SourceStreamPin(owner, name), owner_(owner) {}

    Result CheckMediaType(const MediaType& type) override {
        // Read from the stored setting at call time, so changing the type while stopped changes
        // what both pins accept.
        const auto own = ReceiveAudioFilter::typeFor(owner_->channel().getAudioType());
        return own && sameAudioType(type, *own) ? com::S_OK : graph::E_TYPE_NOT_ACCEPTED;
    }
    Result ProposeMediaType(int index, MediaType* type) override {
        const auto own = ReceiveAudioFilter::typeFor(owner_->channel().getAudioType());
        if (!own) return com::E_NOTIMPL;
        // Only one type is offered, at index 0.
        if (index > 0) return com::S_FALSE;
        *type = *own;
        return com::S_OK;
    }

  protected:
    // Taken from the connected media type, not from the current setting.
    int connectedAudioType() const { return audioTypeOf(mediaType()); }
    ReceiveAudioFilter* const owner_;
};

class ReceiveAudioFilter::AudioPin final : public ReceiveAudioPinBase {
  public:
    explicit AudioPin(ReceiveAudioFilter* owner) : ReceiveAudioPinBase(owner, kAudioPinName) {}

    Result DecideBufferSize(const graph::AllocatorProperties&,
                            graph::AllocatorProperties* wanted) override {
        wanted->buffers = kBuffers;
        wanted->bufferSize = int32_t(pieceSize(connectedAudioType()));
        return com::S_OK;
    }

  protected:
    void OnThreadStart() override {
        owner_->channel().startRun();
        // An empty pending message makes the first FillBuffer receive a new one.
        pending_.length = 0;
        offset_ = 0;
    }
    void OnThreadStop() override { owner_->channel().endRun(); }

    Result FillBuffer(Sample* sample) override {
        if (offset_ >= pending_.length) {
            // A new message is received only after the previous one is fully handed out. Failed
            // and Closed both become E_FAIL.
            switch (owner_->channel().receive(stopToken(), &pending_)) {
                case ReceiveChannel::Outcome::Message:
                    break;
                case ReceiveChannel::Outcome::EndOfStream:
                    return com::S_FALSE;
                default:
                    return com::E_FAIL;
            }
            offset_ = 0;
            // The whole message goes into the slot before it is sliced, so the capture pin sees
            // each message exactly once.
            if (owner_->captureConnected()) owner_->slot().put(pending_);
        }
        uint8_t* out = nullptr;
        sample->GetPointer(&out);
        // Example: a 600-byte PCM message with room in each sample goes out as 256, 256 and 88
        // bytes.
        const size_t n = std::min({pieceSize(connectedAudioType()), pending_.length - offset_,
                                   size_t(sample->GetSize())});
        std::memcpy(out, pending_.payload.data() + offset_, n);
        offset_ += n;
        sample->SetActualDataLength(int32_t(n));
        // A sync point only on the first sample of a run; no timestamps are set.
        sample->SetSyncPoint(owner_->channel().takeFirst());
        sample->SetTime(nullptr, nullptr);
        return com::S_OK;
    }

  private:
    // Pin thread only: the message being handed out piece by piece.
    ReceivedAudio pending_;
    size_t offset_ = 0;
};

class ReceiveAudioFilter::CapturePin final : public ReceiveAudioPinBase {
  public:
    explicit CapturePin(ReceiveAudioFilter* owner) : ReceiveAudioPinBase(owner, kCapturePinName) {}

    Result DecideBufferSize(const graph::AllocatorProperties&,
                            graph::AllocatorProperties* wanted) override {
        wanted->buffers = kBuffers;
        wanted->bufferSize = connectedAudioType() == int(AudioType::TrueSpeech)
                                 ? kTrueSpeechCaptureBytes
                                 : kPcmCaptureBytes;
        return com::S_OK;
    }

  protected:
    void OnThreadStart() override {
        builder_.reset(pieceSize(connectedAudioType()), kCaptureDeliverBytes);
        owner_->slot().clear();
        // Decided at each thread start. Without a connected audio pin this pin runs the channel;
        // otherwise it takes what the audio pin puts in the slot. The slot is cleared first, so
        // messages from an earlier run are not delivered.
        ownsNetwork_ = !owner_->audioConnected();
        if (ownsNetwork_) owner_->channel().startRun();
    }
    void OnThreadStop() override {
        if (ownsNetwork_) owner_->channel().endRun();
    }

    Result FillBuffer(Sample* sample) override {
        CaptureBuffer buffer;
        sample->GetPointer(&buffer.data);
        buffer.capacity = size_t(sample->GetSize());
        for (;;) {
            // Feeds messages into the builder until fill() reports a full buffer, checking for a
            // stop on every pass.
            if (stopRequested()) return com::S_FALSE;
            if (!builder_.busy()) {
                ReceivedAudio audio;
                if (ownsNetwork_) {
                    const auto outcome = owner_->channel().receive(stopToken(), &audio);
                    if (outcome == ReceiveChannel::Outcome::EndOfStream) return com::S_FALSE;
                    if (outcome != ReceiveChannel::Outcome::Message) return com::E_FAIL;
                } else {
                    auto taken = owner_->slot().take(stopToken());
                    // An empty take means the stop fired, so the stream ends with S_FALSE.
                    if (!taken) return com::S_FALSE;
                    audio = *taken;
                }
                builder_.begin(audio);
            }
            if (builder_.fill(buffer)) break;
        }
        sample->SetActualDataLength(int32_t(buffer.length));
        // Times are set only when the builder stamped the buffer; every capture sample is a sync
        // point.
        if (buffer.stamped) {
            sample->SetTime(&buffer.start, &buffer.end);
            sample->SetMediaTime(&buffer.mediaStart, &buffer.mediaEnd);
        }
        sample->SetDiscontinuity(buffer.discontinuity);
        sample->SetSyncPoint(true);
        return com::S_OK;
    }

  private:
    // Pin thread only.
    CaptureBuilder builder_;
    bool ownsNetwork_ = false;
};

ReceiveAudioFilter::ReceiveAudioFilter()
    : FilterWithInterfaces(kReceiveAudioClsid, kReceiveAudioName), channel_(sink_) {
    audio_ = addPin(std::make_unique<AudioPin>(this));
    capture_ = addPin(std::make_unique<CapturePin>(this));
}

ReceiveAudioFilter::~ReceiveAudioFilter() = default;

bool ReceiveAudioFilter::audioConnected() const {
    return audio_->isConnected();
}

bool ReceiveAudioFilter::captureConnected() const {
    return capture_->isConnected();
}

Result ReceiveAudioFilter::SetAddress(const char* host, int32_t port) {
    // A null host gives E_FAIL here, not E_POINTER as the other setters do.
    if (!host) return com::E_FAIL;
    return channel_.setAddress(common::boundedText(host, kMaxHostBuffer), port);
}

Result ReceiveAudioFilter::GetAddress(char* host, int32_t hostSize, int32_t* port) {
    if (!host || !port) return com::E_POINTER;
    std::string text;
    int p = 0;
    channel_.getAddress(&text, &p);
    common::copyBounded(text, host, hostSize);
    *port = p;
    return com::S_OK;
}

Result ReceiveAudioFilter::SetLogin(const char* user, const char* password) {
    if (!user || !password) return com::E_POINTER;
    // The password is read up to 64 characters before the channel stores it.
    return channel_.setLogin(common::boundedText(user, kMaxUserLength + 1),
                             common::boundedText(password, 64));
}

Result ReceiveAudioFilter::GetLogin(char* user, int32_t userSize, char* password,
                                    int32_t passwordSize) {
    if (!user || !password) return com::E_POINTER;
    std::string u, p;
    channel_.getLogin(&u, &p);
    common::copyBounded(u, user, userSize);
    common::copyBounded(p, password, passwordSize);
    return com::S_OK;
}

Result ReceiveAudioFilter::SetSocketType(int32_t type) {
    return channel_.setSocketType(type);
}

Result ReceiveAudioFilter::GetSocketType(int32_t* type) {
    if (!type) return com::E_POINTER;
    *type = channel_.getSocketType();
    return com::S_OK;
}

Result ReceiveAudioFilter::SetAudioType(int32_t type) {
    // Refused by the channel unless the filter is Stopped.
    return channel_.setAudioType(type, state() != graph::FilterState::Stopped);
}

Result ReceiveAudioFilter::GetAudioType(int32_t* type) {
    if (!type) return com::E_POINTER;
    *type = channel_.getAudioType();
    return com::S_OK;
}

Result ReceiveAudioFilter::SetSamplingVolume(int16_t volume) {
    return channel_.setSamplingVolume(volume);
}

Result ReceiveAudioFilter::GetSamplingVolume(int16_t* volume) {
    if (!volume) return com::E_POINTER;
    *volume = channel_.getSamplingVolume();
    return com::S_OK;
}

// Accepts any text and ignores it.
Result ReceiveAudioFilter::SetText(const char*) {
    return com::S_OK;
}

Result ReceiveAudioFilter::GetPages(std::vector<Guid>* pages) {
    if (!pages) return com::E_POINTER;
    *pages = {kReceiveAudioPropertyPageClsid};
    return com::S_OK;
}

}  // namespace vtl::audio
