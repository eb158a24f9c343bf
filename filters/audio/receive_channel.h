#pragma once
// The receive channel of a camera's audio service, as the receive filter
// runs it: its settings, opening and logging in, keep-alives, replies and
// notifications, and one audio message a call. Starts no thread: the
// filter's pin threads call receive().
//
// Threads and locks:
// - settingsLock_ guards the settings; getters never wait for a receive.
// - fillLock_ is held by a receive for its whole call (up to 7 s), so only
//   one pin thread at a time works the channel. It is released around every
//   notification.
// - socketLock_ guards socket_ for every send, for shutting it down and for
//   closing. Only the receiving thread opens and closes (the receiving
//   thread reads socket_ without the lock). Setters that close the channel
//   send the disconnect, shut the socket down and raise reopen_, so a
//   waiting receive wakes at once and opens the channel anew.
// Lock order: fillLock_, then settingsLock_ or socketLock_ (never both).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/camera_password.h"
#include "common/device_defaults.h"
#include "filters/audio/audio_wire.h"
#include "filters/audio/channel_sink.h"
#include "filters/mjpeg/camera_socket.h"
#include "platform/com/result.h"
#include "platform/os/unique_fd.h"
#include "platform/os/wake_event.h"

namespace vtl::audio {

enum class AudioTransport : int { Tcp = 1, Udp = 2 };
enum class AudioType : int { TrueSpeech = 1, G723 = 2 };

// The payload of one audio message as the pins use it.
struct ReceivedAudio {
    std::array<uint8_t, kMaxAudioPayload> payload{};
    size_t length = 0;
    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
};

// The factory address and account, kept as settings ("Vantrel.ini",
// section "OrvRecvAudio"); `qzvb` is the enciphered factory password.
common::DeviceDefaults receiveChannelDefaults();

class ReceiveChannel {
  public:
    ReceiveChannel(ChannelSink& sink, const common::CameraCipher::Key& key,
                   const common::DeviceDefaults& defaults);
    // Key and defaults from the settings file.
    explicit ReceiveChannel(ChannelSink& sink);
    ~ReceiveChannel();
    ReceiveChannel(const ReceiveChannel&) = delete;
    ReceiveChannel& operator=(const ReceiveChannel&) = delete;

    com::Result setAddress(std::string_view host, int port);
    void getAddress(std::string* host, int* port) const;
    com::Result setLogin(std::string_view user, std::string_view password);
    void getLogin(std::string* user, std::string* password) const;
    com::Result setSocketType(int type);
    int getSocketType() const;
    // Refused (E_FAIL) while `streaming`.
    com::Result setAudioType(int type, bool streaming);
    int getAudioType() const;
    com::Result setSamplingVolume(int16_t volume);
    int16_t getSamplingVolume() const;
    // Before a run: name lookups go through `resolver`.
    void setResolver(mjpeg::CameraResolver resolver);

    // The start of a run: a new channel at the first receive, the next
    // message the first of the run, the keep-alive clock from now.
    void startRun();
    // The end of a run: closes the channel.
    void endRun();

    enum class Outcome { Message, EndOfStream, Failed, Closed };
    // One audio message (TrueSpeech payloads cut to whole blocks). Ends with
    // EndOfStream when `stop` fires or the camera refuses; Failed after a
    // notification (the channel could not be opened, 7 s without audio);
    // Closed when the camera closed the channel (the pin's failed fill
    // reports it as the stream error 0x80004005).
    Outcome receive(std::stop_token stop, ReceivedAudio* out);
    // The first message of the run was handed out (once a run).
    bool takeFirst() { return first_.exchange(false); }

    // For fuzzing: one message as if it had arrived (the socket is absent,
    // so nothing is sent).
    Outcome handleForTest(std::span<const uint8_t> message, ReceivedAudio* out);

  private:
    enum class Step { Message, Ignored, EndOfStream };

    bool open(std::stop_token stop, std::unique_lock<std::mutex>& fill);
    void close();
    void requestReopen();
    bool send(const ActrlBlock& block);
    Step handle(std::span<const uint8_t> message, ReceivedAudio* out,
                std::unique_lock<std::mutex>* fill);
    void post(std::unique_lock<std::mutex>* fill, int32_t code, intptr_t p1 = 0, intptr_t p2 = 0);

    ChannelSink& sink_;
    const common::CameraCipher cipher_;
    os::WakeEvent wake_;

    mutable std::mutex settingsLock_;
    // Guarded by settingsLock_.
    std::string host_;
    int port_ = kMicrophonePort;
    AudioTransport transport_ = AudioTransport::Udp;
    std::string user_;
    common::CameraPasswordStore store_;
    AudioType type_ = AudioType::TrueSpeech;
    int16_t volume_ = 0;
    mjpeg::CameraResolver resolver_ = mjpeg::systemResolver();

    std::mutex fillLock_;
    // Guarded by fillLock_.
    AudioTransport liveTransport_ = AudioTransport::Udp;
    AudioType liveType_ = AudioType::TrueSpeech;
    AudioStreamFramer framer_;
    std::array<uint8_t, kMaxAudioDatagram> datagram_{};
    int64_t lastKeepAliveMs_ = 0;

    mutable std::mutex socketLock_;
    // Guarded by socketLock_ (read without it by the receiving thread).
    os::UniqueFd socket_;

    std::atomic<bool> reopen_{false};
    std::atomic<bool> first_{true};
};

}  // namespace vtl::audio
