/*
 * Runs the sending side of a camera's audio service over a socket opened with tcp off. start()
 * opens the socket, logs in and starts the periodic timer. sample() appends incoming bytes to the
 * ring, and each tick() takes one TrueSpeech block, writes an audio header in front and sends it.
 * Both paths send a keep-alive when one is due, read at most one pending reply without blocking,
 * and mark the run lost once no acknowledgement has arrived within the silent limit. Notifications
 * gathered during a step are posted only after streamLock_ is released.
 */
#include "filters/audio/send_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/notification_codes.h"
#include "filters/audio/audio_login.h"
#include "platform/os/clock.h"

namespace vtl::audio {

namespace notify = common::notify;
using com::E_FAIL;
using com::S_OK;

namespace {

// An attempt is repeated only after a reply of some other kind. After four such attempts the login
// fails with a server error.
constexpr int kLoginTries = 4;
// Per attempt, at most 400 wrong-size datagrams are skipped while waiting for a reply. A steady
// stream of other datagrams therefore cannot keep the login looping.
constexpr int kMaxSkippedDatagrams = 400;
// Hosts are cut to 255 bytes, both from the defaults and in setAddress.
constexpr size_t kMaxHost = 255;
// tick() fills the part after the header from the ring, then writes the header into the front.
constexpr size_t kSendMessageSize = kAudioHeaderSize + kTrueSpeechBlock;  // 64

// Monotonic time, so the keep-alive and silence intervals do not jump with wall-clock changes.
int64_t nowMs() {
    return os::clock().monotonicMs();
}

// One datagram, its whole length (MSG_TRUNC), so a longer one never reads
// as a reply; -1 when none is waiting or on an error.
ssize_t receiveDatagram(int fd, ActrlReplyBytes& into) {
    // Retries only on EINTR. EAGAIN comes back as -1 with errno set, so the caller can tell
    // "nothing waiting" from a real error.
    for (;;) {
        const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// With MSG_TRUNC a longer datagram reports its full length. It then fails this test instead of
// being parsed from its first bytes.
std::optional<ActrlReply> asReply(const ActrlReplyBytes& bytes, ssize_t length) {
    // Only a datagram of exactly a reply's size counts.
    if (length != ssize_t(kActrlReplySize)) return std::nullopt;
    return parseActrlReply(bytes, ChannelKind::Send);
}

}  // namespace

common::DeviceDefaults sendChannelDefaults() {
    return common::loadDeviceDefaults("OrvSendAudio", {"192.168.1.71", "root", "qzvb"});
}

// Delegates, building the cipher key from the configured key text and using the factory defaults
// and the default timings.
SendChannel::SendChannel(ChannelSink& sink)
    : SendChannel(sink, common::CameraCipher::keyFromText(common::cameraCipherKeyText()),
                  sendChannelDefaults()) {}

SendChannel::SendChannel(ChannelSink& sink, const common::CameraCipher::Key& key,
                         const common::DeviceDefaults& defaults, SendTimings timings)
    : sink_(sink), cipher_(key), timings_(timings) {
    // The default user is kept only when storeLogin accepts the default pair; otherwise user_
    // stays empty.
    host_ = defaults.address.substr(0, kMaxHost);
    if (storeLogin(LoginColumn::Send, store_, defaults.user, defaults.password, cipher_))
        user_ = defaults.user;
}

// The timer is stopped before any member is destroyed. Otherwise a tick could still run on members
// that are torn down before timer_.
SendChannel::~SendChannel() {
    end();
}

// ---- settings ------------------------------------------------------------------------

com::Result SendChannel::setAddress(std::string_view host, int port) {
    // Bad input is ignored but still reports success; for example, port 0 or 70000 changes
    // nothing.
    if (host.empty() || port <= 0 || port > 65535) return S_OK;
    {
        std::lock_guard settings(settingsLock_);
        const std::string_view bounded = host.substr(0, kMaxHost);
        // The comparison is made after truncation, so setting an over-long host that is already
        // stored does not close the channel.
        if (bounded == host_ && port == port_) return S_OK;
        host_ = bounded;
        port_ = port;
    }
    // close() runs after settingsLock_ is released, so the two locks are never held together. The
    // new address is used from the next start().
    close();
    return S_OK;
}

void SendChannel::getAddress(std::string* host, int* port) const {
    std::lock_guard settings(settingsLock_);
    *host = host_;
    *port = port_;
}

com::Result SendChannel::setLogin(std::string_view user, std::string_view password) {
    std::lock_guard settings(settingsLock_);
    // user_ changes only when storeLogin accepts the pair. A rejected call returns E_FAIL and the
    // previous user is still reported.
    if (!storeLogin(LoginColumn::Send, store_, user, password, cipher_)) return E_FAIL;
    user_ = user;
    return S_OK;
}

// There is no plain password member: the text is derived from the store through loginPasswordText.
void SendChannel::getLogin(std::string* user, std::string* password) const {
    std::lock_guard settings(settingsLock_);
    *user = user_;
    *password = loginPasswordText(LoginColumn::Send, store_, cipher_);
}

com::Result SendChannel::setServerVolume(int16_t volume) {
    if (!socket()) return S_OK;
    // The volume goes out as its 16-bit pattern, so -1 is sent as 0xFFFF. If close() runs between
    // the check and the send, send() returns false and the result is E_FAIL.
    return send(actrlBlock(ActrlKind::ServerVolume, uint16_t(volume))) ? S_OK : E_FAIL;
}

com::Result SendChannel::requestStatus() {
    if (!socket()) return S_OK;
    return send(actrlBlock(ActrlKind::Start)) ? S_OK : E_FAIL;
}

void SendChannel::setResolver(mjpeg::CameraResolver resolver) {
    std::lock_guard settings(settingsLock_);
    // start() copies the resolver under the same lock, so a change applies from the next run.
    resolver_ = std::move(resolver);
}

// ---- the socket ----------------------------------------------------------------------------

std::shared_ptr<os::UniqueFd> SendChannel::socket() const {
    // Each caller gets its own reference. The descriptor stays alive while any holder keeps it,
    // even after close() has cleared socket_.
    std::lock_guard lock(socketLock_);
    return socket_;
}

// The send is non-blocking and raises no SIGPIPE. A partial send counts as a failure, because only
// the full length returns true.
bool SendChannel::send(std::span<const uint8_t> bytes) {
    const auto fd = socket();
    if (!fd) return false;
    // A send that fails is not retried; the acknowledgement watchdog notices
    // a dead channel.
    return ::send(fd->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           ssize_t(bytes.size());
}

void SendChannel::close() {
    std::shared_ptr<os::UniqueFd> fd;
    {
        std::lock_guard lock(socketLock_);
        // New callers of socket() see no socket at once. The disconnect below goes out on the
        // taken reference outside the lock, and a repeated close() finds nothing.
        fd.swap(socket_);
    }
    if (!fd) return;
    const auto block = actrlBlock(ActrlKind::DisconnectSend);
    ::send(fd->get(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closed when the last user (a login or tick on another thread) lets go.
}

void SendChannel::post(const Notes& notes) {
    // Codes go out in the order they were added, at most four per step.
    for (int i = 0; i < notes.count; ++i)
        sink_.notify(notes.items[i].code, notes.items[i].p1, notes.items[i].p2);
}

// ---- a run ---------------------------------------------------------------------------------

bool SendChannel::start() {
    // Any previous run is ended first, so a second start() never leaves two timers or two sockets.
    end();
    Notes notes;
    bool streaming = false;
    {
        std::lock_guard stream(streamLock_);
        // Each run starts with sending on, an empty ring and sequence numbers from zero. Clearing
        // lostPosted_ lets a loss be reported again in this run.
        sending_ = true;
        ring_.clear();
        sequence_ = 0;
        sequenceCount_ = 0;
        lostPosted_ = false;
        mjpeg::OpenRequest request;
        mjpeg::CameraResolver resolve;
        {
            std::lock_guard settings(settingsLock_);
            request.host = host_;
            request.port = port_;
            resolve = resolver_;
        }
        request.tcp = false;
        request.stopped = [] { return true; };
        request.clearWake = [] {};
        os::UniqueFd fd;
        // If the open fails, the socket error and a failed stream stop are noted, streaming_ stays
        // false and no timer starts.
        if (mjpeg::openCameraSocket(request, resolve, &fd) != mjpeg::OpenOutcome::Open) {
            notes.add(notify::kAudioSocketError);
            notes.add(notify::kStreamStopped, notify::kFailResult);
        } else {
            {
                std::lock_guard lock(socketLock_);
                // The socket is installed before the login, so logIn() and send() reach it through
                // socket().
                socket_ = std::make_shared<os::UniqueFd>(std::move(fd));
            }
            if (logIn(notes) == Login::Accepted) {
                // Both clocks start at login. With the defaults, the first keep-alive goes out
                // 1000 ms later and the run is lost after 10000 ms without an acknowledgement.
                lastKeepAliveMs_ = lastAcknowledgeMs_ = nowMs();
                streaming = true;
            } else {
                close();
            }
        }
        streaming_ = streaming;
    }
    post(notes);
    // The timer is started after streamLock_ is released. Its first tick may then take that lock
    // at once.
    if (streaming)
        timer_.start(
            std::chrono::milliseconds(timings_.tickMs), [this] { tick(); }, "vtl-talk");
    return streaming;
}

void SendChannel::end() {
    // The timer first, with no lock held: a tick may be waiting for streamLock_.
    timer_.stop();
    // start() and the destructor also call end(); a second close() finds no socket and sends no
    // second disconnect.
    std::lock_guard stream(streamLock_);
    streaming_ = false;
    close();
}

SendChannel::Login SendChannel::logIn(Notes& notes) {
    ActrlBlock login;
    {
        std::lock_guard settings(settingsLock_);
        // The login block is built under settingsLock_. The lock is released before any network
        // wait, so settings calls are not blocked by the login.
        login = textLoginBlock(user_, store_);
    }
    const auto fd = socket();
    const auto fail = [&](int32_t code) {
        notes.add(code);
        notes.add(notify::kStreamStopped, notify::kFailResult);
        return Login::Failed;
    };
    // A new address closed the channel before the login began.
    if (!fd) return fail(notify::kAudioSocketError);
    for (int attempt = 0; attempt < kLoginTries; ++attempt) {
        send(login);
        std::optional<ActrlReply> reply;
        // Each datagram is awaited for up to loginReplyMs. A poll timeout fails the whole login
        // instead of moving to the next attempt.
        for (int skipped = 0; !reply;) {
            pollfd p{fd->get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, timings_.loginReplyMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return fail(notify::kAudioServerError);
            ActrlReplyBytes bytes{};
            const ssize_t n = receiveDatagram(fd->get(), bytes);
            // Readiness with no datagram to read polls again, without counting as a skipped
            // datagram.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // A refused port reads as an error (ICMP on the connected socket).
            if (n < 0) return fail(notify::kAudioServerError);
            reply = asReply(bytes, n);
            // Only wrong-size datagrams count as skipped. For example, 400 of them in one attempt
            // fail the login even though no poll timed out.
            if (!reply && ++skipped >= kMaxSkippedDatagrams) return fail(notify::kAudioServerError);
        }
        switch (reply->kind) {
            case kReplyAccepted:
                return Login::Accepted;
            case kReplyRefused:
                return fail(notify::kAudioLoginFail);
            case kReplyFull:
                return fail(notify::kAudioMaxConnectFail);
            default:
                break;  // another reply: try again
        }
    }
    return fail(notify::kAudioServerError);
}

void SendChannel::keepAlive(int64_t now) {
    // Both sample() and tick() call this, so at most one keep-alive goes out per keepAliveMs. With
    // 29 ms ticks alone, that is on the 35th tick (1015 ms).
    if (now - lastKeepAliveMs_ < timings_.keepAliveMs) return;
    send(actrlBlock(ActrlKind::KeepAlive));
    lastKeepAliveMs_ = now;
}

void SendChannel::pollReply(int64_t now, Notes& notes) {
    const auto fd = socket();
    if (!fd) return;
    ActrlReplyBytes bytes{};
    // One datagram at most per call. A wrong size or an empty socket simply returns, and only
    // acknowledge and volume replies have any effect.
    const auto reply = asReply(bytes, receiveDatagram(fd->get(), bytes));
    if (!reply) return;
    if (reply->kind == kReplyAcknowledge) lastAcknowledgeMs_ = now;
    if (reply->kind == kReplyVolume) notes.add(notify::kAudioVolume, reply->volume);
}

void SendChannel::lose(Notes& notes) {
    // Only streaming_ is cleared. The socket stays open and the timer keeps ticking until end().
    streaming_ = false;
    // Once a run, whichever of the sample path and the timer notices first.
    if (lostPosted_) return;
    lostPosted_ = true;
    notes.add(notify::kAudioSocketError);
    notes.add(notify::kStreamStopped, notify::kFailResult);
}

SendChannel::SampleOutcome SendChannel::sample(std::span<const uint8_t> bytes) {
    Notes notes;
    SampleOutcome outcome = SampleOutcome::Accepted;
    {
        std::lock_guard stream(streamLock_);
        // A run that never logged in, or was already lost, refuses the sample before it reaches
        // the ring.
        if (!streaming_) return SampleOutcome::NotStreaming;
        // A sample larger than the free space is dropped whole, unreported.
        ring_.append(bytes);
        const int64_t now = nowMs();
        keepAlive(now);
        // For example, with the defaults, a sample arriving 10001 ms after the last
        // acknowledgement marks the run lost, and the call returns NotStreaming.
        if (now - lastAcknowledgeMs_ <= timings_.silentLimitMs) {
            pollReply(now, notes);
        } else {
            lose(notes);
            outcome = SampleOutcome::NotStreaming;
        }
    }
    post(notes);
    return outcome;
}

void SendChannel::tick() {
    Notes notes;
    {
        std::lock_guard stream(streamLock_);
        // No socket means no open run, so the tick returns without sending or posting. socket()
        // takes socketLock_ under streamLock_, in the documented order.
        if (!socket()) return;
        std::array<uint8_t, kSendMessageSize> message{};
        // The block is taken before sending_ is checked. While sending is off, a block is
        // therefore still removed from the ring each tick and discarded.
        if (ring_.take(std::span(message).subspan<kAudioHeaderSize>()) && sending_) {
            AudioHeader header;
            header.payloadLength = kTrueSpeechBlock;
            // Because start() resets sequence_, numbering begins at 1 in every run.
            header.sequence = ++sequence_;
            buildAudioHeader(std::span(message).first<kAudioHeaderSize>(), header);
            send(message);
            sequenceCount_ = sequence_;
        }
        const int64_t now = nowMs();
        keepAlive(now);
        if (now - lastAcknowledgeMs_ > timings_.silentLimitMs) {
            // Only the first silent tick reports, and lostPosted_ also stops the sample path from
            // reporting the same loss.
            if (streaming_) lose(notes);
        } else {
            pollReply(now, notes);
        }
    }
    post(notes);
}

}  // namespace vtl::audio
