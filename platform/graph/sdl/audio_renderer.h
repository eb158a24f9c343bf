#pragma once
// The suite's audio renderer, registered under the name the view controls
// try first: 8- or 16-bit PCM, mono or stereo, played through SDL2. The pin
// thread puts samples into a bounded PcmQueue; SDL's device thread takes
// them, applies the volume and plays silence when nothing is there. SDL's
// driver is whatever SDL_AUDIODRIVER says (tests use "disk" and "dummy").

#include <SDL2/SDL.h>

#include <atomic>
#include <memory>

#include "platform/graph/renderer_filter.h"
#include "platform/graph/renderers.h"
#include "platform/graph/sdl/pcm_queue.h"

namespace vtl::graph::sdl {

class AudioRenderer final : public RendererFilter, public BasicAudio {
  public:
    AudioRenderer();
    ~AudioRenderer() override;

    Result QueryInterface(const Guid& iid, void** out) override {
        return RendererFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return RendererFilter::AddRef(); }
    uint32_t Release() override { return RendererFilter::Release(); }

    Result SetVolume(int32_t volume) override;
    Result GetVolume(int32_t* volume) override;

  protected:
    void* findInterface(const Guid& iid) override;
    Result CheckMediaType(const MediaType& type) override;
    Result DoRenderSample(Sample* sample) override;
    Result OnPause(FilterState from) override;
    Result OnRun(ReferenceTime streamStart) override;
    void OnStop() override;

  private:
    // What the device thread reads; lives from open to close.
    struct Playback {
        Playback(size_t capacity, size_t frameBytes, int bits)
            : queue(capacity, frameBytes), bitsPerSample(bits) {}
        PcmQueue queue;  // own lock
        const int bitsPerSample;
        const std::atomic<int32_t>* volume = nullptr;
    };
    static void fill(void* playback, Uint8* stream, int size);  // SDL's device thread
    void close();

    std::atomic<int32_t> volume_{0};
    // Opened and closed only by state changes, which the graph's owner makes
    // one at a time; the pin thread reads them only while not stopped.
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<Playback> playback_;
};

}  // namespace vtl::graph::sdl
