#include "platform/graph/sdl/audio_capture.h"

#include <cstring>

#include "platform/graph/sdl/sdl_audio.h"
#include "platform/graph/source_stream_pin.h"

namespace vtl::graph::sdl {
namespace {

constexpr int kBuffers = 4;
constexpr uint16_t kDevicePeriodSamples = 256;
constexpr size_t kQueueBytes = kCaptureRateHz * 2;  // one second
// A device that stops delivering ends no stream; the pin keeps asking.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);

}  // namespace

class AudioCaptureFilter::Out final : public SourceStreamPin {
  public:
    Out(AudioCaptureFilter* owner, std::string deviceName)
        : SourceStreamPin(owner, kAudioCapturePinName), deviceName_(std::move(deviceName)) {}

    Result CheckMediaType(const MediaType& type) override {
        const WaveFormat* wave = type.audio();
        const MediaType own = pcmAudioType(1, kCaptureRateHz, 16);
        return type.majorType == own.majorType && type.subtype == own.subtype && wave &&
                       *wave == *own.audio()
                   ? com::S_OK
                   : E_TYPE_NOT_ACCEPTED;
    }
    Result ProposeMediaType(int index, MediaType* type) override {
        if (index > 0) return com::S_FALSE;
        *type = pcmAudioType(1, kCaptureRateHz, 16);
        return com::S_OK;
    }
    Result DecideBufferSize(const AllocatorProperties&, AllocatorProperties* wanted) override {
        wanted->buffers = kBuffers;
        wanted->bufferSize = int32_t(kCaptureSampleBytes);
        return com::S_OK;
    }

    // On the state-change thread, like the renderer's device: SDL keeps
    // per-thread error state that it frees only for threads it made, so the
    // pin thread never calls it.
    void open() {
        queue_.clear();
        SDL_AudioSpec want{};
        want.freq = int(kCaptureRateHz);
        want.format = AUDIO_S16LSB;
        want.channels = 1;
        want.samples = kDevicePeriodSamples;
        want.callback = &Out::recorded;
        want.userdata = &queue_;
        std::lock_guard lock(sdlAudioMutex());
        if (device_) return;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            filter_->log().warn("no audio: %s", SDL_GetError());
            return;
        }
        // SDL converts whatever the device records into the format asked for.
        device_ = SDL_OpenAudioDevice(deviceName_.c_str(), 1, &want, nullptr, 0);
        if (!device_) {
            filter_->log().warn("cannot open \"%s\": %s", deviceName_.c_str(), SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        SDL_PauseAudioDevice(device_, 0);
    }

    void close() {
        std::lock_guard lock(sdlAudioMutex());
        if (!device_) return;
        // Waits for the device thread to leave recorded(); the queue is unused after.
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }

  protected:
    void OnThreadStart() override { delivered_ = 0; }

    // A device that could not be opened delivers nothing; the stream waits
    // for its stop like a silent microphone.
    Result FillBuffer(Sample* sample) override {
        while (!queue_.waitFor(kCaptureSampleBytes, stopToken(), kWaitSlice)) {
            if (stopRequested()) return com::S_FALSE;
        }
        uint8_t* out = nullptr;
        sample->GetPointer(&out);
        const size_t got = queue_.pull(out, kCaptureSampleBytes);
        sample->SetActualDataLength(int32_t(got));
        const int64_t samples = int64_t(got / 2);
        const ReferenceTime start = delivered_ * kUnitsPerSecond / kCaptureRateHz;
        const ReferenceTime end = (delivered_ + samples) * kUnitsPerSecond / kCaptureRateHz;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(true);
        sample->SetDiscontinuity(delivered_ == 0);
        delivered_ += samples;
        return com::S_OK;
    }

  private:
    // SDL's device thread.
    static void recorded(void* queue, Uint8* stream, int size) {
        static_cast<PcmQueue*>(queue)->push(stream, size_t(size));
    }

    const std::string deviceName_;
    PcmQueue queue_{kQueueBytes, 2};  // own lock: SDL's device thread → pin thread
    // Opened and closed by state changes, under sdlAudioMutex().
    SDL_AudioDeviceID device_ = 0;
    int64_t delivered_ = 0;  // pin thread only
};

AudioCaptureFilter::AudioCaptureFilter(int device, std::string deviceName)
    : BaseFilter(audioCaptureClsid(device), deviceName) {
    out_ = addPin(std::make_unique<Out>(this, std::move(deviceName)));
}

AudioCaptureFilter::~AudioCaptureFilter() {
    out_->close();
}

Result AudioCaptureFilter::OnPause(FilterState from) {
    if (from == FilterState::Stopped && out_->isConnected()) out_->open();
    return com::S_OK;
}

void AudioCaptureFilter::OnStop() {
    out_->close();
}

}  // namespace vtl::graph::sdl
