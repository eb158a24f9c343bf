#pragma once
// The send channel of a camera's audio service, as the send filter runs it:
// its settings, opening and the kind-1 login, the ring of TrueSpeech bytes,
// the 29 ms timer that sends one block a tick, keep-alives, replies and
// notifications. The filter calls start() when it runs, sample() for each
// incoming sample and end() when it stops.
//
// Threads and locks:
// - streamLock_ (the filter lock) serialises start, samples, ticks and the
//   end of a run. end() stops the timer before it takes the lock, so it
//   never waits for a tick that waits for it.
// - the ring has its own lock (audio_ring.h).
// - settingsLock_ (the interface lock) guards the settings.
// - socketLock_ guards socket_; sends and non-blocking reads take a
//   reference to the socket under it and use it outside, so an interface
//   call that closes the channel never waits for a login.
// Lock order: streamLock_, then settingsLock_ or socketLock_ (never both).
// Notifications are posted with no lock held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "common/camera_password.h"
#include "common/device_defaults.h"
#include "filters/audio/audio_ring.h"
#include "filters/audio/audio_wire.h"
#include "filters/audio/channel_sink.h"
#include "filters/audio/periodic_timer.h"
#include "filters/mjpeg/camera_socket.h"
#include "platform/com/result.h"
#include "platform/os/unique_fd.h"

namespace vtl::audio {

// The factory address and account, kept as settings ("Vantrel.ini",
// section "OrvSendAudio"); `qzvb` is the enciphered factory password.
common::DeviceDefaults sendChannelDefaults();

struct SendTimings {
    int tickMs = 29;
    int keepAliveMs = 1000;
    int silentLimitMs = 10000;
    int loginReplyMs = 3000;
};

class SendChannel {
  public:
    SendChannel(ChannelSink& sink, const common::CameraCipher::Key& key,
                const common::DeviceDefaults& defaults, SendTimings timings = {});
    // Key and defaults from the settings file.
    explicit SendChannel(ChannelSink& sink);
    ~SendChannel();
    SendChannel(const SendChannel&) = delete;
    SendChannel& operator=(const SendChannel&) = delete;

    // Both given and different from the current ones: closes an open channel
    // and stores them for the next run. Always succeeds.
    com::Result setAddress(std::string_view host, int port);
    void getAddress(std::string* host, int* port) const;
    com::Result setLogin(std::string_view user, std::string_view password);
    void getLogin(std::string* user, std::string* password) const;
    void startSending() { sending_ = true; }
    void stopSending() { sending_ = false; }
    bool sending() const { return sending_; }
    // With a channel open: sends kind 7 (kind 5); E_FAIL when that send
    // fails. Without a channel nothing is sent.
    com::Result setServerVolume(int16_t volume);
    com::Result requestStatus();
    // Before a run: name lookups go through `resolver`.
    void setResolver(mjpeg::CameraResolver resolver);

    // Opens the channel, logs in and starts the timer. False when the run
    // does not stream (the notification and the stream error were posted).
    bool start();
    // Stops the timer, sends the disconnect and closes the channel.
    void end();

    enum class SampleOutcome { Accepted, NotStreaming };
    // One incoming sample. NotStreaming: the run does not stream (never
    // logged in, or the camera went silent; the notifications were posted
    // once), and the sample is not taken.
    SampleOutcome sample(std::span<const uint8_t> bytes);

    bool streaming() const { return streaming_; }
    // Blocks sent this run (with sending on), for benchmarks and tests.
    uint32_t sequence() const { return sequenceCount_; }

  private:
    // Notifications of one step, posted once its locks are released.
    struct Notes {
        struct Note {
            int32_t code;
            intptr_t p1;
            intptr_t p2;
        };
        Note items[4];
        int count = 0;
        void add(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0) {
            if (count < 4) items[count++] = {code, p1, p2};
        }
    };
    enum class Login { Accepted, Failed };

    void tick();
    void post(const Notes& notes);
    // Under streamLock_.
    Login logIn(Notes& notes);
    void keepAlive(int64_t nowMs);
    void pollReply(int64_t nowMs, Notes& notes);
    void lose(Notes& notes);

    std::shared_ptr<os::UniqueFd> socket() const;
    bool send(std::span<const uint8_t> bytes);
    void close();

    ChannelSink& sink_;
    const common::CameraCipher cipher_;
    const SendTimings timings_;
    AudioRing ring_;  // own lock
    PeriodicTimer timer_;
    std::atomic<bool> sending_{true};
    std::atomic<bool> streaming_{false};
    std::atomic<uint32_t> sequenceCount_{0};

    mutable std::mutex settingsLock_;
    // Guarded by settingsLock_.
    std::string host_;
    int port_ = kMicrophonePort;
    std::string user_;
    common::CameraPasswordStore store_;
    mjpeg::CameraResolver resolver_ = mjpeg::systemResolver();

    std::mutex streamLock_;
    // Guarded by streamLock_.
    uint32_t sequence_ = 0;
    int64_t lastKeepAliveMs_ = 0;
    int64_t lastAcknowledgeMs_ = 0;
    bool lostPosted_ = false;

    mutable std::mutex socketLock_;
    std::shared_ptr<os::UniqueFd> socket_;  // guarded by socketLock_
};

}  // namespace vtl::audio
