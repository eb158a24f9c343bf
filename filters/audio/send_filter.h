#pragma once
// "OrvSendAudio Filter": renders TrueSpeech blocks to a camera's
// loudspeaker. Its one input "In" takes exactly the TrueSpeech type the
// platform's compressor makes; every sample is rendered on arrival into the
// send channel's ring, and the channel's timer sends a block every 29 ms
// (send_channel.h). The channel opens when the graph runs and closes when it
// pauses or stops.

#include "filters/audio/send_channel.h"
#include "filters/audio/send_interfaces.h"
#include "platform/com/property_pages.h"
#include "platform/graph/renderer_filter.h"

namespace vtl::audio {

class SendAudioFilter final : public graph::RendererFilter,
                              public IAudioSendSettings,
                              public com::SpecifyPropertyPages {
  public:
    SendAudioFilter();
    ~SendAudioFilter() override;

    Result QueryInterface(const Guid& iid, void** out) override {
        return RendererFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return RendererFilter::AddRef(); }
    uint32_t Release() override { return RendererFilter::Release(); }

    Result SetAddress(const char* host, int32_t port) override;
    Result GetAddress(char* host, int32_t hostSize, int32_t* port) override;
    Result SetLogin(const char* user, const char* password) override;
    Result GetLogin(char* user, int32_t userSize, char* password, int32_t passwordSize) override;
    Result StartSending() override;
    Result StopSending() override;
    Result SetServerVolume(int16_t volume) override;
    Result RequestStatus() override;
    // "Send Audio Property", for hosts that show filter pages.
    Result GetPages(std::vector<Guid>* pages) override;

    SendChannel& channel() { return channel_; }

  protected:
    void* findInterface(const Guid& iid) override;
    Result CheckMediaType(const graph::MediaType& type) override;
    Result DoRenderSample(graph::Sample* sample) override;
    Result OnPause(graph::FilterState from) override;
    Result OnRun(graph::ReferenceTime streamStart) override;
    void OnStop() override;

  private:
    FilterChannelSink<SendAudioFilter> sink_{this};
    SendChannel channel_;
};

}  // namespace vtl::audio
