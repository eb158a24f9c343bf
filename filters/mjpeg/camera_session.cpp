/*
 * Runs one connection to a network camera that streams JPEG frames. The setters store host, login,
 * transport and picture settings under stateLock_, then either send a command block on the open
 * socket or ask the receive loop to reconnect. receiveLoop runs on its own thread: it connects,
 * reads whole messages through a TCP framer or a UDP reassembler, sends a frame-rate keep-alive
 * every second, and passes JPEG, CTRL and PROP messages to their handlers. handleJpeg copies the
 * newest picture into frame_ and publishes a generation number that readers wait on. sendLock_
 * guards the socket for every writer.
 */
#include "filters/mjpeg/camera_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "common/notification_codes.h"
#include "platform/os/clock.h"

namespace vtl::mjpeg {

namespace notify = common::notify;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

// The notify happens after the lock is released, so woken waiters do not at once block on lock_.
void FrameSignal::publish() {
    {
        std::lock_guard lock(lock_);
        ++generation_;
    }
    changed_.notify_all();
}

// Returns once the generation differs from `seen`, when stop is requested, or after maxWaitMs,
// with a negative wait treated as zero. It returns the current generation in every case, so the
// caller compares it with `seen` to tell which happened. For example, seen 5 followed by one
// publish returns 6.
uint64_t FrameSignal::waitNewer(uint64_t seen, std::stop_token stop, int64_t maxWaitMs) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, stop, std::chrono::milliseconds(std::max<int64_t>(0, maxWaitMs)),
                      [&] { return generation_ != seen; });
    return generation_;
}

uint64_t FrameSignal::generation() const {
    std::lock_guard lock(lock_);
    return generation_;
}

// Both frame locks are taken together, so the order can't deadlock against handleJpeg. Publishing
// lets waiters see that the picture is now empty.
void LatestFrame::clear() {
    {
        std::scoped_lock both(previewLock, captureLock);
        length = 0;
        header = {};
        key.store(0);
    }
    signal.publish();
}

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kReceiveBuffer = 20480;
constexpr int kLoginWaitMs = 2000;
constexpr int kLoginResends = 3;
constexpr int kKeepAliveMs = 1000;
// At kSilenceMs a TCP camera is only reported as silent. At kWatchdogMs, on either transport, the
// socket is closed and the loop connects again.
constexpr int kSilenceMs = 7000;    // TCP: the camera is reported as not answering
constexpr int kWatchdogMs = 10000;  // the connection is closed and made anew
constexpr int kSendWaitMs = 1000;
constexpr int kFramePauseMs = 20;
constexpr uint16_t kFormBDefaultHeader = 605;

int64_t nowMs() {
    return os::clock().monotonicMs();
}

using Wait = SocketWait;
constexpr auto waitFor = waitSocket;

// Compares up to the first null, so the name buffer, one byte longer than kNameSize, has to hold a
// terminated string.
bool isNone(const std::array<char, kNameSize + 1>& name) {
    return std::strcmp(name.data(), "none") == 0;
}

}  // namespace

CameraSession::CameraSession(CameraSessionSink& sink)
    : CameraSession(sink, common::CameraCipher::keyFromText(common::cameraCipherKeyText())) {}

CameraSession::CameraSession(CameraSessionSink& sink, const common::CameraCipher::Key& key)
    : sink_(sink), cipher_(key) {
    // The stored names read "none" until the camera reports a name.
    std::memcpy(location_.data(), "none", 4);
    std::memcpy(cameraName_.data(), "none", 4);
}

// closeSocket reads channel_, so it runs here with stateLock_ held, as it does everywhere else.
CameraSession::~CameraSession() {
    std::lock_guard state(stateLock_);
    closeSocket();
}

// ---- settings ----------------------------------------------------------------------

com::Result CameraSession::setAddress(std::string_view host, int port, int channel) {
    // A non-empty host needs a port. A new host or port stores all three values and reconnects.
    // The same address with the same channel changes nothing. With an empty host, only a channel
    // change with port 0 is allowed. For example, on channel 1, setAddress("", 0, 2) sends a
    // switch from 1 to 2 and then selects 2.
    int oldChannel = 0;
    bool moved = false;
    {
        std::lock_guard state(stateLock_);
        if (!host.empty()) {
            if (port == 0) return E_FAIL;
            if (host != host_ || port != port_) {
                host_ = host;
                port_ = port;
                channel_ = channel;
                moved = true;
            } else if (channel == channel_) {
                return S_OK;
            }
        } else if (port != 0 || channel == channel_) {
            return E_FAIL;
        }
        if (!moved) {
            oldChannel = channel_;
            channel_ = channel;
        }
    }
    // requestClose takes stateLock_ itself, so it is called only after the block above has
    // released it.
    if (moved) {
        requestClose();
        return S_OK;
    }
    // Only the channel changed: the camera switches on the open connection.
    sendBlock(switchChannelBlock(uint16_t(oldChannel), uint16_t(channel)));
    sendBlock(selectChannelBlock(uint16_t(channel), uint16_t(channel)));
    return S_OK;
}

CameraAddress CameraSession::getAddress() const {
    std::lock_guard state(stateLock_);
    return {host_, port_, channel_};
}

// If applyCameraLogin refuses, user_ and the stored password stay as they were. When connected,
// the connection is made again so the camera sees the new login.
com::Result CameraSession::setLogin(std::string_view user, std::string_view password) {
    {
        std::lock_guard state(stateLock_);
        if (!common::applyCameraLogin(store_, user, password, cipher_)) return E_FAIL;
        user_ = user;
    }
    if (connected_) requestClose();
    return S_OK;
}

com::Result CameraSession::getLogin(std::string* user, std::string* password) const {
    if (!user || !password) return E_POINTER;
    std::lock_guard state(stateLock_);
    *user = user_;
    *password = store_.isGuest() ? "guest" : store_.hexForm(cipher_);
    return S_OK;
}

// Only the Tcp and Udp values are accepted. A change forces a reconnect because connect copies
// transport_ into liveTransport_ only when it opens a connection.
com::Result CameraSession::setTransport(int transport) {
    if (transport != int(CameraTransport::Tcp) && transport != int(CameraTransport::Udp))
        return E_FAIL;
    {
        std::lock_guard state(stateLock_);
        if (transport_ == CameraTransport(transport)) return S_OK;
        transport_ = CameraTransport(transport);
    }
    requestClose();
    return S_OK;
}

int CameraSession::getTransport() const {
    std::lock_guard state(stateLock_);
    return int(transport_);
}

// The rate is stored as well as sent, because every keep-alive sends frameRate_ again, or less
// over UDP.
com::Result CameraSession::setFrameRate(int rate) {
    if (rate < 1 || rate > 120) return E_INVALIDARG;
    uint16_t channel;
    {
        std::lock_guard state(stateLock_);
        frameRate_ = rate;
        channel = uint16_t(channel_);
    }
    sendBlock(frameRateBlock(channel, uint8_t(rate)));
    return S_OK;
}

int CameraSession::getFrameRate() const {
    std::lock_guard state(stateLock_);
    return frameRate_;
}

// Quality is neither checked nor stored here; quality_ follows the value the camera reports in its
// frame headers.
com::Result CameraSession::setQuality(int quality) {
    sendBlock(qualityBlock(wireChannel(), uint16_t(quality)));
    return S_OK;
}

// A size with the current width counts as unchanged. While disconnected, the size and its code are
// stored at once, ready for the next connection.
com::Result CameraSession::setPictureSize(int width, int height) {
    const int code = resolutionCodeOf(width, height);
    if (code < 0) return E_FAIL;
    uint16_t channel;
    {
        std::lock_guard state(stateLock_);
        if (width == width_) return S_OK;
        channel = uint16_t(channel_);
        if (!connected_) {
            width_ = width;
            height_ = height;
            resolutionCode_ = code;
            return S_OK;
        }
    }
    // The stored size follows the camera's next frame header.
    sendBlock(pictureSizeBlock(channel, code));
    return S_OK;
}

com::Result CameraSession::getPictureSize(int* height, int* width) const {
    if (!height || !width) return E_POINTER;
    std::lock_guard state(stateLock_);
    *height = height_;
    *width = width_;
    return S_OK;
}

com::Result CameraSession::cameraControl(uint16_t code, uint16_t value) {
    sendBlock(cameraControlBlock(wireChannel(), code, value));
    return S_OK;
}

com::Result CameraSession::setDigitalOutput(bool on) {
    sendBlock(digitalOutputBlock(wireChannel(), on));
    return S_OK;
}

std::string CameraSession::storedLocationName() const {
    std::lock_guard state(stateLock_);
    return location_.data();
}

std::string CameraSession::storedCameraName() const {
    std::lock_guard state(stateLock_);
    return cameraName_.data();
}

// ---- control table ------------------------------------------------------------------

int CameraSession::getControlCount() const {
    std::lock_guard state(stateLock_);
    return int(controls_.size());
}

com::Result CameraSession::getControlByIndex(int index, ControlSummary* out) const {
    if (!out) return E_POINTER;
    std::lock_guard state(stateLock_);
    if (index < 0 || size_t(index) >= controls_.size()) return E_INVALIDARG;
    const Control& c = controls_[size_t(index)];
    *out = {c.id, c.attributes, c.info.count, c.value.count};
    return S_OK;
}

com::Result CameraSession::requestControlInfo(uint16_t id) {
    return sendRequest(CtrlKind::Info, id) ? S_OK : E_FAIL;
}

com::Result CameraSession::requestControlValue(uint16_t id) {
    return sendRequest(CtrlKind::Value, id) ? S_OK : E_FAIL;
}

com::Result CameraSession::getControlInfoItem(uint16_t id, int item, ControlItem* out) const {
    return getItem(id, item, out, true);
}

com::Result CameraSession::getControlValueItem(uint16_t id, int item, ControlItem* out) const {
    return getItem(id, item, out, false);
}

// Kind 0 items are text, copied up to the first null inside the value. Other kinds are read as a
// little-endian number from the first min(length, 4) bytes. For example, length 2 with bytes 0x34
// 0x12 gives 0x1234.
com::Result CameraSession::getItem(uint16_t id, int item, ControlItem* out, bool info) const {
    if (!out) return E_POINTER;
    std::lock_guard state(stateLock_);
    auto it = std::find_if(controls_.begin(), controls_.end(),
                           [&](const Control& c) { return c.id == id; });
    if (it == controls_.end()) return E_FAIL;
    const Record& record = info ? it->info : it->value;
    if (item < 0 || item >= record.count) return E_INVALIDARG;
    const PropItem& p = record.items[size_t(item)];
    out->kind = p.kind;
    out->length = p.length;
    out->number = 0;
    out->text.clear();
    if (p.kind == 0) {
        const char* text = reinterpret_cast<const char*>(p.value.data());
        out->text.assign(text, strnlen(text, p.value.size()));
    } else {
        for (size_t i = 0; i < std::min<size_t>(p.length, 4); ++i)
            out->number |= uint32_t(p.value[i]) << (8 * i);
    }
    return S_OK;
}

// Items for one id build up in pending_. A call with a different id first discards whatever was
// pending. The call with `last` set builds the request with a new sequence number and sends it
// after stateLock_ is released.
com::Result CameraSession::setControlValue(uint16_t id, uint8_t kind, uint8_t length,
                                           uint32_t number, const char* text, bool last) {
    std::vector<uint8_t> request;
    {
        std::lock_guard state(stateLock_);
        if (kind == 0 && !text) return E_POINTER;
        // Work on a copy so that a refused item leaves the pending ones alone.
        SetValueBuilder next = pending_;
        if (id != next.id()) next.clear(id);
        const bool appended =
            kind == 0 ? next.appendText(kind, text) : next.appendNumber(kind, length, number);
        if (!appended) return E_INVALIDARG;
        pending_ = next;
        if (last) {
            request = pending_.request(++requestSequence_, uint8_t(channel_));
            pending_.clear(id);
        }
    }
    if (!request.empty()) send(request.data(), request.size());
    return S_OK;
}

// ---- sending ---------------------------------------------------------------------------

uint16_t CameraSession::wireChannel() const {
    std::lock_guard state(stateLock_);
    return uint16_t(channel_);
}

// Returns false when there is no socket or the send does not finish in time.
bool CameraSession::sendRequest(CtrlKind kind, uint16_t id) {
    const auto request = ctrlRequest(++requestSequence_, kind, uint8_t(wireChannel()), id);
    return send(request.data(), request.size());
}

// Holding sendLock_ keeps requests from interleaving on the wire and keeps socket_ from being
// closed mid-send. EINTR retries. EAGAIN waits for writability, with 1 s in all counted from the
// start. A zero return, any other error, or the deadline passing returns false.
bool CameraSession::send(const uint8_t* data, size_t size) {
    std::lock_guard lock(sendLock_);
    if (!socket_) return false;
    size_t sent = 0;
    const int64_t deadline = nowMs() + kSendWaitMs;
    while (sent < size) {
        const ssize_t n = ::send(socket_.get(), data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{socket_.get(), POLLOUT, 0};
            const int64_t left = deadline - nowMs();
            if (left > 0 && ::poll(&p, 1, int(left)) > 0) continue;
        }
        return false;
    }
    return true;
}

// ---- connection ---------------------------------------------------------------------------

void CameraSession::requestClose() {
    // While the loop runs, only the loop thread closes the socket: this just sets the flag and
    // wakes it, and the loop reconnects. Otherwise the socket is closed here.
    std::lock_guard state(stateLock_);
    if (loopRunning_) {
        reconnect_ = true;
        wake_.set();
    } else {
        reconnect_ = false;
        closeSocket();
    }
}

// Unlike requestClose, this reports E_FAIL when there is no connection.
com::Result CameraSession::close() {
    std::lock_guard state(stateLock_);
    if (!connected_) return E_FAIL;
    if (loopRunning_) {
        reconnect_ = true;
        wake_.set();
    } else {
        closeSocket();
    }
    return S_OK;
}

// The disconnect is sent without blocking. Moving the descriptor out under sendLock_ makes every
// later send find no socket.
void CameraSession::closeSocket() {
    os::UniqueFd fd;
    {
        std::lock_guard lock(sendLock_);
        if (!socket_) return;
        const auto block = disconnectBlock(uint16_t(channel_));
        ::send(socket_.get(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        fd = std::move(socket_);
        connected_ = false;
    }
    // The camera gets a moment to read the disconnect before the socket goes.
    const int flags = fcntl(fd.get(), F_GETFL);
    fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // In blocking mode with SO_LINGER on, the close in fd.reset() waits up to 3 s for queued data.
    // Callers hold stateLock_, so setters wait at least the 100 ms of sleeps.
    const linger lingerOn{1, 3};
    setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &lingerOn, sizeof lingerOn);
    ::shutdown(fd.get(), SHUT_RD);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fd.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Settings are copied under stateLock_ once, so a setter running at the same time can't mix old
// and new values within one connection. An empty host ends the loop with a failure notification. A
// stop during opening returns without any notification.
bool CameraSession::connect(const std::atomic<bool>& stop) {
    std::string host, user;
    int port;
    uint16_t channel;
    std::array<uint8_t, 32> password;
    {
        std::lock_guard state(stateLock_);
        host = host_;
        port = port_;
        user = user_;
        channel = uint16_t(channel_);
        liveTransport_ = transport_;
        std::memcpy(password.data(), store_.bytes().data(), password.size());
    }
    if (host.empty()) {
        post(notify::kStreamStopped, notify::kFailResult);
        return false;
    }
    // A new connection starts without a picture. The key goes with it, or a
    // pin would take the emptied slot for a new frame.
    frame_.clear();
    auto failBeforeLogin = [&] {
        post(notify::kCameraSocketError);
        post(notify::kStreamStopped, notify::kFailResult);
        return false;
    };
    const bool tcp = liveTransport_ == CameraTransport::Tcp;
    OpenRequest request;
    request.host = host;
    request.port = port;
    request.tcp = tcp;
    request.wakeFd = wake_.fd();
    request.stopped = [&stop] { return stop.load(); };
    request.clearWake = [this] { wake_.clear(); };
    request.connectTimeoutMs = kConnectTimeoutMs;
    os::UniqueFd fd;
    const OpenOutcome opened = openCameraSocket(request, resolver_, &fd);
    if (opened == OpenOutcome::Stopped) return false;
    if (opened == OpenOutcome::Failed) return failBeforeLogin();
    if (tcp) {
        const int one = 1;
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    }
    {
        std::lock_guard lock(sendLock_);
        // socket_ has to be set before the login, because sendBlock writes through it.
        socket_ = std::move(fd);
        connected_ = true;
    }
    // Both are reset so bytes left from the last connection are never joined to new ones.
    framer_.reset();
    reassembly_.reset();
    const auto login = loginBlock(channel, user, password);
    sendBlock(login);
    if (!tcp) {
        // The camera answers a login over UDP with its first datagram; a
        // lost login is sent again.
        bool answered = false;
        // There are at most four logins, the first plus three resends, each given 2 s. A wake is
        // cleared and the wait goes on. An answer leaves its datagram in the socket, so
        // readMessage reads it as the first data.
        for (int attempt = 0; attempt <= kLoginResends && !answered && !stop; ++attempt) {
            if (attempt > 0) sendBlock(login);
            const int64_t until = nowMs() + kLoginWaitMs;
            while (!stop) {
                const Wait w = waitFor(socket_.get(), POLLIN, wake_.fd(), int(until - nowMs()));
                if (w == Wait::Woken) {
                    wake_.clear();
                    continue;
                }
                answered = w == Wait::Ready;
                break;
            }
        }
        if (!answered) {
            {
                std::lock_guard state(stateLock_);
                closeSocket();
            }
            if (!stop) {
                post(notify::kCameraServerError);
                post(notify::kStreamStopped, notify::kFailResult);
            }
            return false;
        }
    }
    // The channel is selected as 0 and then as itself before the login is completed.
    sendBlock(selectChannelBlock(channel, 0));
    sendBlock(selectChannelBlock(channel, channel));
    sendBlock(loginCompletionBlock(channel));
    // Resetting the timers makes the watchdog and the keep-alive count from the new connection.
    lastDataMs_ = lastKeepAliveMs_ = nowMs();
    firstKeepAlive_ = true;
    silencePosted_ = false;
    return true;
}

// ---- receive loop --------------------------------------------------------------------------

void CameraSession::receiveLoop(const std::atomic<bool>& stop) {
    {
        std::lock_guard state(stateLock_);
        loopRunning_ = true;
    }
    wake_.clear();
    while (!stop) {
        if (reconnect_.exchange(false)) {
            wake_.clear();
            std::lock_guard state(stateLock_);
            closeSocket();
        }
        if (!connected_ && !connect(stop)) break;
        std::span<const uint8_t> message;
        const ReadOutcome outcome = readMessage(stop, &message);
        if (outcome == ReadOutcome::Fatal) break;
        if (outcome == ReadOutcome::Message && !handleMessage(message)) break;
    }
    std::lock_guard state(stateLock_);
    // The socket is closed only on stop. After a size change it stays open while the loop ends.
    if (stop) closeSocket();
    loopRunning_ = false;
}

// The frame-rate block also serves as the keep-alive. Over UDP, every keep-alive after the first
// asks for one frame more than were delivered last second, kept within 1..frameRate_. For example,
// with rate 30, 12 delivered gives 13 and 40 delivered gives 30.
void CameraSession::sendKeepAlive(int64_t now) {
    int rate;
    uint16_t channel;
    {
        std::lock_guard state(stateLock_);
        rate = frameRate_;
        channel = uint16_t(channel_);
    }
    if (liveTransport_ == CameraTransport::Udp && !firstKeepAlive_) {
        // Over UDP the camera sends what the viewer actually shows.
        rate = std::clamp(sink_.deliveredFramesLastSecond() + 1, 1, rate);
    }
    firstKeepAlive_ = false;
    sendBlock(frameRateBlock(channel, uint8_t(rate)));
    lastKeepAliveMs_ = now;
}

// Loops until a whole message arrives or the connection ends. Each turn first checks for
// interruption, a due keep-alive, and the timers. The watchdog closes silently, while `lost` posts
// notifications.
CameraSession::ReadOutcome CameraSession::readMessage(const std::atomic<bool>& stop,
                                                      std::span<const uint8_t>* message) {
    const bool tcp = liveTransport_ == CameraTransport::Tcp;
    const int fd = socket_.get();
    // The connection failed: report it, close it, and tell the loop how to go on.
    const auto lost = [this](bool socketError, ReadOutcome outcome) {
        if (socketError) post(notify::kCameraSocketError);
        post(notify::kStreamStopped, notify::kFailResult);
        std::lock_guard state(stateLock_);
        closeSocket();
        return outcome;
    };
    for (;;) {
        if (stop || reconnect_) return ReadOutcome::Interrupted;
        int64_t now = nowMs();
        if (now - lastKeepAliveMs_ >= kKeepAliveMs) sendKeepAlive(now);
        if (now - lastDataMs_ > kWatchdogMs) {
            std::lock_guard state(stateLock_);
            closeSocket();
            return ReadOutcome::Gone;
        }
        // The silence notice is posted once, and silencePosted_ is cleared only when TCP data
        // arrives.
        if (tcp && now - lastDataMs_ > kSilenceMs && !silencePosted_) {
            silencePosted_ = true;
            post(notify::kCameraServerError);
            post(notify::kStreamStopped, notify::kFailResult);
        }
        // The wait lasts until the next keep-alive is due, kept within 1..1000 ms. For example, a
        // keep-alive at 1000 and now at 1700 give 300.
        const int waitMs =
            int(std::clamp<int64_t>(lastKeepAliveMs_ + kKeepAliveMs - now, 1, kKeepAliveMs));
        if (now < readNotBeforeMs_) {
            // Within the pause after a frame: wait for the next message's bytes,
            // and only when they come early sleep out the rest of the pause, so
            // a camera slower than the cap costs one wake-up a frame.
            const Wait w = waitFor(fd, POLLIN, wake_.fd(), waitMs);
            if (w == Wait::Woken) {
                wake_.clear();
            } else if (w == Wait::Error) {
                return lost(true, ReadOutcome::Gone);
            } else if (w == Wait::Ready) {
                const int64_t rest = readNotBeforeMs_ - nowMs();
                if (rest > 0) pause(int(std::min<int64_t>(rest, waitMs)));
            }
            continue;
        }
        // Read first and wait only when the socket has nothing: a message
        // that has arrived costs no poll per read.
        if (tcp) {
            // Reads at most what the framer still wants, straight into its buffer. advance returns
            // a length only when a whole message is complete, and the message span then points
            // into that buffer.
            const ssize_t n = ::recv(fd, framer_.writePointer(), framer_.wanted(), MSG_DONTWAIT);
            if (n > 0) {
                lastDataMs_ = nowMs();
                silencePosted_ = false;
                if (auto length = framer_.advance(size_t(n))) {
                    *message = {framer_.message(), *length};
                    return ReadOutcome::Message;
                }
                continue;
            }
            // A zero return is an orderly close and posts no socket error. TCP failures return
            // Gone so the loop reconnects; the UDP branch returns Fatal, which ends the loop.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return lost(n < 0, ReadOutcome::Gone);
            if (errno == EINTR) continue;
        } else {
            // Each recv takes one datagram, and reassembly_ joins datagrams into messages.
            const ssize_t n = ::recv(fd, datagram_.data(), datagram_.size(), MSG_DONTWAIT);
            if (n > 0) {
                lastDataMs_ = nowMs();
                if (auto length = reassembly_.add({datagram_.data(), size_t(n)})) {
                    *message = {reassembly_.message(), *length};
                    return ReadOutcome::Message;
                }
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return lost(n < 0, ReadOutcome::Fatal);
            if (errno == EINTR) continue;
        }
        // Nothing was readable: wait for data, a wake, or the keep-alive time. A timeout just goes
        // round the loop again.
        const Wait w = waitFor(fd, POLLIN, wake_.fd(), waitMs);
        if (w == Wait::Woken) {
            wake_.clear();
            continue;
        }
        if (w == Wait::Error) return lost(true, ReadOutcome::Gone);
    }
}

// Waits only on the wake descriptor, so a wake cuts the pause short. The wake is not cleared here,
// so the next wait sees it too.
void CameraSession::pause(int ms) {
    pollfd p{wake_.fd(), POLLIN, 0};
    ::poll(&p, 1, ms);
}

// Messages are told apart by their 4-byte tag. Short or unknown messages are ignored, and only
// JPEG handling can end the loop.
bool CameraSession::handleMessage(std::span<const uint8_t> message) {
    if (message.size() < 4) return true;
    if (std::memcmp(message.data(), "JPEG", 4) == 0) return handleJpeg(message);
    if (std::memcmp(message.data(), "CTRL", 4) == 0) handleCtrl(message);
    if (std::memcmp(message.data(), "PROP", 4) == 0) handleProp(message);
    return true;
}

bool CameraSession::handleJpeg(std::span<const uint8_t> message) {
    // Truncated headers and payloads longer than the message are dropped without effect.
    if (message.size() < kMediaHeaderSize) return true;
    const MediaHeader h = parseMediaHeader(message.first<kMediaHeaderSize>());
    if (h.payloadLength > message.size() - kMediaHeaderSize) return true;
    const auto payload = message.subspan(kMediaHeaderSize, h.payloadLength);
    int size = 0;
    {
        std::lock_guard state(stateLock_);
        // Another channel's frame changes nothing, whatever its size.
        if (h.channel != channel_) return true;
        // An unknown resolution code drops the frame. A known one stores the new size and packs it
        // as height << 16 | width. For example, 640 × 480 gives 31457920. Returning false ends the
        // loop so the graph can be rebuilt.
        if (h.resolutionCode != resolutionCode_) {
            const auto picture = pictureSizeOf(h.resolutionCode);
            if (!picture) return true;
            resolutionCode_ = h.resolutionCode;
            width_ = picture->width;
            height_ = picture->height;
            size = height_ << 16 | width_;
        }
    }
    if (size) {
        // The graph has to be built again for the new size.
        post(notify::kVideoSizeChanged, size);
        return false;
    }
    // Only form 'I' frames, or any frame flagged as without signal, go on to be stored.
    if (h.form != 'I' && !(h.status & kStatusNoSignal)) return true;

    // Notifications are collected while the frame locks are held and posted after. At most six can
    // arise, so eight slots are enough.
    int32_t posts[8][2];
    int count = 0;
    auto later = [&](int32_t code, int32_t value) {
        posts[count][0] = code;
        posts[count][1] = value;
        ++count;
    };
    // The no-signal picture is fetched before the frame locks are taken. Resolution code 3 gets
    // none.
    const std::span<const uint8_t> noSignal = (h.status & kStatusNoSignal) && h.resolutionCode != 3
                                                  ? sink_.noSignalPicture(h.resolutionCode)
                                                  : std::span<const uint8_t>{};
    {
        std::scoped_lock frames(frame_.previewLock, frame_.captureLock);
        if (h.quality != quality_) {
            quality_ = h.quality;
            later(notify::kCameraQualityChanged, h.quality);
        }
        // XOR marks the event bits that flipped since the last stored frame. Motion is reported
        // only for channel 1.
        const uint8_t changed = h.events ^ lastEvents_;
        if (h.channel == 1 && (changed & kEventMotion))
            later(h.events & kEventMotion ? notify::kCameraMotionStart : notify::kCameraMotionEnd,
                  0);
        if (changed & kEventInput)
            later(h.events & kEventInput ? notify::kCameraDioStart : notify::kCameraDioEnd, 0);
        lastEvents_ = h.events;
        std::memcpy(frame_.header.data(), message.data(), kMediaHeaderSize);
        // When the form B header length is zero, the stored copy of the header gets
        // kFormBDefaultHeader at bytes 29..30.
        if (h.formBHeaderLength == 0) put16(&frame_.header[29], kFormBDefaultHeader);
        if (h.status & kStatusNoSignal) {
            // When the picture is empty or too large, the earlier data and length stay under the
            // new header.
            if (!noSignal.empty() && noSignal.size() <= frame_.data.size()) {
                std::memcpy(frame_.data.data(), noSignal.data(), noSignal.size());
                frame_.length = noSignal.size();
            }
        } else {
            std::memcpy(frame_.data.data(), payload.data(), payload.size());
            frame_.length = payload.size();
        }
        // Sequence and key advance for every stored frame, including no-signal frames.
        ++frame_.sequence;
        frame_.key.store(frameKey(h.seconds, h.microseconds));
        if (h.adjustmentsValid) {
            if (h.brightness != brightness_) {
                brightness_ = h.brightness;
                later(notify::kCameraBrightnessChanged, h.brightness);
            }
            if (h.sharpness != sharpness_) {
                sharpness_ = h.sharpness;
                later(notify::kCameraSharpnessChanged, h.sharpness);
            }
            if (h.zoom != zoom_) {
                zoom_ = h.zoom;
                later(notify::kCameraZoomChanged, h.zoom);
            }
        }
    }
    // Publishing after the locks are released lets waiters read the frame at once.
    frame_.signal.publish();
    for (int i = 0; i < count; ++i)
        post(posts[i][0], posts[i][1]);
    // The pause after each frame caps delivery at about 50 frames a second.
    readNotBeforeMs_ = nowMs() + kFramePauseMs;
    return true;
}

void CameraSession::handleCtrl(std::span<const uint8_t> message) {
    const auto reply = parseCtrlReply(message);
    if (!reply) return;
    // A refused login only posts notifications; the connection stays open.
    if (reply->kind == kReplyLoginRefused) {
        post(notify::kCameraLoginFail);
        post(notify::kStreamStopped, notify::kLoginRefusedParam);
        return;
    }
    // A property-protocol reply also carries a name, kept in location_. A name of "none" clears
    // the stored name and posts nothing.
    if (reply->kind != kReplyLocation && reply->kind != kReplyCameraName &&
        reply->kind != kReplyPropertyProtocol)
        return;
    const bool camera = reply->kind == kReplyCameraName;
    bool arrived = false;
    {
        std::lock_guard state(stateLock_);
        auto& stored = camera ? cameraName_ : location_;
        if (isNone(reply->name)) {
            stored.fill(0);
        } else {
            stored = reply->name;
            arrived = true;
        }
    }
    if (arrived) post(camera ? notify::kCameraCameraName : notify::kCameraLocationName);
    if (reply->kind == kReplyPropertyProtocol) {
        post(notify::kCameraPropertyProtocol);
        // Asks for the control list, with id 0.
        sendRequest(CtrlKind::IndexList, 0);
    }
}

void CameraSession::handleProp(std::span<const uint8_t> message) {
    auto parsed = parsePropMessage(message);
    if (!parsed) return;
    // An index list replaces the whole table and zeroes every item count. Info and values already
    // read are dropped until they are requested again.
    if (parsed->kind == PropKind::IndexList) {
        {
            std::lock_guard state(stateLock_);
            controls_.resize(parsed->entries.size());
            for (size_t i = 0; i < controls_.size(); ++i) {
                controls_[i].id = parsed->entries[i].id;
                controls_[i].attributes = parsed->entries[i].attributes;
                controls_[i].info.count = 0;
                controls_[i].value.count = 0;
            }
        }
        post(notify::kCameraControlIndex, intptr_t(parsed->entries.size()));
        return;
    }
    const bool info = parsed->kind == PropKind::Info;
    {
        std::lock_guard state(stateLock_);
        auto it = std::find_if(controls_.begin(), controls_.end(),
                               [&](const Control& c) { return c.id == parsed->id; });
        // An info or value reply for an unknown id adds a control, up to kMaxControls; after that,
        // such replies are dropped.
        if (it == controls_.end()) {
            if (controls_.size() >= kMaxControls) return;
            controls_.push_back({});
            it = controls_.end() - 1;
            it->id = parsed->id;
        }
        Record& record = info ? it->info : it->value;
        record.count = uint8_t(parsed->items.size());
        std::copy(parsed->items.begin(), parsed->items.end(), record.items.begin());
    }
    post(info ? notify::kCameraControlInfo : notify::kCameraControlValue, parsed->id,
         intptr_t(parsed->items.size()));
}

}  // namespace vtl::mjpeg
