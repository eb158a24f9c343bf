#pragma once
// One connection to a motion-JPEG camera: its settings, the login, the
// commands, the camera's control table and the latest received frame. The
// owner runs receiveLoop() on a thread of its own and stops it by raising its
// stop flag and calling wake(); every other operation may come from any
// thread. The session starts no thread.
//
// Threads and locks:
// - stateLock_ guards the settings, the names, the control table and the
//   pending set-value items. Never held while sending or while notifying.
// - sendLock_ guards socket_ for every send and for closing, so a command
//   never goes to a closed or reused descriptor. Taken after stateLock_ when
//   both are needed.
// - Only the receive loop (or, while no loop runs, the caller under
//   stateLock_) connects and closes. Other threads ask for a new connection
//   through reconnect_ and the wake event.
// - The latest frame has two locks of its own (preview, then capture).
// Notifications go to the sink from the receive loop's thread, with no lock
// held.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/camera_password.h"
#include "filters/mjpeg/camera_socket.h"
#include "filters/mjpeg/camera_wire.h"
#include "platform/com/result.h"
#include "platform/os/log.h"
#include "platform/os/unique_fd.h"
#include "platform/os/wake_event.h"

namespace vtl::mjpeg {

enum class CameraTransport : int { Tcp = 1, Udp = 2 };

class CameraSessionSink {
  public:
    virtual ~CameraSessionSink() = default;
    // A notification (code, parameters) from the receive loop's thread.
    virtual void notify(int32_t code, intptr_t p1, intptr_t p2) = 0;
    // Frames the preview output delivered in the last full second; the UDP
    // rate request follows it so that a slow consumer slows the camera.
    virtual int deliveredFramesLastSecond() = 0;
    // The picture shown for a camera without video signal, by resolution
    // code 0 to 2 (code 3 keeps the previous picture); empty for none.
    virtual std::span<const uint8_t> noSignalPicture(int resolutionCode) = 0;
};

// Tells the readers of the latest frame that a new one is there: a
// generation counter with its own lock, raised after the frame locks are
// released, so readers block instead of polling.
class FrameSignal {
  public:
    void publish();
    // Waits until the generation differs from `seen`, a stop is requested or
    // `maxWaitMs` passed; returns the generation then.
    uint64_t waitNewer(uint64_t seen, std::stop_token stop, int64_t maxWaitMs);
    uint64_t generation() const;

  private:
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    uint64_t generation_ = 0;  // guarded by lock_
};

// A frame's key: header seconds × 1000 + microseconds ÷ 1000; 0 is no frame.
constexpr uint64_t frameKey(uint32_t seconds, uint32_t microseconds) {
    return uint64_t{seconds} * 1000 + microseconds / 1000;
}

// The newest frame, read by the source pipeline under one of the two locks.
struct LatestFrame {
    std::mutex previewLock;
    std::mutex captureLock;
    // Written only by the receive loop (and cleared by the owner while no
    // loop runs) under both locks (preview first).
    std::vector<uint8_t> data = std::vector<uint8_t>(kMessageBufferSize);
    size_t length = 0;
    std::array<uint8_t, kMediaHeaderSize> header{};
    uint64_t sequence = 0;  // one more for every frame stored
    // The key of the stored frame, read without a lock before taking one: a
    // frame replaced in between is delivered as the newer frame.
    std::atomic<uint64_t> key{0};
    FrameSignal signal;

    // Forgets the frame (key 0, nothing stored).
    void clear();
};

struct CameraAddress {
    std::string host;
    int port = kDefaultPort;
    int channel = 1;
};

struct ControlSummary {
    uint16_t id = 0;
    uint16_t attributes = 0;
    int infoItems = 0;
    int valueItems = 0;
};

struct ControlItem {
    uint8_t kind = 0xFF;
    uint8_t length = 0;
    uint32_t number = 0;  // number kinds, zero-extended
    std::string text;     // kind 0, without its terminator
};

class CameraSession {
  public:
    // The cipher key comes from the settings file.
    explicit CameraSession(CameraSessionSink& sink);
    CameraSession(CameraSessionSink& sink, const common::CameraCipher::Key& key);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    com::Result setAddress(std::string_view host, int port, int channel);
    CameraAddress getAddress() const;
    com::Result setLogin(std::string_view user, std::string_view password);
    com::Result getLogin(std::string* user, std::string* password) const;
    com::Result setTransport(int transport);
    int getTransport() const;
    com::Result setFrameRate(int rate);
    int getFrameRate() const;
    com::Result setQuality(int quality);
    int getQuality() const { return quality_.load(); }
    com::Result setPictureSize(int width, int height);
    com::Result getPictureSize(int* height, int* width) const;
    com::Result cameraControl(uint16_t code, uint16_t value);
    com::Result setDigitalOutput(bool on);

    int getControlCount() const;
    com::Result getControlByIndex(int index, ControlSummary* out) const;
    com::Result requestControlInfo(uint16_t id);
    com::Result requestControlValue(uint16_t id);
    com::Result getControlInfoItem(uint16_t id, int item, ControlItem* out) const;
    com::Result getControlValueItem(uint16_t id, int item, ControlItem* out) const;
    com::Result setControlValue(uint16_t id, uint8_t kind, uint8_t length, uint32_t number,
                                const char* text, bool last);

    std::string storedLocationName() const;
    std::string storedCameraName() const;

    // Closes the connection (the next receive cycle connects anew). Fails
    // when none is open.
    com::Result close();
    bool connected() const { return connected_.load(); }

    // Runs until `stop` is raised (then wake() must be called), a connection
    // fails, the picture size changes, or a UDP receive fails.
    void receiveLoop(const std::atomic<bool>& stop);
    void wake() { wake_.set(); }
    // Before the first connection: name lookups go through `resolver`.
    void setResolver(CameraResolver resolver) { resolver_ = std::move(resolver); }

    LatestFrame& latestFrame() { return frame_; }

    // For the message handlers alone (fuzzing and unit tests): handle one
    // complete message as if it had arrived. False when the loop must end.
    bool handleMessageForTest(std::span<const uint8_t> message) { return handleMessage(message); }

  private:
    struct Record {
        uint8_t count = 0;
        std::array<PropItem, kMaxItems> items;
    };
    struct Control {
        uint16_t id = 0;
        uint16_t attributes = 0;
        Record info;
        Record value;
    };
    enum class ReadOutcome { Message, Gone, Interrupted, Fatal };

    // Sending (any thread).
    bool send(const uint8_t* data, size_t size);
    bool sendBlock(const CommandBlock& block) { return send(block.data(), block.size()); }
    bool sendRequest(CtrlKind kind, uint16_t id);
    uint16_t wireChannel() const;

    // The receive loop.
    bool connect(const std::atomic<bool>& stop);
    void closeSocket();
    void requestClose();
    ReadOutcome readMessage(const std::atomic<bool>& stop, std::span<const uint8_t>* message);
    void sendKeepAlive(int64_t nowMs);
    bool handleMessage(std::span<const uint8_t> message);
    bool handleJpeg(std::span<const uint8_t> message);
    void handleCtrl(std::span<const uint8_t> message);
    void handleProp(std::span<const uint8_t> message);
    void post(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0) { sink_.notify(code, p1, p2); }
    void pause(int ms);
    com::Result getItem(uint16_t id, int item, ControlItem* out, bool info) const;

    CameraSessionSink& sink_;
    const common::CameraCipher cipher_;
    os::Log log_{"OrvMJPGBMP"};
    os::WakeEvent wake_;
    CameraResolver resolver_ = systemResolver();

    mutable std::mutex stateLock_;
    // Guarded by stateLock_.
    std::string host_;
    int port_ = kDefaultPort;
    int channel_ = 1;
    CameraTransport transport_ = CameraTransport::Udp;
    std::string user_ = "guest";
    common::CameraPasswordStore store_;
    int frameRate_ = 30;
    int resolutionCode_ = 1;
    int width_ = 320;
    int height_ = 240;
    std::array<char, kNameSize + 1> location_{};
    std::array<char, kNameSize + 1> cameraName_{};
    std::vector<Control> controls_;
    SetValueBuilder pending_;
    bool loopRunning_ = false;

    mutable std::mutex sendLock_;
    // Guarded by sendLock_ (the receive loop reads it without the lock: only
    // it replaces the descriptor while it runs).
    os::UniqueFd socket_;

    std::atomic<bool> connected_{false};
    std::atomic<bool> reconnect_{false};
    std::atomic<uint32_t> requestSequence_{0};
    std::atomic<int> quality_{-1};

    // The receive loop's own.
    CameraTransport liveTransport_ = CameraTransport::Udp;
    StreamFramer framer_;
    Reassembly reassembly_;
    std::vector<uint8_t> datagram_ = std::vector<uint8_t>(kMaxDatagram);
    int64_t lastDataMs_ = 0;
    int64_t lastKeepAliveMs_ = 0;
    bool firstKeepAlive_ = true;
    bool silencePosted_ = false;
    // No message is read before this time: frames come at most one a pause.
    int64_t readNotBeforeMs_ = 0;
    uint8_t lastEvents_ = 0;
    uint8_t brightness_ = 0xFF;
    uint8_t sharpness_ = 0xFF;
    uint8_t zoom_ = 0xFF;

    LatestFrame frame_;
};

}  // namespace vtl::mjpeg
