#pragma once
// "OrvRecvAudio Filter": a source of a camera's sound on two pins. "Audio"
// delivers each message in pieces of the type's fixed sample size, unstamped
// so it plays at once; "Capture" delivers 480-byte samples stamped from the
// camera's clock with lost messages filled in. When "Audio" is unconnected
// "Capture" runs the network side itself.
//
// Threads: each running pin has its own thread. The channel has its own
// locks (receive_channel.h); the pins share the block slot (its own lock).

#include <memory>

#include "filters/audio/capture_builder.h"
#include "filters/audio/receive_channel.h"
#include "filters/audio/receive_interfaces.h"
#include "platform/com/property_pages.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/source_stream_pin.h"

namespace vtl::audio {

class ReceiveAudioFilter final
    : public graph::FilterWithInterfaces<IAudioReceiveSettings, com::SpecifyPropertyPages> {
  public:
    ReceiveAudioFilter();
    ~ReceiveAudioFilter() override;

    Result SetAddress(const char* host, int32_t port) override;
    Result GetAddress(char* host, int32_t hostSize, int32_t* port) override;
    Result SetLogin(const char* user, const char* password) override;
    Result GetLogin(char* user, int32_t userSize, char* password, int32_t passwordSize) override;
    Result SetSocketType(int32_t type) override;
    Result GetSocketType(int32_t* type) override;
    Result SetAudioType(int32_t type) override;
    Result GetAudioType(int32_t* type) override;
    Result SetSamplingVolume(int16_t volume) override;
    Result GetSamplingVolume(int16_t* volume) override;
    Result SetText(const char* text) override;

    // SpecifyPropertyPages
    Result GetPages(std::vector<Guid>* pages) override;

    // The media type of both pins for an audio type; nothing for others.
    static std::optional<graph::MediaType> typeFor(int audioType);
    // The type's fixed sample size.
    static size_t pieceSize(int audioType);

    ReceiveChannel& channel() { return channel_; }
    BlockSlot& slot() { return slot_; }
    bool audioConnected() const;
    bool captureConnected() const;

  private:
    class AudioPin;
    class CapturePin;

    FilterChannelSink<ReceiveAudioFilter> sink_{this};
    ReceiveChannel channel_;
    BlockSlot slot_;
    AudioPin* audio_;
    CapturePin* capture_;
};

}  // namespace vtl::audio
