/*
 * Simulates a camera's audio endpoint: a client that logs in with the cipher login gets a
 * generated audio stream, and one that logs in with the text login may send audio, which is
 * checked for sequence gaps and can be appended to a file. TCP connections and UDP datagrams both
 * feed blocks to handleBlock. Logins move a client from Login to Receive or Send, and Start turns
 * Receive into Streaming. The poll loop drives time through tick (TCP) and tickDevice (UDP), which
 * both call tickClient; it runs the timed script and sends audio when due, and dueOf tells the
 * loop when to call next.
 */
#include "tools/camsim/camera_audio.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/audio/audio_wire.h"
#include "filters/audio/truespeech/truespeech_frame.h"
#include "platform/os/clock.h"
#include "tools/camsim/options.h"

namespace vtl::camsim {

namespace {

// Audio time per block: tickClient moves nextUs on by blocks × 30 ms, e.g. 8 blocks → 240 ms
// between messages.
constexpr int64_t kBlockUs = 30'000;
// How often a send channel's script is looked at.
constexpr int64_t kSendScriptUs = 50'000;
// A UDP peer that has sent nothing for 15 s is dropped by tickDevice.
constexpr int64_t kPeerTimeoutUs = 15'000'000;
// TCP cap: once 64 KiB is waiting, sendBytes drops each whole new message instead of queueing it.
constexpr size_t kMaxBacklog = 1 << 16;
// 256 bytes are 128 16-bit samples per PCM message.
constexpr size_t kPcmPayload = 256;
// The PCM tone: 400 Hz at 8000 samples a second, one period every 20 samples.
constexpr int kTonePeriod = 20;
constexpr double kToneAmplitude = 8000;

// The TrueSpeech block every message repeats: a flat filter and no pitch
// prediction, so the decoded sound is the pulse train alone, the same in
// every subframe. Strong pulses every 20 samples (400 Hz); the decoder wants
// seven a subframe, so the other four are weak and come in pairs of
// opposite sign right after a strong one.
truespeech::Block trueSpeechBlock() {
    truespeech::PulseTrain train;
    train.positions = {0, 20, 21, 40, 41, 50, 51};
    // Columns: 1 is 3a, 0 is a, 2 is -a.
    train.columns = {1, 1, 2, 1, 2, 0, 2};
    train.gainRow = 14;
    std::array<truespeech::PulseTrain, truespeech::kSubframes> trains;
    trains.fill(train);
    const auto frame = truespeech::pulseFrame(truespeech::flatReflection(), trains);
    // If pulseFrame fails, a default-constructed Block is sent instead.
    return frame ? truespeech::pack(*frame) : truespeech::Block{};
}

}  // namespace

// State for one client on either transport. sequenceStep applies to the next audio message only
// and then returns to 1; nextUs is when the next message is due; timer points to the script timer
// owned by the subclass.
struct CameraAudio::Client {
    enum class Phase { Login, Receive, Streaming, Silent, Send } phase = Phase::Login;
    uint32_t sequence = 0;  // the last one sent
    uint32_t received = 0;  // send channel: the last sequence number received
    int64_t sequenceStep = 1;
    int64_t nextUs = 0;
    uint64_t position = 0;  // of the content
    ScriptTimer* timer = nullptr;

    virtual ~Client() = default;
    virtual void sendBytes(const uint8_t* data, size_t size) = 0;
    virtual bool tcp() const = 0;
};

struct CameraAudio::TcpClient final : Connection, CameraAudio::Client {
    // Uses the connection's own script member as this client's script timer.
    TcpClient() { timer = &script; }
    void sendBytes(const uint8_t* data, size_t size) override {
        // See kMaxBacklog: the message is dropped whole, never cut short.
        if (backlog() < kMaxBacklog) send(data, size);
    }
    bool tcp() const override { return true; }
};

struct CameraAudio::UdpClient final : CameraAudio::Client {
    Peer peer;
    int fd = -1;
    int64_t lastHeardUs = 0;
    bool dropped = false;
    ScriptTimer ownTimer;

    UdpClient() { timer = &ownTimer; }
    // Non-blocking and without SIGPIPE; the result of sendto is ignored, so a lost datagram goes
    // unnoticed.
    void sendBytes(const uint8_t* data, size_t size) override {
        ::sendto(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&peer.address), peer.length);
    }
    bool tcp() const override { return false; }
};

// The cipher is built once from the account's key and later used to decipher every non-guest
// login.
CameraAudio::CameraAudio(std::string name, AudioConfig config, Account account, EventsFile& events)
    : name_(std::move(name)),
      config_(std::move(config)),
      account_(std::move(account)),
      cipher_(common::CameraCipher::keyFromText(account_.key)),
      events_(events) {}

CameraAudio::~CameraAudio() {
    if (receivedFd_ >= 0) ::close(receivedFd_);
}

// The received-audio file is opened for appending before the listeners start; a failure to open it
// fails listen with a message.
bool CameraAudio::listen(PollLoop& loop, const std::string& bind, std::string* error) {
    if (!config_.receivedFile.empty()) {
        receivedFd_ =
            ::open(config_.receivedFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (receivedFd_ < 0) {
            if (error) *error = "cannot open " + config_.receivedFile;
            return false;
        }
    }
    // Two listeners, each with TCP and UDP; their ports and UDP descriptors go into ports_[i] and
    // udpFds_[i].
    for (int i = 0; i < 2; ++i) {
        if (!loop.listen(*this, bind, 0, PollLoop::kTcp | PollLoop::kUdp, &ports_[i], &udpFds_[i],
                         error))
            return false;
    }
    return true;
}

std::unique_ptr<Connection> CameraAudio::accepted() {
    return std::make_unique<TcpClient>();
}

// Consumes only whole 64-byte blocks and keeps any remainder in c.in for the next read, e.g. 150
// bytes → two blocks handled, 22 bytes kept.
bool CameraAudio::received(Connection& connection) {
    auto& c = static_cast<TcpClient&>(connection);
    size_t used = 0;
    while (c.in.size() - used >= audio::kActrlBlockSize) {
        // Send-channel audio messages and client blocks are 64 bytes each.
        if (!handleBlock(c, c.in.data() + used, audio::kActrlBlockSize)) return false;
        used += audio::kActrlBlockSize;
    }
    c.in.erase(c.in.begin(), c.in.begin() + long(used));
    // A block may have changed the phase, so the next due time is worked out again.
    c.dueUs = dueOf(c, monotonicUs());
    return true;
}

bool CameraAudio::tick(Connection& connection, int64_t nowUs) {
    auto& c = static_cast<TcpClient&>(connection);
    const bool keep = tickClient(c, nowUs);
    c.dueUs = dueOf(c, nowUs);
    return keep;
}

void CameraAudio::closed(Connection&) {
    events_.note("audio closed");
}

// A UDP peer is identified by its socket and address; its first datagram creates it. Each datagram
// is handled as one block of its own size.
void CameraAudio::datagram(int fd, const uint8_t* data, size_t size, const Peer& from) {
    auto it = std::find_if(peers_.begin(), peers_.end(),
                           [&](const auto& p) { return p->fd == fd && p->peer == from; });
    if (it == peers_.end()) {
        auto peer = std::make_unique<UdpClient>();
        peer->peer = from;
        peer->fd = fd;
        peers_.push_back(std::move(peer));
        it = peers_.end() - 1;
    }
    UdpClient& c = **it;
    c.lastHeardUs = monotonicUs();
    // A false result only marks the peer; tickDevice removes it on its next pass.
    if (!handleBlock(c, data, size)) c.dropped = true;
}

int64_t CameraAudio::tickDevice(int64_t nowUs) {
    int64_t due = kNeverUs;
    // i is not advanced after an erase, because the next peer has moved into slot i.
    for (size_t i = 0; i < peers_.size();) {
        UdpClient& c = *peers_[i];
        if (!c.dropped && !tickClient(c, nowUs)) c.dropped = true;
        if (c.dropped || nowUs - c.lastHeardUs > kPeerTimeoutUs) {
            events_.note("audio closed");
            peers_.erase(peers_.begin() + long(i));
            continue;
        }
        due = std::min(due, dueOf(c, nowUs));
        ++i;
    }
    // The earliest due time among the remaining peers, or kNeverUs when none needs a timer.
    return due;
}

// Streaming is due at its next audio time; Send polls its script every 50 ms; Login, Receive and
// Silent need no timer.
int64_t CameraAudio::dueOf(const Client& c, int64_t nowUs) {
    if (c.phase == Client::Phase::Streaming) return c.nextUs;
    if (c.phase == Client::Phase::Send) return nowUs + kSendScriptUs;
    return kNeverUs;
}

bool CameraAudio::handleBlock(Client& c, const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // Only a client in the Send phase has its audio-tagged messages treated as audio; anything
    // else is parsed as a control block.
    if (c.phase == Client::Phase::Send && audio::hasAudioTag(bytes)) {
        if (size >= audio::kAudioHeaderSize) {
            const auto header = audio::parseAudioHeader(
                std::span<const uint8_t, audio::kAudioHeaderSize>(data, audio::kAudioHeaderSize));
            // received 0 means no audio yet; after that any step other than +1 is noted, e.g. last
            // 7 then 9 gives "audio gap 7 9".
            if (c.received == 0)
                events_.note("audio first sequence %u", header.sequence);
            else if (header.sequence != c.received + 1)
                events_.note("audio gap %u %u", c.received, header.sequence);
            c.received = header.sequence;
        }
        // One 32-byte block after a 32-byte header, as the send channel carries it.
        if (size == audio::kActrlBlockSize && receivedFd_ >= 0) {
            if (::write(receivedFd_, data + audio::kAudioHeaderSize, audio::kTrueSpeechBlock) < 0)
                events_.note("audio cannot write received audio");
        }
        return true;
    }
    const auto block = audio::parseActrlBlock(bytes);
    // Unparsable input is noted and ignored; the client is kept.
    if (!block) {
        events_.note("audio junk %zu", size);
        return true;
    }
    // Login blocks are handled in every phase, not only in Login.
    if (block->kind == uint8_t(audio::ActrlKind::LoginCipher) ||
        block->kind == uint8_t(audio::ActrlKind::LoginText))
        return handleLogin(c, block->kind, block->user, block->password);
    events_.note("audio actrl %u %u", unsigned(block->kind), unsigned(block->argument));
    const auto reply = [&](uint8_t kind, int16_t volume) {
        const auto r = audio::buildActrlReply(kind, audio::ChannelKind::Send, volume);
        c.sendBytes(r.data(), r.size());
    };
    switch (audio::ActrlKind(block->kind)) {
        case audio::ActrlKind::Start:
            // Start in Receive begins streaming; nextUs is set to the timer's start, so the first
            // message goes out on the next tick.
            if (c.phase == Client::Phase::Receive) {
                c.phase = Client::Phase::Streaming;
                c.timer->start(monotonicUs());
                c.nextUs = c.timer->startUs();
            } else if (c.phase == Client::Phase::Send) {
                reply(audio::kReplyAcknowledge, 0);
            }
            break;
        case audio::ActrlKind::KeepAlive:
            // The send channel's watchdog lives on these acknowledgements.
            if (c.phase == Client::Phase::Send) reply(audio::kReplyAcknowledge, 0);
            break;
        case audio::ActrlKind::ServerVolume:
            if (c.phase == Client::Phase::Send)
                reply(audio::kReplyVolume, int16_t(block->argument));
            break;
        // Either disconnect ends this client: false closes a TCP connection and marks a UDP peer
        // as dropped.
        case audio::ActrlKind::DisconnectReceive:
        case audio::ActrlKind::DisconnectSend:
            return false;
        default:
            break;
    }
    return true;
}

bool CameraAudio::handleLogin(Client& c, uint8_t kind, std::string_view user,
                              const std::array<uint8_t, 32>& password) {
    bool ok = false;
    common::CameraPasswordStore store;
    if (kind == uint8_t(audio::ActrlKind::LoginCipher)) {
        // Only 22 bytes travel: two whole blocks, so passwords of up to 15 characters.
        store.assign(std::span(password).first(16));
    } else {
        const auto end = std::find(password.begin(), password.end(), uint8_t(0));
        store.assign(std::span(password.begin(), end));
    }
    if (store.isGuest()) {
        ok = account_.guest && user == "guest";
    } else {
        ok = user == account_.user && store.decipheredText(cipher_) == account_.password;
    }
    // The login kind alone decides the channel: cipher means receive, text means send.
    const bool receive = kind == uint8_t(audio::ActrlKind::LoginCipher);
    const auto channel = receive ? audio::ChannelKind::Receive : audio::ChannelKind::Send;
    // For a send login under any answer other than accept, the client stays in Login; full and
    // other send a reply, silent sends nothing.
    if (!receive && config_.sendLogin != SendLoginAnswer::Accept) {
        events_.note("audio login %u %.*s unanswered", unsigned(kind), int(user.size()),
                     user.data());
        uint8_t answer = 0;
        if (config_.sendLogin == SendLoginAnswer::Full) answer = audio::kReplyFull;
        if (config_.sendLogin == SendLoginAnswer::Other) answer = audio::kReplyAcknowledge;
        if (answer) {
            const auto r = audio::buildActrlReply(answer, channel);
            c.sendBytes(r.data(), r.size());
        }
        return true;
    }
    events_.note("audio login %u %.*s %s", unsigned(kind), int(user.size()), user.data(),
                 ok ? "accepted" : "refused");
    const auto r =
        audio::buildActrlReply(ok ? audio::kReplyAccepted : audio::kReplyRefused, channel);
    c.sendBytes(r.data(), r.size());
    // After a refusal a TCP connection stays open (true), while a UDP peer gets false and is
    // dropped.
    if (!ok) return c.tcp();
    // A repeated login after the first changes no phase.
    if (c.phase == Client::Phase::Login) {
        c.phase = receive ? Client::Phase::Receive : Client::Phase::Send;
        if (!receive) c.timer->start(monotonicUs());
    }
    return true;
}

// Send runs only its script; Streaming runs the script, then sends audio when due; any other phase
// does nothing.
bool CameraAudio::tickClient(Client& c, int64_t nowUs) {
    if (c.phase == Client::Phase::Send) return runScript(c, nowUs);
    if (c.phase != Client::Phase::Streaming) return true;
    if (!runScript(c, nowUs)) return false;
    // The script may have made the client Silent, in which case no audio goes out.
    if (c.phase != Client::Phase::Streaming || nowUs < c.nextUs) return true;
    sendAudio(c);
    const int blocks = config_.content == AudioContent::Pcm ? 8 : config_.blocks;
    c.nextUs += blocks * kBlockUs;
    // When more than 1 s behind, nextUs jumps to now instead of sending a burst, e.g. nextUs 2 s
    // in the past becomes nowUs.
    if (nowUs - c.nextUs > 1'000'000) c.nextUs = nowUs;
    return true;
}

void CameraAudio::fillContent(uint8_t* out, size_t bytes, uint64_t& position) {
    // TrueSpeech fills only whole blocks and leaves position unchanged.
    if (config_.content == AudioContent::TrueSpeech) {
        static const truespeech::Block block = trueSpeechBlock();
        for (size_t at = 0; at + block.size() <= bytes; at += block.size())
            std::memcpy(out + at, block.data(), block.size());
        return;
    }
    // A steady tone in 16-bit little-endian samples.
    for (size_t i = 0; i + 1 < bytes; i += 2, ++position) {
        const double phase = double(position % kTonePeriod) / kTonePeriod;
        const auto v = int16_t(std::lround(kToneAmplitude * std::sin(2 * M_PI * phase)));
        out[i] = uint8_t(v);
        out[i + 1] = uint8_t(uint16_t(v) >> 8);
    }
}

void CameraAudio::sendAudio(Client& c) {
    // PCM always carries 256 bytes; TrueSpeech carries blocks × 32, e.g. 4 blocks → 128 bytes.
    const size_t payload = config_.content == AudioContent::Pcm
                               ? kPcmPayload
                               : size_t(config_.blocks) * audio::kTrueSpeechBlock;
    uint8_t message[audio::kMaxAudioDatagram];
    const int64_t wallMs = os::clock().wallMs();
    // The step wraps through uint32; a Back of 3 after sequence 10 sends 7.
    c.sequence = uint32_t(int64_t(c.sequence) + c.sequenceStep);
    c.sequenceStep = 1;
    audio::buildAudioHeader(
        std::span<uint8_t, audio::kAudioHeaderSize>(message, audio::kAudioHeaderSize),
        {uint32_t(payload), c.sequence, uint32_t(wallMs / 1000), uint32_t(wallMs % 1000 * 1000)});
    fillContent(message + audio::kAudioHeaderSize, payload, c.position);
    c.sendBytes(message, audio::kAudioHeaderSize + payload);
}

bool CameraAudio::runScript(Client& c, int64_t nowUs) {
    using Kind = AudioEvent::Kind;
    const auto channel =
        c.phase == Client::Phase::Send ? audio::ChannelKind::Send : audio::ChannelKind::Receive;
    // Handles every script event due by now, in order; Refuse, Full and Silence make the client
    // Silent and stop, and Close returns false so the client is closed.
    for (long next; (next = c.timer->nextDue(config_.script, nowUs)) >= 0;) {
        const AudioEvent& e = config_.script[size_t(next)];
        switch (e.kind) {
            case Kind::Refuse:
            case Kind::Full: {
                const auto r = audio::buildActrlReply(
                    e.kind == Kind::Refuse ? audio::kReplyRefused : audio::kReplyFull, channel);
                c.sendBytes(r.data(), r.size());
                c.phase = Client::Phase::Silent;
                return true;
            }
            case Kind::Silence:
                c.phase = Client::Phase::Silent;
                return true;
            case Kind::Close:
                return false;
            case Kind::Volume: {
                const auto r =
                    audio::buildActrlReply(audio::kReplyVolume, channel, int16_t(e.value));
                c.sendBytes(r.data(), r.size());
                break;
            }
            case Kind::Jump:
                c.sequenceStep = e.value;
                break;
            case Kind::Back:
                c.sequenceStep = -int64_t(e.value);
                break;
            default:
                sendMalformed(c, e.kind);
                break;
        }
    }
    return true;
}

// Each kind gives a header whose claimed length disagrees with what follows: beyond claims 256 but
// carries 64; over claims 300; partial claims 40; short is cut to 20 bytes; unknown-tag overwrites
// the start of the header.
void CameraAudio::sendMalformed(Client& c, AudioEvent::Kind kind) {
    using Kind = AudioEvent::Kind;
    std::vector<uint8_t> m(audio::kAudioHeaderSize);
    auto header = [&](uint32_t claimed) {
        audio::buildAudioHeader(
            std::span<uint8_t, audio::kAudioHeaderSize>(m.data(), audio::kAudioHeaderSize),
            {claimed, c.sequence, 0, 0});
    };
    switch (kind) {
        case Kind::LengthBeyond:
            header(256);
            m.resize(m.size() + 64, 0x11);
            break;
        case Kind::LengthOver:
            header(300);
            m.resize(m.size() + 300, 0x11);
            break;
        case Kind::LengthPartial:
            header(40);
            m.resize(m.size() + 40, 0x11);
            break;
        case Kind::Short:
            header(0);
            m.resize(20);
            break;
        case Kind::UnknownTag:
            header(0);
            std::memcpy(m.data(), "XYZZY", 5);
            break;
        default:
            return;
    }
    c.sendBytes(m.data(), m.size());
}

// Other keys set *known to false and return true, so the caller can offer the key elsewhere; false
// means a bad value, with the message in *error.
bool applyAudioOption(AudioConfig& c, std::string_view key, std::string_view value, bool* known,
                      std::string* error) {
    *known = true;
    if (key == "audio") {
        if (value == "pcm")
            c.content = AudioContent::Pcm;
        else if (value == "truespeech")
            c.content = AudioContent::TrueSpeech;
        else if (value == "none")
            c.content = AudioContent::None;
        else
            return bad(error, "audio must be truespeech, pcm or none");
        return true;
    }
    if (key == "audioblocks") {
        int n = 0;
        // audioblocks must be 1..8.
        if (!toInt(value, n) || n < 1 || n > 8) return bad(error, "audioblocks must be 1..8");
        c.blocks = n;
        return true;
    }
    if (key == "audio-login") {
        if (value == "accept")
            c.sendLogin = SendLoginAnswer::Accept;
        else if (value == "full")
            c.sendLogin = SendLoginAnswer::Full;
        else if (value == "other")
            c.sendLogin = SendLoginAnswer::Other;
        else if (value == "silent")
            c.sendLogin = SendLoginAnswer::Silent;
        else
            return bad(error, "audio-login must be accept, full, other or silent");
        return true;
    }
    if (key == "audio-received") {
        c.receivedFile = value;
        return true;
    }
    if (key != "audio-script") {
        *known = false;
        return true;
    }
    std::vector<ScriptItem> items;
    if (!parseScriptItems(value, items, error)) return false;
    using Kind = AudioEvent::Kind;
    static const std::pair<const char*, Kind> kNames[] = {
        {"refuse", Kind::Refuse},
        {"full", Kind::Full},
        {"silence", Kind::Silence},
        {"close", Kind::Close},
        {"volume", Kind::Volume},
        {"jump", Kind::Jump},
        {"back", Kind::Back},
        {"length-beyond", Kind::LengthBeyond},
        {"length-over", Kind::LengthOver},
        {"length-partial", Kind::LengthPartial},
        {"short", Kind::Short},
        {"unknown-tag", Kind::UnknownTag},
    };
    for (const ScriptItem& item : items) {
        auto it = std::find_if(std::begin(kNames), std::end(kNames),
                               [&](const auto& n) { return item.what == n.first; });
        if (it == std::end(kNames))
            return bad(error, "unknown audio script event " + std::string(item.what));
        AudioEvent e;
        e.atMs = item.atMs;
        e.kind = it->second;
        // The number is optional; without one, e.value keeps its default.
        if (!item.value.empty() && !toInt(item.value, e.value))
            return bad(error, std::string(item.what) + " needs a number");
        c.script.push_back(e);
    }
    // stable_sort keeps events with the same time in the order they were given.
    std::stable_sort(c.script.begin(), c.script.end(),
                     [](const auto& a, const auto& b) { return a.atMs < b.atMs; });
    return true;
}

}  // namespace vtl::camsim
