#pragma once
// The sound capture filter: one class per SDL capture device, in SDL's
// order, in the audio-input category (the send-audio control takes the
// first). Its pin "Capture" delivers 8000 Hz 16-bit mono PCM in samples of
// 240 sound samples (30 ms, one TrueSpeech frame), stamped by their count.
// The device opens at Pause and closes at Stop; SDL's device thread puts
// what it records into a PcmQueue; the pin thread waits on it. Tests use SDL's disk driver, which
// reads $SDL_DISKAUDIOFILEIN.

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "platform/graph/base_filter.h"
#include "platform/graph/sdl/pcm_queue.h"

namespace vtl::graph::sdl {

// Device i is this id with i added to its last byte.
constexpr Guid kAudioCaptureClsidBase = "{56544C30-0000-4000-8000-000000000100}"_guid;
constexpr int kMaxCaptureDevices = 16;
constexpr const char* kAudioCapturePinName = "Capture";
constexpr uint32_t kCaptureRateHz = 8000;
constexpr size_t kCaptureSampleBytes = 480;

constexpr Guid audioCaptureClsid(int device) {
    Guid id = kAudioCaptureClsidBase;
    id.data4[7] = uint8_t(id.data4[7] + device);
    return id;
}

class AudioCaptureFilter final : public BaseFilter {
  public:
    // `deviceName`: as SDL names the capture device.
    AudioCaptureFilter(int device, std::string deviceName);
    ~AudioCaptureFilter() override;

  protected:
    Result OnPause(FilterState from) override;
    void OnStop() override;

  private:
    class Out;
    Out* out_;
};

}  // namespace vtl::graph::sdl
