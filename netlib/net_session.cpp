// The session's state machine, receive step and operations.

#include "netlib/net_session.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "netlib/connect.h"
#include "netlib/send_queue.h"
#include "netlib/wire.h"
#include "platform/os/clock.h"

namespace vtl::netlib {
namespace {

// Used for the connect wait, the login answer, the keep-alive interval and the pause before
// retrying after a refusal.
constexpr uint32_t kDeadlineSeconds = 3;
constexpr int kConnectWaitMs = 10;
// How long Close lets a logout drain when the peer stops reading.
constexpr auto kLogoutDrain = std::chrono::milliseconds(1000);

uint32_t nowSeconds() {
    return uint32_t(vtl::os::clock().wallSeconds());
}
// The test is strictly later. A deadline of now + 3 on a whole-second clock passes between 3 and 4
// real seconds after it was set.
bool passed(uint32_t deadline, uint32_t now) {
    return now > deadline;
}

// Other threads read these two fields as whole values while the owner polls.
void setState(NetSession* s, int32_t state) {
    // Release stores pair with the acquire loads, so readers see each value whole.
    __atomic_store_n(&s->state, state, __ATOMIC_RELEASE);
}
void setWantTalk(NetSession* s, int32_t on) {
    __atomic_store_n(&s->wantTalk, on, __ATOMIC_RELEASE);
}
int32_t wantTalk(const NetSession* s) {
    return __atomic_load_n(&s->wantTalk, __ATOMIC_ACQUIRE);
}

// Bit 0 is video, bit 1 audio, bit 2 talk and bits 3 to 5 the plain options; higher bits are
// ignored. Options 5 sets video and talk.
void setOptions(NetSession* s, uint32_t bits) {
    s->wantVideo = bits & 1;
    s->wantAudio = (bits >> 1) & 1;
    setWantTalk(s, (bits >> 2) & 1);
    s->option3 = (bits >> 3) & 1;
    s->option4 = (bits >> 4) & 1;
    s->option5 = (bits >> 5) & 1;
}

// This is the inverse of setOptions, so options 5 reads back as 5.
uint8_t optionBits(const NetSession* s) {
    return uint8_t(s->wantVideo | s->wantAudio << 1 | wantTalk(s) << 2 | s->option3 << 3 |
                   s->option4 << 4 | s->option5 << 5);
}

// A random byte for the password block from the library's own generator, so
// nobody's use of the process-wide rand() is disturbed.
uint16_t passwordRandom() {
    uint16_t value = 0;
    // Takes fifteen bits from getrandom. If that call errors or would block, a per-thread
    // generator seeded once from the steady clock is used instead.
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value & 0x7FFF;
    static thread_local std::minstd_rand generator(
        uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    return uint16_t(generator() & 0x7FFF);
}

enum class QueueResult { Queued, NoSocket, NoNode, SendFailed };

// Takes a node, lets `fill` write the packet, queues it and moves the head
// once; everything under the queue lock.
template <typename Fill>
QueueResult queueMessage(NetSession* s, uint8_t kind, Fill fill) {
    // The lock covers both the socket check and the send. closeSocket takes the same lock, so a
    // message cannot go to a socket that is closed in between.
    QueueLock lock(s->sendQueue);
    if (s->socket < 0) return QueueResult::NoSocket;
    SendQueueNode* node = takeNode(s->sendQueue);
    // NoNode means takeNode found no free node, and nothing was queued.
    if (!node) return QueueResult::NoNode;
    node->kind = kind;
    node->totalLength = uint32_t(fill(node->packet));
    enqueue(s->sendQueue, node);
    // Only one send step runs here; the rest goes out on later sends or polls.
    return sendStep(s->sendQueue, s->socket) == SendStep::Ok ? QueueResult::Queued
                                                             : QueueResult::SendFailed;
}

QueueResult queueControl(NetSession* s, uint32_t command, const uint8_t* data, size_t length) {
    return queueMessage(s, kNetNodeControl, [&](uint8_t* packet) {
        return buildControl(packet, command, data, length);
    });
}

bool sendOnce(NetSession* s) {
    QueueLock lock(s->sendQueue);
    return sendStep(s->sendQueue, s->socket) == SendStep::Ok;
}

void closeSocket(NetSession* s) {
    QueueLock lock(s->sendQueue);
    // A new connection must start with its own login, never with the rest of
    // a packet meant for the old one.
    clearQueue(s->sendQueue);
    if (s->socket >= 0) ::close(s->socket);
    s->socket = -1;
}

enum class Logout { Send, Skip };

// The logout is queued only when logged in with a socket and a free node. Otherwise nothing drains
// and the socket closes at once.
void closeConnection(NetSession* s, Logout logout) {
    bool drain = false;
    {
        QueueLock lock(s->sendQueue);
        flush(s->sendQueue);
        if (logout == Logout::Send && s->socket >= 0 && s->state == kNetStateLoggedIn) {
            flush(s->sendQueue);
            if (SendQueueNode* node = takeNode(s->sendQueue)) {
                node->kind = kNetNodeControl;
                node->totalLength = uint32_t(buildControl(node->packet, tag("LOGO"), nullptr, 0));
                enqueue(s->sendQueue, node);
                drain = true;
            }
        }
    }
    // The drain stops when a send fails, when the queue empties or when one second has gone,
    // whichever comes first.
    const auto until = std::chrono::steady_clock::now() + kLogoutDrain;
    while (drain) {
        {
            QueueLock lock(s->sendQueue);
            if (sendStep(s->sendQueue, s->socket) != SendStep::Ok || !s->sendQueue.head) break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Waits for room to write, up to the time left; the loop then tries the next step whatever
        // poll answered.
        pollfd writable{s->socket, POLLOUT, 0};
        ::poll(&writable, 1, int(left.count()));
    }
    closeSocket(s);
}

PollResult fail(NetSession* s, PollResult code) {
    // Only socket errors end a connection from Poll, so no logout is sent.
    closeConnection(s, Logout::Skip);
    setState(s, kNetStateIdle);
    return code;
}

// ---- receive -------------------------------------------------------------

enum class Received { Incomplete, Complete, Error };

// Reads into the receive buffer; -1 on a socket error or end of stream.
int readSome(NetSession* s, uint32_t want) {
    // MSG_DONTWAIT keeps the read from blocking. want never exceeds what is left of the current
    // part, so bytes of the next message are not taken.
    const ssize_t n = ::recv(s->socket, s->receiveBuffer + s->received, want, MSG_DONTWAIT);
    if (n > 0) {
        s->received += uint32_t(n);
        return 0;
    }
    // Interrupted or nothing-ready reads count as no progress, while other errors and a zero
    // return give -1.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // End of stream: the peer has gone; nothing more will ever arrive.
    return -1;
}

// received persists across calls, so a message that arrives in pieces is assembled over several
// polls: the prefix first, then the rest up to the total it names.
Received receive(NetSession* s, MessageKind* kind) {
    if (s->socket < 0) return Received::Error;
    if (s->received < kPrefixSize) {
        if (readSome(s, uint32_t(kPrefixSize) - s->received) < 0) return Received::Error;
        if (s->received < kPrefixSize) return Received::Incomplete;
        // The prefix is complete: read the rest in the same call rather than
        // costing the owner another poll per message.
    }
    uint64_t total = 0;
    // A bad prefix is an error, which receiveStep turns into a lost connection.
    if (checkPrefix(readHeader(s->receiveBuffer), &total) != PrefixCheck::Ok) {
        return Received::Error;
    }
    if (s->received < total) {
        if (readSome(s, uint32_t(total) - s->received) < 0) return Received::Error;
        if (s->received < total) return Received::Incomplete;
    }
    // received goes back to 0 so the next message starts at the buffer's beginning. messageLength
    // keeps this message's size for the handlers.
    s->messageLength = uint32_t(total);
    s->received = 0;
    *kind = classify(get32(s->receiveBuffer));
    return Received::Complete;
}

// ---- handling of complete messages ----------------------------------------

bool modelIs(const NetSession* s, uint32_t model) {
    return get32(s->serverInfo) == model;
}

// Motion, input and video-loss bits from the channel status byte(s) at `b`.
uint32_t statusBits(NetSession* s, const uint8_t* b, size_t available) {
    uint32_t bits = 0;
    if (modelIs(s, tag("R22C")) && available >= 1) {
        if (b[0] & 0x0F) bits |= kNetMotionChannel1;
        if (b[0] & 0x10) bits |= kNetDigitalInput;
        if ((b[0] ^ s->statusPrevious[0]) & 0x40) bits |= kNetVideoLossChanged;
        s->statusPrevious[0] = b[0];
        s->serverInfo[info::kStatus] = b[0];
    } else if (modelIs(s, tag("R24C")) && available >= 4) {
        for (int i = 0; i < 4; ++i) {
            if (b[i] & 0x08) bits |= uint32_t(kNetMotionChannel1) << i;
            if ((b[i] ^ s->statusPrevious[i]) & 0x40) bits |= kNetVideoLossChanged;
            s->statusPrevious[i] = b[i];
            s->serverInfo[info::kStatus + i] = b[i];
        }
        if (b[0] & 0x10) bits |= kNetDigitalInput;
    }
    return bits;
}

// Compares a header field with its copy in serverInfo and keeps the new one.
uint32_t update8(NetSession* s, size_t offset, uint8_t value, uint32_t bit) {
    if (s->serverInfo[offset] == value) return 0;
    s->serverInfo[offset] = value;
    return bit;
}
uint32_t update16(NetSession* s, size_t offset, uint16_t value, uint32_t bit) {
    if (get16(s->serverInfo + offset) == value) return 0;
    put16(s->serverInfo + offset, value);
    return bit;
}
uint32_t update32(NetSession* s, size_t offset, uint32_t value, uint32_t bit) {
    if (get32(s->serverInfo + offset) == value) return 0;
    put32(s->serverInfo + offset, value);
    return bit;
}

PollResult handleVideo(NetSession* s) {
    const uint8_t* m = s->receiveBuffer;
    const bool fourChannels = modelIs(s, tag("R24C"));
    // A message too short for its kind is dropped as nothing.
    if (s->messageLength < minimumLength(MessageKind::Video, fourChannels)) return kNetNothing;

    const uint32_t seconds = get32(m + video::kSeconds);
    // Frames are counted per second of the frame's own timestamp. When that second changes, the
    // count so far becomes the previous second's count.
    if (seconds != s->lastCountedSecond) {
        s->previousSecondFrames = s->framesThisSecond;
        s->framesThisSecond = 0;
        s->lastCountedSecond = seconds;
    }
    ++s->framesThisSecond;

    s->frameSequence = get32(m + video::kSequence);
    s->frameSeconds = seconds;
    s->frameMicroseconds = get32(m + video::kMicroseconds);
    s->frameType = char(m[video::kFrameType]);
    // The header length at offset 4 decides where the payload starts.
    const uint32_t headerLength = get32(m + 4);
    s->payload = s->receiveBuffer + headerLength;
    s->payloadLength = int32_t(s->messageLength - headerLength);

    uint32_t bits = 0;
    bits |= update32(s, info::kVideoCodec, get32(m + video::kCodec), kNetVideoCodecChanged);
    bits |= update8(s, info::kFrameMode, m[video::kFrameMode], kNetFrameModeChanged);
    bits |= update8(s, info::kByte35, m[video::kByte35], kNetVideoByte35Changed);
    // The bitrate and the frame rate are widened into 32-bit serverInfo fields.
    bits |= update32(s, info::kBitrate, get16(m + video::kBitrate), kNetBitrateChanged);
    bits |= update16(s, info::kWidth, get16(m + video::kWidth), kNetWidthChanged);
    bits |= update16(s, info::kHeight, get16(m + video::kHeight), kNetHeightChanged);
    bits |= update8(s, info::kByte43, m[video::kByte43], kNetVideoByte43Changed);
    bits |= update32(s, info::kFrameRate, m[video::kFrameRate], kNetFrameRateChanged);

    // Four status bytes are offered for both models, but R22C reads only the first.
    bits |= statusBits(s, m + video::kStatus, 4);
    if (fourChannels) s->viewWindow = s->receiveBuffer + video::kViewWindow;
    return kNetVideoFrame | int32_t(bits);
}

PollResult handleAudio(NetSession* s) {
    const uint8_t* m = s->receiveBuffer;
    if (s->messageLength < kAudioHeader) return kNetNothing;
    // Audio data starts at 36 whatever the header-length field says.
    s->payload = s->receiveBuffer + kAudioHeader;
    s->payloadLength = int32_t(s->messageLength - kAudioHeader);
    uint32_t bits = 0;
    bits |= update32(s, info::kAudioCodec, get32(m + audio::kCodec), kNetAudioCodecChanged);
    bits |= update8(s, info::kAudioChannels, m[audio::kChannels], kNetAudioChannelsChanged);
    bits |= update8(s, info::kAudioBits, m[audio::kBits], kNetAudioBitsChanged);
    bits |= update32(s, info::kAudioRate, get16(m + audio::kRateCode), kNetAudioRateChanged);
    return kNetAudioFrame | int32_t(bits);
}

PollResult handleControl(NetSession* s) {
    if (s->messageLength < kControlHeader) return kNetNothing;
    const uint32_t command = get32(s->receiveBuffer + 16);
    const uint32_t dataLength = s->messageLength - uint32_t(kControlHeader);
    // STYP replaces the option bits with its first data byte, which may turn talk on or off.
    if (command == tag("STYP")) {
        if (dataLength < 1) return kNetNothing;
        setOptions(s, s->receiveBuffer[kControlHeader]);
        return kNetOptionsReplaced;
    }
    if (command == tag("EVBE")) return kNetEventBegin;
    if (command == tag("EVEN")) return kNetEventEnd;
    // For the remaining commands the payload starts at the command itself, 16 bytes in.
    s->payload = s->receiveBuffer + 16;
    s->payloadLength = int32_t(s->messageLength - 16);
    if (command == tag("EVNT")) {
        return kNetEvent | int32_t(statusBits(s, s->receiveBuffer + kControlHeader, dataLength));
    }
    if (command == tag("ACK_")) return kNetKeepAliveAnswer;
    return kNetOtherControl;
}

PollResult loginAnswer(NetSession* s) {
    if (s->messageLength < kControlHeader) return kNetNothing;
    const uint32_t command = get32(s->receiveBuffer + 16);
    const uint8_t* data = s->receiveBuffer + kControlHeader;
    const uint32_t dataLength = s->messageLength - uint32_t(kControlHeader);
    if (command == tag("LSUC")) {
        // A short block from an old server is zero-filled rather than read
        // past its end.
        std::memset(s->serverInfo, 0, sizeof s->serverInfo);
        std::memcpy(s->serverInfo, data, std::min<uint32_t>(dataLength, kNetServerInfoSize));
        s->deadline = 0;
        setState(s, kNetStateLoggedIn);
        // If talk was asked for but the server lacks the capability bit, talk is switched off and
        // the caller is told through its own result.
        if (wantTalk(s) && !(s->serverInfo[info::kCapabilities] & info::kAcceptsTalk)) {
            setWantTalk(s, 0);
            return kNetLoggedInNoTalk;
        }
        return kNetLoggedIn;
    }
    if (command == tag("LFAI")) {
        setState(s, kNetStateRefused);
        // A refusal whose data starts with OVMX is reported as full; any other is reported as an
        // authentication refusal.
        const bool full = dataLength >= 4 && get32(data) == tag("OVMX");
        return full ? kNetRefusedFull : kNetRefusedAuth;
    }
    return kNetNothing;
}

// While the login answer is awaited, only control messages count, and media that arrives early is
// read and discarded.
PollResult receiveStep(NetSession* s) {
    MessageKind kind = MessageKind::Other;
    switch (receive(s, &kind)) {
        case Received::Error:
            return fail(s, kNetConnectionLost);
        case Received::Incomplete:
            return kNetNothing;
        case Received::Complete:
            break;
    }
    if (s->state == kNetStateLoginSent) {
        return kind == MessageKind::Control ? loginAnswer(s) : kNetNothing;
    }
    switch (kind) {
        case MessageKind::Video:
            return handleVideo(s);
        case MessageKind::Audio:
            return handleAudio(s);
        case MessageKind::Control:
            return handleControl(s);
        case MessageKind::Other:
            return kNetNothing;
    }
    return kNetNothing;
}

PollResult connectStep(NetSession* s, uint32_t now) {
    // Drops any partial message left from the previous connection.
    s->received = 0;
    int fd = -1;
    switch (KTR_ASyncConnectTCPSocket(s->host, s->port, &fd)) {
        // On failure or refusal the socket is already closed and the state stays idle, so the next
        // poll connects again.
        case ConnectOutcome::Failed:
            return kNetStartFailed;
        case ConnectOutcome::Refused:
            return kNetConnectionLost;
        case ConnectOutcome::Connected: {
            // The socket is set under the queue lock because senders read it there.
            QueueLock lock(s->sendQueue);
            s->socket = fd;
        }
            setState(s, kNetStateConnected);
            return kNetNothing;
        case ConnectOutcome::InProgress: {
            QueueLock lock(s->sendQueue);
            s->socket = fd;
        }
            s->deadline = now + kDeadlineSeconds;
            setState(s, kNetStateConnecting);
            return kNetNothing;
    }
    return kNetNothing;
}

PollResult waitForConnection(NetSession* s, uint32_t now) {
    // A zero deadline is never treated as passed.
    if (s->deadline && passed(s->deadline, now)) return fail(s, kNetTimedOut);
    pollfd writable{s->socket, POLLOUT, 0};
    const int ready = ::poll(&writable, 1, kConnectWaitMs);
    if (ready < 0) return errno == EINTR ? kNetNothing : fail(s, kNetConnectionLost);
    if (ready == 0) return kNetNothing;
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the outcome of the non-blocking connect once the socket is writable, and any
    // error loses the connection.
    if (getsockopt(s->socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        return fail(s, kNetConnectionLost);
    }
    s->deadline = nowSeconds() + kDeadlineSeconds;
    setState(s, kNetStateConnected);
    return kNetNothing;
}

PollResult sendLogin(NetSession* s, uint32_t now) {
    LoginRequest login;
    login.options = optionBits(s);
    login.user = s->user;
    std::memcpy(login.encodedPassword.data(), s->encodedPassword, sizeof s->encodedPassword);
    login.alias = s->alias;
    const QueueResult queued = queueMessage(
        s, kNetNodeControl, [&](uint8_t* packet) { return buildLogin(packet, login); });
    if (queued == QueueResult::NoNode) return kNetNothing;  // commands hold every node; retry
    if (queued != QueueResult::Queued) return fail(s, kNetConnectionLost);
    // From here the answer must arrive before the deadline, or the poll times out.
    setState(s, kNetStateLoginSent);
    s->deadline = now + kDeadlineSeconds;
    return kNetNothing;
}

// ---- operations ------------------------------------------------------------

int32_t sessionClose(NetSession* s) {
    // Sends a logout when logged in, then closes the socket; the state is left as it was.
    if (!s) return -1;
    closeConnection(s, Logout::Send);
    return 0;
}

// The session memory is freed, so the pointer must not be used afterwards.
int32_t sessionDestroy(NetSession* s) {
    if (!s) return -1;
    sessionClose(s);
    destroyQueue(s->sendQueue);
    std::free(s);
    return 0;
}

// Returns -1 for no session, -2 for no socket, -3 when talk is off, -4 for a bad length or data,
// -5 when the send failed, and 0 when sent or dropped.
int32_t sessionSendAudio(NetSession* s, const uint8_t* data, int32_t length) {
    if (!s) return -1;
    QueueLock lock(s->sendQueue);
    if (s->socket < 0) return -2;
    if (!wantTalk(s)) return -3;
    if (length < 0 || length > kNetMaxTalkData || (length > 0 && !data)) return -4;
    SendQueueNode* node = takeNode(s->sendQueue);
    if (!node) return 0;  // late audio is worth nothing: dropped
    node->kind = kNetNodeMedia;
    node->totalLength =
        uint32_t(buildTalkAudio(node->packet, s->audioSequence, data, size_t(length)));
    // The sequence wraps to 0 once the next value would reach 0xFFFFFFFE, so it runs from 0 to
    // 0xFFFFFFFD.
    s->audioSequence = s->audioSequence + 1 >= 0xFFFFFFFEu ? 0 : s->audioSequence + 1;
    enqueue(s->sendQueue, node);
    return sendStep(s->sendQueue, s->socket) == SendStep::Ok ? 0 : -5;
}

int32_t sessionPostCommand(NetSession* s, const char* command, const uint8_t* data,
                           int32_t length) {
    if (!s) return -1;
    // Bad arguments report -2 when there is no socket and -4 otherwise.
    if (!command || length < 0 || length > kNetMaxCommandData || (length > 0 && !data)) {
        QueueLock lock(s->sendQueue);
        return s->socket < 0 ? -2 : -4;
    }
    // The first four bytes of the command text are its tag, so command needs at least four
    // readable bytes.
    const uint32_t commandTag = get32(reinterpret_cast<const uint8_t*>(command));
    switch (queueControl(s, commandTag, data, size_t(length))) {
        case QueueResult::Queued:
            return 0;
        case QueueResult::NoSocket:
            return -2;
        case QueueResult::NoNode:
            return -3;
        case QueueResult::SendFailed:
            return -5;
    }
    return 0;
}

// One poll sends a keep-alive if one is due and pushes pending output. It then takes one step of
// the state machine: connect, wait for the connection, log in, await the answer, then receive. A
// refusal leads to a pause and a fresh start.
PollResult sessionPoll(NetSession* s) {
    if (!s) return kNetNoSession;
    const uint32_t now = nowSeconds();
    // keepAliveDeadline starts at 0 from calloc, so the first logged-in poll sends ACK_ at once;
    // after that one goes out every few seconds. When no node is free, that keep-alive is simply
    // skipped.
    if (s->state == kNetStateLoggedIn && passed(s->keepAliveDeadline, now)) {
        s->keepAliveDeadline = now + kDeadlineSeconds;
        if (queueControl(s, tag("ACK_"), nullptr, 0) == QueueResult::SendFailed) {
            return fail(s, kNetConnectionLost);
        }
    }
    // Output queued earlier moves on every poll, not only when new data is posted.
    if (s->socket >= 0 && !sendOnce(s)) return fail(s, kNetConnectionLost);

    switch (s->state) {
        case kNetStateIdle:
            return connectStep(s, now);
        case kNetStateConnecting:
            return waitForConnection(s, now);
        case kNetStateConnected:
            return sendLogin(s, now);
        case kNetStateLoginSent:
            if (passed(s->deadline, now)) return fail(s, kNetTimedOut);
            return receiveStep(s);
        case kNetStateLoggedIn:
            return receiveStep(s);
        // A refusal closes the connection, waits out the deadline, then goes back to idle to
        // connect again.
        case kNetStateRefused:
            sessionClose(s);
            setState(s, kNetStateWaitingToRetry);
            s->deadline = now + kDeadlineSeconds;
            return kNetNothing;
        case kNetStateWaitingToRetry:
            if (passed(s->deadline, now)) setState(s, kNetStateIdle);
            return kNetNothing;
        default:
            return kNetNothing;
    }
}

// A null text leaves the field as it was zeroed. The text must leave room for a terminator: with a
// width of 16, 15 characters fit and 16 are rejected, and the zeroed field supplies the
// terminator.
bool copyLimited(char* field, size_t width, const char* text) {
    if (!text) return true;
    const size_t length = strnlen(text, width);
    if (length >= width) return false;
    std::memcpy(field, text, length);
    return true;
}

}  // namespace
}  // namespace vtl::netlib

extern "C" NetSession* NETSESSION_Init(const char* host, int32_t port, const char* alias,
                                       const char* user, const char* password, int32_t options) {
    using namespace vtl::netlib;
    if (!host) return nullptr;
    // calloc zeroes every field, so counters, deadlines and unset strings start at zero.
    auto* s = static_cast<NetSession*>(std::calloc(1, sizeof(NetSession)));
    if (!s) return nullptr;
    s->socket = -1;
    // Callers reach the operations through these function pointers.
    s->close = &sessionClose;
    s->destroy = &sessionDestroy;
    s->sendAudio = &sessionSendAudio;
    s->postCommand = &sessionPostCommand;
    s->poll = &sessionPoll;
    char plain[16] = {};
    // Any text too long for its field frees the session and returns null.
    if (!copyLimited(s->host, sizeof s->host, host) ||
        !copyLimited(s->alias, sizeof s->alias, alias) ||
        !copyLimited(s->user, sizeof s->user, user) ||
        !copyLimited(plain, sizeof plain, password)) {
        std::free(s);
        return nullptr;
    }
    // The port is cut to 16 bits.
    s->port = uint16_t(port);
    // Only the encoded block is kept, and the plain copy is wiped.
    const auto block = encodePassword(plain, passwordRandom());
    std::memcpy(s->encodedPassword, block.data(), block.size());
    explicit_bzero(plain, sizeof plain);
    setOptions(s, uint32_t(options));
    s->audioSequence = 0;
    // The queue is set up last, after every step that can fail, so the failure paths only need to
    // free the memory.
    initQueue(s->sendQueue);
    return s;
}
