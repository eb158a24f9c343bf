/*
 * Plays the PCM that the base renderer hands to DoRenderSample through an SDL output device, which
 * opens at the first Pause after Stop. OnPause builds a Playback with a ring sized for half a
 * second of the connected format and opens the default device with fill as its callback. Run
 * starts the callbacks, and a Pause from Running halts them. The pin thread pushes bytes into the
 * ring, and SDL's device thread pulls them, scales them by the volume and pads any shortfall with
 * silence. When SDL gives no device, device_ and playback_ stay empty and samples are discarded.
 */
#include "platform/graph/sdl/audio_renderer.h"

#include <cstring>
#include <mutex>

#include "platform/graph/sdl/pcm_volume.h"
#include "platform/graph/sdl/sdl_audio.h"

namespace vtl::graph::sdl {
namespace {

constexpr uint32_t kMinRateHz = 8000;
constexpr uint32_t kMaxRateHz = 48000;
constexpr int kBufferMs = 20;  // one device period
constexpr int kQueueMs = 500;  // beyond this the oldest audio goes

// Rounds up to a power of two between 256 and 8192, used as SDL's buffer size in frames: 8000 Hz ×
// 20 ms = 160 gives 256, and 44100 Hz gives 882, which becomes 1024.
uint16_t nextPowerOfTwo(uint32_t value) {
    uint32_t p = 256;
    while (p < value && p < 8192)
        p <<= 1;
    return uint16_t(p);
}

}  // namespace

AudioRenderer::AudioRenderer()
    : RendererFilter(kDSoundAudioRendererClsid, kDSoundAudioRendererName) {}

AudioRenderer::~AudioRenderer() {
    close();
}

// The static_cast yields the BasicAudio subobject's address, which under multiple inheritance
// differs from the filter's own.
void* AudioRenderer::findInterface(const Guid& iid) {
    if (iid == BasicAudio::kIid) return static_cast<BasicAudio*>(this);
    return RendererFilter::findInterface(iid);
}

Result AudioRenderer::SetVolume(int32_t volume) {
    // The device thread reads volume_ on every callback, so a change is heard from the next device
    // period.
    if (volume > kVolumeFull || volume < kVolumeSilent) return com::E_INVALIDARG;
    volume_ = volume;
    return com::S_OK;
}

Result AudioRenderer::GetVolume(int32_t* volume) {
    if (!volume) return com::E_POINTER;
    *volume = volume_;
    return com::S_OK;
}

Result AudioRenderer::CheckMediaType(const MediaType& type) {
    const WaveFormat* wave = type.audio();
    if (type.majorType != major::kAudio || type.subtype != subtype::kPCM || !wave ||
        wave->formatTag != 1) {
        return E_TYPE_NOT_ACCEPTED;
    }
    // The frame size taken from blockAlign becomes the queue's frameBytes, so it must be one whole
    // frame: 16-bit stereo must give 4, and 8-bit mono must give 1.
    if ((wave->channels != 1 && wave->channels != 2) ||
        (wave->bitsPerSample != 8 && wave->bitsPerSample != 16) ||
        wave->samplesPerSecond < kMinRateHz || wave->samplesPerSecond > kMaxRateHz ||
        wave->blockAlign != wave->channels * wave->bitsPerSample / 8) {
        return E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result AudioRenderer::OnPause(FilterState from) {
    // Pausing from Running only halts the callbacks; the ring keeps its bytes for the next Run.
    if (from == FilterState::Running) {
        if (device_) SDL_PauseAudioDevice(device_, 1);
        return com::S_OK;
    }
    // Only a Stopped to Paused change with a connected pin opens a device, and an open device is
    // kept.
    if (from != FilterState::Stopped || !input()->isConnected() || device_) return com::S_OK;
    const WaveFormat& wave = *input()->mediaType().audio();
    const size_t frameBytes = wave.blockAlign;
    // Example: 44100 Hz 16-bit stereo has 4-byte frames and 176400 bytes per second, so the ring
    // holds 88200 bytes, which is 500 ms.
    const size_t bytesPerSecond = size_t(wave.samplesPerSecond) * frameBytes;
    auto playback = std::make_unique<Playback>(bytesPerSecond * kQueueMs / 1000, frameBytes,
                                               wave.bitsPerSample);
    playback->volume = &volume_;

    SDL_AudioSpec want{};
    want.freq = int(wave.samplesPerSecond);
    want.format = wave.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = uint8_t(wave.channels);
    want.samples = nextPowerOfTwo(wave.samplesPerSecond * kBufferMs / 1000);
    want.callback = &AudioRenderer::fill;
    want.userdata = playback.get();
    SDL_AudioSpec have{};
    std::lock_guard lock(sdlAudioMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // No sound on this machine must not stop the pictures: samples are dropped.
        log().warn("no audio: %s", SDL_GetError());
        return com::S_OK;
    }
    // SDL opens devices paused, so no callback runs before OnRun unpauses this one.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        log().warn("no audio device: %s", SDL_GetError());
        // Undoes the Init above, so the subsystem count stays balanced when no device was opened.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return com::S_OK;
    }
    // playback_ is set only once a device exists, and DoRenderSample treats it as the sign that
    // audio plays.
    playback_ = std::move(playback);
    return com::S_OK;
}

Result AudioRenderer::OnRun(ReferenceTime) {
    if (device_) SDL_PauseAudioDevice(device_, 0);
    return com::S_OK;
}

void AudioRenderer::OnStop() {
    close();
}

void AudioRenderer::close() {
    // Returns at once when nothing is open, so the destructor after OnStop does no second close.
    // playback_ is freed only after SDL_CloseAudioDevice returns, because fill holds a raw pointer
    // to it.
    if (!device_) return;
    {
        std::lock_guard lock(sdlAudioMutex());
        // Waits for the device thread to leave fill(); playback_ is unused after.
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    device_ = 0;
    playback_.reset();
}

// Returns S_OK in every case, so a missing device or an empty sample never ends the stream. A full
// ring loses its oldest bytes instead of blocking the pin thread.
Result AudioRenderer::DoRenderSample(Sample* sample) {
    if (!playback_) return com::S_OK;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const int32_t length = sample->GetActualDataLength();
    if (!data || length <= 0) return com::S_OK;
    if (const size_t dropped = playback_->queue.push(data, size_t(length))) {
        log().debug("device behind: %zu bytes of old audio dropped", dropped);
    }
    return com::S_OK;
}

// SDL needs all `size` bytes written. fill takes whole frames from the queue, scales them and
// writes silence over the rest: 0x80 for unsigned 8-bit and 0 for signed 16-bit. An empty queue
// gives a whole period of silence.
void AudioRenderer::fill(void* opaque, Uint8* stream, int size) {
    auto* playback = static_cast<Playback*>(opaque);
    const size_t got = playback->queue.pull(stream, size_t(size));
    applyGain(stream, got, playback->bitsPerSample, volumeGain(playback->volume->load()));
    std::memset(stream + got, playback->bitsPerSample == 8 ? 0x80 : 0, size_t(size) - got);
}

}  // namespace vtl::graph::sdl
