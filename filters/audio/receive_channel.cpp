/*
 * Runs the receive side of a camera's audio service for the filter's pin threads. Setters change
 * the settings under settingsLock_; a changed address or transport also shuts the live socket down
 * and raises reopen_. receive() then closes the channel and opens a new one through
 * mjpeg::openCameraSocket. It sends the ciphered login until the camera answers and then sends
 * Start. After that it loops on keep-alives and reads until one audio message is ready. TCP reads
 * are joined into messages by framer_, UDP reads take one datagram, and handle() turns each into
 * audio or an ACTRL reply. Notifications go through post(), which drops fillLock_ around the sink
 * call.
 */
#include "filters/audio/receive_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/notification_codes.h"
#include "filters/audio/audio_login.h"
#include "platform/os/clock.h"

namespace vtl::audio {

namespace notify = common::notify;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::S_OK;

namespace {

// Counted from the start of each receive() call, and it covers both the login wait and the wait
// for audio.
constexpr int kLimitMs = 7000;
constexpr int kKeepAliveMs = 1000;
// Upper bound on each poll, so the login is resent and the stop and limit checks run at least this
// often.
constexpr int kReceiveTimeoutMs = 1000;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kCloseWaitMs = 50;
constexpr size_t kMaxHost = 255;

int64_t nowMs() {
    return os::clock().monotonicMs();
}

bool retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

common::DeviceDefaults receiveChannelDefaults() {
    return common::loadDeviceDefaults("OrvRecvAudio", {"192.168.1.100", "root", "qzvb"});
}

ReceiveChannel::ReceiveChannel(ChannelSink& sink)
    : ReceiveChannel(sink, common::CameraCipher::keyFromText(common::cameraCipherKeyText()),
                     receiveChannelDefaults()) {}

ReceiveChannel::ReceiveChannel(ChannelSink& sink, const common::CameraCipher::Key& key,
                               const common::DeviceDefaults& defaults)
    : sink_(sink), cipher_(key) {
    // Cut to the same 255 characters that setAddress accepts; user_ is taken only when storeLogin
    // reports success.
    host_ = defaults.address.substr(0, kMaxHost);
    if (storeLogin(LoginColumn::Receive, store_, defaults.user, defaults.password, cipher_))
        user_ = defaults.user;
}

ReceiveChannel::~ReceiveChannel() {
    close();
}

// ---- settings ------------------------------------------------------------------------

com::Result ReceiveChannel::setAddress(std::string_view host, int port) {
    // An empty host gives E_FAIL and an overlong one E_INVALIDARG, both before any lock is taken.
    if (host.empty()) return E_FAIL;
    if (host.size() > kMaxHost) return E_INVALIDARG;
    {
        std::lock_guard settings(settingsLock_);
        // An unchanged address returns S_OK without a reopen, so applying the same values again
        // keeps the live channel. Ports outside 1..65535 are refused.
        if (host == host_ && port == port_) return S_OK;
        if (port <= 0 || port > 65535) return E_FAIL;
        host_ = host;
        port_ = port;
    }
    // Called after settingsLock_ is released, since requestReopen takes socketLock_ and the two
    // are never held together.
    requestReopen();
    return S_OK;
}

void ReceiveChannel::getAddress(std::string* host, int* port) const {
    std::lock_guard settings(settingsLock_);
    *host = host_;
    *port = port_;
}

com::Result ReceiveChannel::setLogin(std::string_view user, std::string_view password) {
    std::lock_guard settings(settingsLock_);
    // A new login does not reopen the channel; receive() copies user_ and store_ at the next open.
    if (!storeLogin(LoginColumn::Receive, store_, user, password, cipher_)) return E_FAIL;
    user_ = user;
    return S_OK;
}

void ReceiveChannel::getLogin(std::string* user, std::string* password) const {
    std::lock_guard settings(settingsLock_);
    *user = user_;
    *password = loginPasswordText(LoginColumn::Receive, store_, cipher_);
}

com::Result ReceiveChannel::setSocketType(int type) {
    {
        std::lock_guard settings(settingsLock_);
        // The same type is a no-op without a reopen; only 1 (Tcp) and 2 (Udp) are accepted.
        if (type == int(transport_)) return S_OK;
        if (type != int(AudioTransport::Tcp) && type != int(AudioTransport::Udp)) return E_FAIL;
        transport_ = AudioTransport(type);
    }
    requestReopen();
    return S_OK;
}

int ReceiveChannel::getSocketType() const {
    std::lock_guard settings(settingsLock_);
    return int(transport_);
}

com::Result ReceiveChannel::setAudioType(int type, bool streaming) {
    // liveType_ is copied only at open, and the pins' media types are derived from the stored
    // type, so a change is refused during a run.
    if (streaming) return E_FAIL;
    std::lock_guard settings(settingsLock_);
    type_ = AudioType(uint8_t(type));
    return S_OK;
}

int ReceiveChannel::getAudioType() const {
    std::lock_guard settings(settingsLock_);
    return int(type_);
}

com::Result ReceiveChannel::setSamplingVolume(int16_t volume) {
    {
        std::lock_guard settings(settingsLock_);
        // Stored first, then sent only if a channel is open; the send result is ignored, so S_OK
        // comes back even with no socket. The cast wraps negatives: -1 goes out as 65535.
        volume_ = volume;
    }
    send(actrlBlock(ActrlKind::SamplingVolume, uint16_t(volume)));
    return S_OK;
}

int16_t ReceiveChannel::getSamplingVolume() const {
    std::lock_guard settings(settingsLock_);
    return volume_;
}

void ReceiveChannel::setResolver(mjpeg::CameraResolver resolver) {
    std::lock_guard settings(settingsLock_);
    resolver_ = std::move(resolver);
}

// ---- the channel -------------------------------------------------------------------------

bool ReceiveChannel::send(const ActrlBlock& block) {
    // Non-blocking with MSG_NOSIGNAL, so a gone peer gives an error instead of SIGPIPE and a full
    // buffer never blocks while the lock is held. The result is true only if the whole block went
    // out.
    std::lock_guard lock(socketLock_);
    if (!socket_) return false;
    return ::send(socket_.get(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           ssize_t(block.size());
}

void ReceiveChannel::requestReopen() {
    // Raised first: the camera may close its side before the shutdown
    // returns, and that end must read as a reopen, not as a lost channel.
    reopen_ = true;
    {
        // The disconnect is sent best-effort, and the full shutdown makes a poll waiting in
        // receive() return. The fd stays in socket_ for the receiving thread to close.
        std::lock_guard lock(socketLock_);
        if (socket_) {
            const auto block = actrlBlock(ActrlKind::DisconnectReceive);
            ::send(socket_.get(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(socket_.get(), SHUT_RDWR);
        }
    }
    // Also wakes a receive that has no socket to poll, such as one in the login loop after a close
    // or one inside open().
    wake_.set();
}

void ReceiveChannel::close() {
    os::UniqueFd fd;
    {
        std::lock_guard lock(socketLock_);
        if (!socket_) return;
        const auto block = actrlBlock(ActrlKind::DisconnectReceive);
        ::send(socket_.get(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(socket_.get(), SHUT_RD);
        // Moved out under the lock, so concurrent sends see no socket. The shutdown is for reading
        // only, so the queued disconnect can still leave; the fd closes when `fd` goes out of
        // scope after the 50 ms wait.
        fd = std::move(socket_);
    }
    // The camera gets a moment to read the disconnect before the socket goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitMs));
}

// Copies the settings once under settingsLock_, so one channel runs with one consistent set;
// liveTransport_ and liveType_ record what it was opened with. Only a Failed outcome posts
// kAudioSocketError; a stop or a wake just returns false.
bool ReceiveChannel::open(std::stop_token stop, std::unique_lock<std::mutex>& fill) {
    mjpeg::OpenRequest request;
    mjpeg::CameraResolver resolve;
    {
        std::lock_guard settings(settingsLock_);
        request.host = host_;
        request.port = port_;
        request.tcp = transport_ == AudioTransport::Tcp;
        liveTransport_ = transport_;
        liveType_ = type_;
        resolve = resolver_;
    }
    request.wakeFd = wake_.fd();
    // Captured by reference; this holds because openCameraSocket returns before open() does.
    request.stopped = [&stop] { return stop.stop_requested(); };
    request.clearWake = [this] { wake_.clear(); };
    request.connectTimeoutMs = kConnectTimeoutMs;
    os::UniqueFd fd;
    const auto opened = mjpeg::openCameraSocket(request, resolve, &fd);
    if (opened != mjpeg::OpenOutcome::Open) {
        if (opened == mjpeg::OpenOutcome::Failed) post(&fill, notify::kAudioSocketError);
        return false;
    }
    // Drops any partial TCP message left by the previous socket, so it is not joined to the new
    // stream.
    framer_.reset();
    std::lock_guard lock(socketLock_);
    socket_ = std::move(fd);
    return true;
}

void ReceiveChannel::post(std::unique_lock<std::mutex>* fill, int32_t code, intptr_t p1,
                          intptr_t p2) {
    // The fill lock is not held while the sink runs. A null `fill`, as handleForTest passes, just
    // notifies.
    if (fill) fill->unlock();
    sink_.notify(code, p1, p2);
    if (fill) fill->lock();
}

void ReceiveChannel::startRun() {
    // Taking fillLock_ waits out any receive in progress. Clearing reopen_ and the wake event
    // keeps a stale request from forcing an immediate reopen, and first_ makes the next
    // takeFirst() true.
    std::lock_guard fill(fillLock_);
    close();
    reopen_ = false;
    wake_.clear();
    first_ = true;
    lastKeepAliveMs_ = nowMs();
}

void ReceiveChannel::endRun() {
    std::lock_guard fill(fillLock_);
    close();
}

ReceiveChannel::Outcome ReceiveChannel::receive(std::stop_token stop, ReceivedAudio* out) {
    std::unique_lock fill(fillLock_);
    // A stop request sets the wake event, so a poll returns at once instead of after up to 1 s.
    std::stop_callback onStop(stop, [this] { wake_.set(); });
    const int64_t startMs = nowMs();
    for (;;) {
        // Step 1: a channel, logged in.
        if (reopen_.exchange(false)) {
            wake_.clear();
            close();
        }
        if (!socket_) {
            if (stop.stop_requested()) return Outcome::EndOfStream;
            // EndOfStream if the failure came from a stop, otherwise Failed; a notification was
            // posted only for a connect that failed.
            if (!open(stop, fill))
                return stop.stop_requested() ? Outcome::EndOfStream : Outcome::Failed;
            std::string user;
            common::CameraPasswordStore store;
            {
                std::lock_guard settings(settingsLock_);
                user = user_;
                store = store_;
            }
            // Built once from the copied settings and resent on every pass, so each 1 s timeout or
            // each wake sends the login again.
            const ActrlBlock login = cipherLoginBlock(user, store);
            for (;;) {
                send(login);
                if (stop.stop_requested()) return Outcome::EndOfStream;
                // For example, 7001 ms after the call began with no answer gives kAudioServerError
                // and Failed.
                if (nowMs() - startMs > kLimitMs) {
                    post(&fill, notify::kAudioServerError);
                    return Outcome::Failed;
                }
                // After a receive error the channel stays closed and the logins
                // go nowhere until the limit.
                const int fd = socket_ ? socket_.get() : -1;
                // With fd -1 only the wake event and the timeout can end the wait.
                const auto w = mjpeg::waitSocket(fd, POLLIN, wake_.fd(), kReceiveTimeoutMs);
                if (w == mjpeg::SocketWait::Woken) {
                    wake_.clear();
                    continue;
                }
                if (w == mjpeg::SocketWait::TimedOut || fd < 0) continue;
                // MSG_PEEK leaves the answer in the socket, so step 2 reads it and handles it as a
                // reply. An Error wait is mapped to -1 here.
                const ssize_t n =
                    w == mjpeg::SocketWait::Ready
                        ? ::recv(fd, datagram_.data(), datagram_.size(), MSG_PEEK | MSG_DONTWAIT)
                        : -1;
                if (n < 0 && retryable(errno)) continue;
                if (n <= 0) {
                    close();
                    continue;
                }
                break;
            }
            // Sent once, after the camera first answered the login.
            send(actrlBlock(ActrlKind::Start));
        }

        // Step 2: messages.
        for (;;) {
            if (stop.stop_requested()) return Outcome::EndOfStream;
            const int64_t now = nowMs();
            // One keep-alive per 1000 ms, measured from lastKeepAliveMs_, which startRun() sets.
            if (now - lastKeepAliveMs_ >= kKeepAliveMs) {
                send(actrlBlock(ActrlKind::KeepAlive));
                lastKeepAliveMs_ = now;
            }
            if (now - startMs > kLimitMs) {
                // Reopened in step 1, which then reports the silence.
                close();
                break;
            }
            // Wakes for the next keep-alive or just past the limit, whichever is first, kept
            // within 1..1000 ms. Example: now = start+6500 and the last keep-alive at start+6200
            // give min(start+7200, start+7001) - now = 501 ms. The +1 lets the `> kLimitMs` check
            // fire on that wake.
            const int waitMs = int(std::clamp<int64_t>(
                std::min(lastKeepAliveMs_ + kKeepAliveMs, startMs + kLimitMs + 1) - now, 1,
                kReceiveTimeoutMs));
            const int fd = socket_.get();
            const auto w = mjpeg::waitSocket(fd, POLLIN, wake_.fd(), waitMs);
            if (w == mjpeg::SocketWait::Woken) {
                wake_.clear();
                // A wake carrying a reopen goes back to step 1; any other wake, such as a stop,
                // loops to the stop check.
                if (reopen_) break;
                continue;
            }
            if (w == mjpeg::SocketWait::TimedOut) continue;
            if (w == mjpeg::SocketWait::Error) {
                close();
                break;
            }
            // Follows the transport this socket was opened with, not the current setting.
            const bool tcp = liveTransport_ == AudioTransport::Tcp;
            const ssize_t n =
                tcp ? ::recv(fd, framer_.writePointer(), framer_.wanted(), MSG_DONTWAIT)
                    : ::recv(fd, datagram_.data(), datagram_.size(), MSG_DONTWAIT);
            if (n < 0 && retryable(errno)) continue;
            // reopen_ is checked after the read, so data from a socket that is being replaced is
            // dropped.
            if (n < 0 || reopen_) {
                close();
                break;
            }
            // A zero-length read closes and returns Closed, which the pin turns into E_FAIL.
            if (n == 0) {
                close();
                return Outcome::Closed;
            }
            std::span<const uint8_t> message;
            if (tcp) {
                const auto length = framer_.advance(size_t(n));
                // No complete TCP message yet, so the loop keeps reading.
                if (!length) continue;
                message = {framer_.message(), *length};
            } else {
                message = {datagram_.data(), size_t(n)};
            }
            // An Ignored step, such as a reply that is not audio, loops on to the next read.
            const Step step = handle(message, out, &fill);
            if (step == Step::Message) return Outcome::Message;
            if (step == Step::EndOfStream) return Outcome::EndOfStream;
        }
    }
}

ReceiveChannel::Outcome ReceiveChannel::handleForTest(std::span<const uint8_t> message,
                                                      ReceivedAudio* out) {
    // A null fill lock keeps post() away from locks; Ignored comes back as Failed.
    switch (handle(message, out, nullptr)) {
        case Step::Message:
            return Outcome::Message;
        case Step::EndOfStream:
            return Outcome::EndOfStream;
        default:
            return Outcome::Failed;
    }
}

ReceiveChannel::Step ReceiveChannel::handle(std::span<const uint8_t> message, ReceivedAudio* out,
                                            std::unique_lock<std::mutex>* fill) {
    // Audio is tried first; anything else is tried as an ACTRL reply, and anything unparsable is
    // ignored.
    if (const auto audio = parseAudioMessage(message)) {
        size_t length = audio->payload.size();
        // TrueSpeech is decoded in whole blocks; a partial one is no use.
        if (liveType_ == AudioType::TrueSpeech) length -= length % kTrueSpeechBlock;
        if (length == 0) return Step::Ignored;
        std::memcpy(out->payload.data(), audio->payload.data(), length);
        out->length = length;
        out->sequence = audio->header.sequence;
        out->seconds = audio->header.seconds;
        out->microseconds = audio->header.microseconds;
        return Step::Message;
    }
    const auto reply = parseActrlReply(message, ChannelKind::Receive);
    if (!reply) return Step::Ignored;
    switch (reply->kind) {
        // The full and refused replies notify and end the stream. A volume reply updates volume_,
        // so the getter shows the camera's value, notifies with it and keeps reading.
        case kReplyFull:
            post(fill, notify::kAudioMaxConnectFail);
            return Step::EndOfStream;
        case kReplyRefused:
            post(fill, notify::kAudioLoginFail);
            return Step::EndOfStream;
        case kReplyVolume: {
            {
                std::lock_guard settings(settingsLock_);
                volume_ = reply->volume;
            }
            post(fill, notify::kAudioVolume, reply->volume);
            return Step::Ignored;
        }
        default:
            return Step::Ignored;
    }
}

}  // namespace vtl::audio
