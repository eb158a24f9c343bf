/*
 * Simulates Motion-JPEG network cameras, each serving TCP and UDP on one port through a poll loop.
 * Incoming bytes are split into fixed command blocks or length-prefixed CTRL requests, written to
 * an events file and dispatched. A login checked against the configured account leads, after login
 * completion, to a stream of pre-encoded JPEG loop frames behind a media header at each client's
 * rate. A per-client script, timed from login completion, flips status and event bits, changes
 * size or quality, silences or drops the client, or sends malformed messages and UDP chunk
 * sequences. TCP clients are connections owned by the loop; UDP clients live in each camera's peer
 * list, ticked by tickDevice and forgotten after 15 seconds of silence. The remaining functions
 * turn option text into MjpegConfig.
 */
#include "tools/camsim/mjpeg_camera.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/camera_password.h"
#include "filters/mjpeg/camera_wire.h"
#include "netlib/wire.h"
#include "platform/os/clock.h"
#include "tools/camsim/options.h"

namespace vtl::camsim {

namespace wire = mjpeg;

namespace {

// Once more than 1 MiB waits unsent on a TCP connection, further messages are skipped rather than
// queued.
constexpr size_t kMaxBacklog = 1 << 20;
// Payload bytes one UDP datagram carries after its chunk header.
constexpr size_t kChunkData = wire::kMaxDatagram - wire::kChunkHeader;
// Fifteen seconds without a datagram from a UDP peer.
constexpr int64_t kPeerTimeoutUs = 15'000'000;

// The camera's own adjustable properties.
struct OwnControl {
    // Property id as listed in the index reply and used by info, value and set requests.
    uint16_t id;
    uint16_t attributes;
    // Items answered to an info request; fixed after construction.
    std::vector<wire::PropItem> info;
    // Items answered to a value request; a set request replaces them all.
    std::vector<wire::PropItem> value;
};

// Three controls: a number at 128 with items 0 and 255, a text holding the camera name, and a
// choice among two texts at value 0.
std::vector<OwnControl> initialControls(const std::string& cameraName) {
    return {
        {0x0101,
         0x0001,
         {wire::textItem("Brightness"), wire::numberItem(1, 0), wire::numberItem(1, 255)},
         {wire::numberItem(1, 128)}},
        {0x0102, 0x0002, {wire::textItem("Title")}, {wire::textItem(cameraName)}},
        {0x0103,
         0x0001,
         {wire::textItem("Mode"), wire::textItem("Day"), wire::textItem("Night")},
         {wire::numberItem(2, 0)}},
    };
}

// Direction 0 lowers by 16 and 255 raises by 16, clamped to 0..255 (10 becomes 0, 250 becomes
// 255); any other direction leaves the value as it is.
uint8_t step(uint8_t value, uint16_t direction) {
    if (direction == 0) return uint8_t(std::max(0, value - 16));
    if (direction == 255) return uint8_t(std::min(255, value + 16));
    return value;
}

}  // namespace

// What a TCP connection and a UDP peer have in common: one client of the camera.
struct Client {
    // Login becomes LoggedIn or Refused on a login block, LoggedIn becomes Streaming on login
    // completion, and the script can turn Streaming into Silent. Commands are handled only when
    // LoggedIn or Streaming, and frames are sent only when Streaming.
    enum class Phase { Login, Refused, LoggedIn, Streaming, Silent } phase = Phase::Login;
    // Channel 1..4 whose picture is streamed.
    int channel = 1;
    // Frames per second requested by the client, 1..120.
    int rate = 25;
    // Login blocks seen so far, counted against udpAnswerAfter.
    int logins = 0;
    // Status and event bits set by the script and copied into every media header sent to this
    // client.
    uint8_t status = 0;
    uint8_t events = 0;
    int64_t nextFrameUs = 0;
    // Position in the loop, taken modulo the loop length, so it keeps counting across channel and
    // size changes.
    size_t frameIndex = 0;
    // Script timer of this client; each subclass points it at its own timer.
    ScriptTimer* timer = nullptr;

    virtual ~Client() = default;
    // One whole message to the client; false when it had to be skipped.
    virtual bool sendMessage(const uint8_t* data, size_t size) = 0;
    // Bytes that skip the backlog check and chunking, used for deliberately broken output.
    virtual void sendRaw(const uint8_t* data, size_t size) = 0;
    virtual bool tcp() const = 0;
};

struct TcpClient final : Connection, Client {
    // The connection's own script timer drives this client's script.
    TcpClient() { timer = &script; }
    bool sendMessage(const uint8_t* data, size_t size) override {
        // A skipped frame is simply lost; the next tick sends the following one.
        if (backlog() > kMaxBacklog) return false;
        send(data, size);
        return true;
    }
    void sendRaw(const uint8_t* data, size_t size) override { send(data, size); }
    bool tcp() const override { return true; }
};

struct UdpClient final : Client {
    Peer peer;
    int fd = -1;
    // Incremented per message; all chunks of one message carry the same number.
    uint32_t messageNumber = 0;
    // Time of the last datagram, checked against kPeerTimeoutUs.
    int64_t lastHeardUs = 0;
    ScriptTimer ownTimer;
    // Set instead of erasing at once; tickDevice removes the peer and notes "closed".
    bool dropped = false;

    UdpClient() { timer = &ownTimer; }
    // claimedLength goes into the header apart from the bytes actually sent, so broken chunk
    // sequences can lie about a chunk's size. Send errors are ignored on the non-blocking socket.
    void sendChunk(uint32_t number, uint32_t total, uint32_t offset, const uint8_t* data,
                   uint32_t length, uint32_t claimedLength) {
        uint8_t datagram[wire::kMaxDatagram];
        wire::buildChunkHeader(std::span<uint8_t, wire::kChunkHeader>(datagram, wire::kChunkHeader),
                               {number, total, offset, claimedLength});
        std::memcpy(datagram + wire::kChunkHeader, data, length);
        ::sendto(fd, datagram, wire::kChunkHeader + length, MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&peer.address), peer.length);
    }
    bool sendMessage(const uint8_t* data, size_t size) override {
        const uint32_t number = ++messageNumber;
        // A message of 2 * kChunkData + 10 bytes goes out as three chunks at offsets 0, kChunkData
        // and 2 * kChunkData, the last holding 10 bytes; an empty message sends nothing but still
        // uses up a number.
        for (size_t at = 0; at < size; at += kChunkData) {
            const uint32_t length = uint32_t(std::min(kChunkData, size - at));
            sendChunk(number, uint32_t(size), uint32_t(at), data + at, length, length);
        }
        // Always true: UDP has no backlog to check.
        return true;
    }
    void sendRaw(const uint8_t* data, size_t size) override {
        ::sendto(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&peer.address), peer.length);
    }
    bool tcp() const override { return false; }
};

// One simulated camera. Picture size, quality, adjustments and output are camera-wide, so one
// client's command changes what every client of the camera receives.
struct MjpegCameras::Camera final : PollLoop::Device {
    MjpegCameras* owner = nullptr;
    MjpegConfig config;
    uint16_t port = 0;
    int udpFd = -1;
    EventsFile events;
    std::unique_ptr<common::CameraCipher> cipher;
    // Resolution code used for frames; changed by clients and by the script.
    int resolutionCode = 1;
    int quality = 60;
    uint8_t brightness = 128;
    uint8_t sharpness = 128;
    uint8_t zoom = 0;
    // Once set, every media header reports the adjustment values as valid.
    bool adjusted = false;  // a camera-control command moved the bytes
    // Digital output state set by DigitalOutput commands.
    bool output = false;
    std::vector<OwnControl> controls;
    std::vector<std::unique_ptr<UdpClient>> peers;
    std::unique_ptr<CameraAudio> audio;

    std::unique_ptr<Connection> accepted() override { return std::make_unique<TcpClient>(); }
    bool received(Connection& c) override;
    // The connection is due again at its next frame only while streaming; in every other phase it
    // waits until more input arrives.
    bool tick(Connection& c, int64_t nowUs) override {
        auto& client = static_cast<TcpClient&>(c);
        const bool keep = tickClient(client, nowUs);
        c.dueUs = client.phase == Client::Phase::Streaming ? client.nextFrameUs : kNeverUs;
        return keep;
    }
    void closed(Connection&) override { events.note("closed"); }
    void datagram(int fd, const uint8_t* data, size_t size, const Peer& from) override;
    int64_t tickDevice(int64_t nowUs) override;

    // false: close the connection
    bool handleInput(Client& c, const uint8_t* data, size_t size);
    void handleCommand(Client& c, const wire::ParsedCommand& command);
    void handleRequest(Client& c, const wire::ParsedCtrlRequest& request);
    void handleLogin(Client& c, const wire::ParsedCommand& command);
    bool tickClient(Client& c, int64_t nowUs);
    bool runScript(Client& c, int64_t nowUs);
    void sendFrame(Client& c, int channel, int code, char form = 'I');
    void sendReply(Client& c, uint8_t kind, std::string_view name) {
        const auto reply = wire::buildCtrlReply(kind, name);
        c.sendMessage(reply.data(), reply.size());
    }
    void sendMalformed(Client& c, MjpegEvent::Kind kind);
    std::shared_ptr<const VideoLoop> loopFor(int channel, int code);
    OwnControl* control(uint16_t id) {
        auto it = std::find_if(controls.begin(), controls.end(),
                               [&](const OwnControl& o) { return o.id == id; });
        return it == controls.end() ? nullptr : &*it;
    }
};

// The camera name defaults to the section name before the controls copy it; the config is moved in
// last because the fields above read from it first.
MjpegCameras::MjpegCameras(std::vector<MjpegConfig> configs) {
    for (auto& config : configs) {
        auto camera = std::make_unique<Camera>();
        camera->owner = this;
        if (config.cameraName.empty()) config.cameraName = config.name;
        camera->resolutionCode = config.resolutionCode;
        camera->quality = config.quality;
        camera->controls = initialControls(config.cameraName);
        camera->cipher =
            std::make_unique<common::CameraCipher>(common::CameraCipher::keyFromText(config.key));
        camera->config = std::move(config);
        cameras_.push_back(std::move(camera));
    }
}

MjpegCameras::~MjpegCameras() {
    stop();
}

// Stops at the first camera that fails. The poll thread starts only after every camera is
// listening.
bool MjpegCameras::start(std::string* error) {
    for (auto& c : cameras_) {
        std::string why;
        // Encoding the first loop here reports a broken encoder before anyone connects.
        if (!c->loopFor(1, c->resolutionCode)) {
            if (error) *error = c->config.name + ": cannot encode its pictures";
            return false;
        }
        if (!c->config.eventsFile.empty() && !c->events.open(c->config.eventsFile)) {
            if (error) *error = c->config.name + ": cannot open " + c->config.eventsFile;
            return false;
        }
        // One call opens TCP and UDP on the same port, filling in the port actually bound and the
        // UDP socket.
        if (!loop_.listen(*c, c->config.bind, c->config.port, PollLoop::kTcp | PollLoop::kUdp,
                          &c->port, &c->udpFd, &why)) {
            if (error) *error = c->config.name + ": " + why;
            return false;
        }
        // The audio service gets the same account and events file as the camera.
        if (c->config.audio.content != AudioContent::None) {
            c->audio = std::make_unique<CameraAudio>(
                c->config.name, c->config.audio,
                CameraAudio::Account{c->config.user, c->config.password, c->config.guest,
                                     c->config.key},
                c->events);
            if (!c->audio->listen(loop_, c->config.bind, &why)) {
                if (error) *error = c->config.name + " audio: " + why;
                return false;
            }
        }
    }
    loop_.start("camsim-mjpeg");
    return true;
}

void MjpegCameras::stop() {
    loop_.stop();
}

// One endpoint per camera, plus one per audio service whose line text names both its microphone
// and speaker ports.
std::vector<Endpoint> MjpegCameras::endpoints() const {
    std::vector<Endpoint> all;
    for (const auto& c : cameras_) {
        all.push_back({"mjpeg", c->config.name, c->config.bind, c->port, {}});
        if (!c->audio) continue;
        Endpoint a{"audio", c->config.name, c->config.bind, c->audio->microphonePort(), {}};
        a.line = "audio " + c->config.name + " mic " + c->config.bind + ":" +
                 std::to_string(c->audio->microphonePort()) + " speaker " + c->config.bind + ":" +
                 std::to_string(c->audio->speakerPort());
        all.push_back(a);
    }
    return all;
}

// Returns null for a resolution code with no picture size. Each loop is loopFrames key frames
// covering one second, and the channel is part of the burned-in name, so every channel, size and
// quality gets its own cached loop; a quality change encodes a new loop on the next frame. Example
// budget: quality 60 at 320x240 gives 60 * 76800 / 4000 = 1152 kbit, and quality 1 at 160x120
// gives 4, raised to the floor of 32.
std::shared_ptr<const VideoLoop> MjpegCameras::Camera::loopFor(int channel, int code) {
    const auto size = wire::pictureSizeOf(code);
    if (!size) return nullptr;
    VideoSettings v;
    v.codec = netlib::tag("MJPG");
    v.width = size->width;
    v.height = size->height;
    v.fps = config.loopFrames;
    v.loopSeconds = 1;
    v.frameMode = 1;
    v.gop = 1;
    // Quality 1..100 picks the bit budget; each setting is encoded once.
    const int q = std::clamp(quality, 1, 100);
    v.bitrateKbit = std::max(32, q * v.width * v.height / 4000);
    v.name = config.cameraName + " ch" + std::to_string(channel);
    std::string why;
    auto loop = owner->cache_.video(v, &why);
    if (!loop) owner->log_.warn("%s: cannot encode: %s", config.name.c_str(), why.c_str());
    return loop;
}

// Bytes are split into messages: a CTRL request carries its total length in the 16 bits after the
// tag, and anything else is taken as one fixed-size command block. At least 6 bytes must be
// buffered before any message is taken.
bool MjpegCameras::Camera::received(Connection& connection) {
    auto& c = static_cast<TcpClient&>(connection);
    size_t used = 0;
    for (;;) {
        const size_t left = c.in.size() - used;
        const uint8_t* at = c.in.data() + used;
        size_t size = wire::kCommandBlockSize;
        if (left >= 6 && std::memcmp(at, "CTRL", 4) == 0) {
            size = wire::get16(at + 4);
            // A length outside the request limits cannot be framed, so the connection is closed.
            if (size < wire::kCtrlRequestHeader || size > wire::kCtrlRequestBuffer) {
                owner->log_.warn("%s: client sent a bad CTRL length; closing", config.name.c_str());
                return false;
            }
        }
        // An incomplete message stays buffered until more bytes arrive.
        if (left < size || left < 6) break;
        if (!handleInput(c, at, size)) return false;
        used += size;
    }
    // Consumed bytes are erased once, after every complete message has been handled.
    c.in.erase(c.in.begin(), c.in.begin() + long(used));
    return true;
}

// Each datagram is taken as one whole message; the first datagram from an unknown address creates
// a new peer.
void MjpegCameras::Camera::datagram(int fd, const uint8_t* data, size_t size, const Peer& from) {
    auto it =
        std::find_if(peers.begin(), peers.end(), [&](const auto& p) { return p->peer == from; });
    if (it == peers.end()) {
        auto peer = std::make_unique<UdpClient>();
        peer->peer = from;
        peer->fd = fd;
        peers.push_back(std::move(peer));
        it = peers.end() - 1;
    }
    UdpClient& c = **it;
    c.lastHeardUs = monotonicUs();
    // Only a Disconnect makes handleInput fail here.
    if (!handleInput(c, data, size)) c.dropped = true;
}

// Returns the earliest next frame among streaming peers, or kNeverUs when none is streaming.
int64_t MjpegCameras::Camera::tickDevice(int64_t now) {
    int64_t due = kNeverUs;
    for (size_t i = 0; i < peers.size();) {
        UdpClient& c = *peers[i];
        // A dropped peer is not ticked again, only removed below.
        if (!c.dropped && !tickClient(c, now)) c.dropped = true;
        // A peer that went quiet (a client keeps its rate request coming) is forgotten.
        if (c.dropped || now - c.lastHeardUs > kPeerTimeoutUs) {
            events.note("closed");
            // The index stays put after erasing, so the next peer is not skipped.
            peers.erase(peers.begin() + long(i));
            continue;
        }
        if (c.phase == Client::Phase::Streaming) due = std::min(due, c.nextFrameUs);
        ++i;
    }
    return due;
}

// Returns false only for a Disconnect block. Malformed CTRL requests and blocks of the wrong size
// are noted and ignored, and CTRL requests are answered only while streaming. A login is handled
// in every phase, so a refused client may try again.
bool MjpegCameras::Camera::handleInput(Client& c, const uint8_t* data, size_t size) {
    if (size >= wire::kCtrlRequestHeader && std::memcmp(data, "CTRL", 4) == 0) {
        const auto request = wire::parseCtrlRequest({data, size});
        if (!request) {
            events.note("ctrl malformed %zu", size);
            return true;
        }
        events.note("ctrl %u %u %u %u %zu", unsigned(request->kind), unsigned(request->sequence),
                    unsigned(request->id), unsigned(request->itemCount), size);
        if (c.phase == Client::Phase::Streaming) handleRequest(c, *request);
        return true;
    }
    if (size != wire::kCommandBlockSize) {
        events.note("junk %zu", size);
        return true;
    }
    const auto command =
        wire::parseCommandBlock(std::span<const uint8_t, wire::kCommandBlockSize>(data, size));
    if (command.code == uint8_t(wire::CommandCode::Login)) {
        handleLogin(c, command);
        return true;
    }
    // The whole block, so tests can compare every byte; never a password.
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    // The first 12 bytes give 24 hex digits; a trailing " +" marks any nonzero byte after them.
    for (size_t i = 0; i < 12; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    bool restZero = std::all_of(data + 12, data + size, [](uint8_t b) { return b == 0; });
    events.note("block %u %s%s", unsigned(command.code), hex.c_str(), restZero ? "" : " +");
    if (command.code == uint8_t(wire::CommandCode::Disconnect)) return false;
    if (c.phase == Client::Phase::LoggedIn || c.phase == Client::Phase::Streaming)
        handleCommand(c, command);
    return true;
}

// The login is counted before the UDP check. With udpAnswerAfter at 2, UDP logins 1 and 2 go
// unanswered and the third is checked; at -1 none are answered, and TCP logins are always checked.
// A guest password block passes only for user "guest" when guests are allowed; any other compares
// the user with the first 8 characters of the account, so "administrator" must be sent as
// "administ". refuse overrides both.
void MjpegCameras::Camera::handleLogin(Client& c, const wire::ParsedCommand& command) {
    ++c.logins;
    if (!c.tcp() && (config.udpAnswerAfter < 0 || c.logins <= config.udpAnswerAfter)) {
        events.note("login %s unanswered", command.user.c_str());
        return;
    }
    common::CameraPasswordStore store;
    store.assign(command.password);
    bool ok = false;
    if (store.isGuest()) {
        ok = config.guest && command.user == "guest";
    } else {
        ok = command.user == config.user.substr(0, 8) &&
             store.decipheredText(*cipher) == config.password;
    }
    if (config.refuse) ok = false;
    events.note("login %s %s", command.user.c_str(), ok ? "accepted" : "refused");
    if (!ok) {
        c.phase = Client::Phase::Refused;
        sendReply(c, wire::kReplyLoginRefused, "");
        return;
    }
    c.phase = Client::Phase::LoggedIn;
    // The requested channel is clamped into 1..4 instead of being refused.
    c.channel = std::clamp<int>(command.channel, 1, 4);
    sendReply(c, wire::kReplyCameraName, config.cameraName);
}

void MjpegCameras::Camera::handleCommand(Client& c, const wire::ParsedCommand& command) {
    using Code = wire::CommandCode;
    switch (Code(command.code)) {
        case Code::LoginCompletion:
            // Only a client that has just logged in starts streaming; a repeated completion is
            // ignored.
            if (c.phase != Client::Phase::LoggedIn) break;
            c.phase = Client::Phase::Streaming;
            // The script clock starts now, and the first frame is due at once.
            c.timer->start(monotonicUs());
            c.nextFrameUs = c.timer->startUs();
            sendReply(c,
                      config.propertyProtocol ? wire::kReplyPropertyProtocol : wire::kReplyLocation,
                      config.location);
            break;
        case Code::FrameRate:
            // Rates outside 1..120 are ignored.
            if (command.byteArgument >= 1 && command.byteArgument <= 120)
                c.rate = command.byteArgument;
            break;
        case Code::PictureOrQuality:
            // 0xFF in the byte argument means no size is given, and then the word argument may set
            // quality; a word of 0 passes this check.
            if (command.byteArgument != 0xFF && command.byteArgument <= 2) {
                // Clients send 640 x 480 as code 2, so 2 means the full picture here.
                resolutionCode = command.byteArgument == 2 ? 3 : command.byteArgument;
            } else if (command.wordArgument != 0xFFFF && command.wordArgument <= 100) {
                quality = command.wordArgument;
            }
            break;
        case Code::CameraControl:
            // Set by every camera-control command, even one that moves none of the three values.
            adjusted = true;
            if (command.argumentA == 0x1001) brightness = step(brightness, command.argumentB);
            if (command.argumentA == 0x1004) sharpness = step(sharpness, command.argumentB);
            if (command.argumentA == 0x1007) zoom = step(zoom, command.argumentB);
            break;
        case Code::SwitchChannel:
            if (command.secondChannel >= 1 && command.secondChannel <= 4)
                c.channel = command.secondChannel;
            break;
        case Code::SelectChannel:
            if (command.argumentA >= 1 && command.argumentA <= 4) c.channel = command.argumentA;
            break;
        case Code::DigitalOutput:
            // The output is on only for argument 2; any other value turns it off.
            output = command.argumentB == 2;
            break;
        default:
            break;
    }
}

// Unknown control ids and item lists that run short get no reply, and a short item list leaves the
// control unchanged.
void MjpegCameras::Camera::handleRequest(Client& c, const wire::ParsedCtrlRequest& r) {
    std::vector<uint8_t> reply;
    switch (r.kind) {
        case wire::CtrlKind::IndexList: {
            std::vector<wire::PropEntry> entries;
            for (const auto& o : controls)
                entries.push_back({o.id, o.attributes});
            reply = wire::buildPropIndex(entries);
            break;
        }
        case wire::CtrlKind::Info:
        case wire::CtrlKind::Value: {
            const OwnControl* o = control(r.id);
            if (!o) return;
            const bool info = r.kind == wire::CtrlKind::Info;
            reply = wire::buildPropRecord(info ? wire::PropKind::Info : wire::PropKind::Value,
                                          o->id, info ? o->info : o->value);
            break;
        }
        case wire::CtrlKind::SetValue: {
            OwnControl* o = control(r.id);
            if (!o) return;
            // Items as a client sends them: kind, then a length byte and text,
            // or as many bytes as the kind says.
            std::vector<wire::PropItem> items;
            size_t at = 0;
            for (int i = 0; i < r.itemCount; ++i) {
                if (at >= r.items.size()) return;
                const uint8_t kind = r.items[at++];
                if (kind == 0) {
                    // Text item: a length byte and that many bytes, both of which must lie inside
                    // the request.
                    if (at >= r.items.size() || at + 1 + r.items[at] > r.items.size()) return;
                    const size_t length = r.items[at];
                    items.push_back(
                        wire::textItem({reinterpret_cast<const char*>(&r.items[at + 1]), length}));
                    at += 1 + length;
                } else if (kind == 0xFF) {
                    // Kind 0xFF is an item with no content.
                    items.push_back(wire::PropItem{});
                } else {
                    // Any other kind is a number whose byte count is the kind, capped at 4, read
                    // little-endian: kind 2 with bytes 34 12 (hex) gives 0x1234.
                    const size_t width = std::min<size_t>(kind, 4);
                    if (at + width > r.items.size()) return;
                    uint32_t value = 0;
                    for (size_t b = 0; b < width; ++b)
                        value |= uint32_t(r.items[at + b]) << (8 * b);
                    items.push_back(wire::numberItem(uint8_t(width), value));
                    at += width;
                }
            }
            // The whole value list is replaced and echoed back as a value record.
            o->value = items;
            reply = wire::buildPropRecord(wire::PropKind::Value, o->id, o->value);
            break;
        }
    }
    c.sendMessage(reply.data(), reply.size());
}

// Returns false when the script drops the client. The script runs first because it may silence the
// client or change its size. Frames are spaced 1,000,000 / rate microseconds apart, 40,000 at 25
// per second. If now is 3,000,000 and the next frame was due at 0, it moves to 40,000, which is
// still more than a second behind, so it restarts at now.
bool MjpegCameras::Camera::tickClient(Client& c, int64_t now) {
    if (c.phase != Client::Phase::Streaming) return true;
    if (!runScript(c, now)) return false;
    // The script may have ended streaming, and a frame is sent only once it is due.
    if (c.phase != Client::Phase::Streaming || now < c.nextFrameUs) return true;
    sendFrame(c, c.channel, resolutionCode);
    c.nextFrameUs += 1000000 / std::max(1, c.rate);
    // After a stall start afresh instead of sending a burst.
    if (now - c.nextFrameUs > 1000000) c.nextFrameUs = now;
    return true;
}

// Code 7 goes into the header as it is while the picture uses the current size. A frame too big
// for one message is skipped with a warning. The wall-clock time is split into seconds and
// microseconds: 1,234,567 ms gives 1234 s and 567,000 µs.
void MjpegCameras::Camera::sendFrame(Client& c, int channel, int code, char form) {
    const auto loop = loopFor(channel, code == 7 ? resolutionCode : code);
    if (!loop) return;
    const LoopFrame& frame = loop->frames[c.frameIndex++ % loop->frames.size()];
    const size_t total = wire::kMediaHeaderSize + frame.data.size();
    if (total > wire::kMessageBufferSize) {
        owner->log_.warn("%s: a %zu-byte frame does not fit a message; lower the quality",
                         config.name.c_str(), frame.data.size());
        return;
    }
    wire::MediaHeader h;
    h.form = form;
    h.resolutionCode = int16_t(code);
    h.quality = int16_t(quality);
    h.channel = int16_t(channel);
    h.payloadLength = uint32_t(frame.data.size());
    h.brightness = brightness;
    h.sharpness = sharpness;
    h.zoom = zoom;
    h.adjustmentsValid = adjusted;
    const int64_t wallMs = os::clock().wallMs();
    h.seconds = uint32_t(wallMs / 1000);
    h.microseconds = uint32_t(wallMs % 1000 * 1000);
    h.status = c.status;
    h.events = c.events;
    // One buffer per thread is reused for every frame to avoid reallocating.
    thread_local std::vector<uint8_t> message;
    message.resize(total);
    wire::buildMediaHeader(
        std::span<uint8_t, wire::kMediaHeaderSize>(message.data(), wire::kMediaHeaderSize), h);
    std::memcpy(message.data() + wire::kMediaHeaderSize, frame.data.data(), frame.data.size());
    c.sendMessage(message.data(), message.size());
}

// Runs every script event that is due, in order, until nextDue returns a negative index. A nonzero
// event value sets its bit and zero clears it. Size and quality changes apply to the whole camera.
// Silence returns at once, and since a silent client is no longer ticked, its later events never
// run; Drop returns false so the caller closes or drops the client.
bool MjpegCameras::Camera::runScript(Client& c, int64_t now) {
    using Kind = MjpegEvent::Kind;
    for (long next; (next = c.timer->nextDue(config.script, now)) >= 0;) {
        const MjpegEvent& e = config.script[size_t(next)];
        auto setBit = [&](uint8_t& byte, uint8_t bit) {
            byte = uint8_t(e.value ? byte | bit : byte & ~bit);
        };
        switch (e.kind) {
            case Kind::Motion:
                setBit(c.events, wire::kEventMotion);
                break;
            case Kind::Input:
                setBit(c.events, wire::kEventInput);
                break;
            case Kind::NoSignal:
                setBit(c.status, wire::kStatusNoSignal);
                break;
            case Kind::Size:
                resolutionCode = e.value;
                break;
            case Kind::Quality:
                quality = e.value;
                break;
            case Kind::Silence:
                c.phase = Client::Phase::Silent;
                return true;
            case Kind::Drop:
                return false;
            case Kind::OtherChannel:
                // The next channel, with 4 wrapping to 1, at code 3.
                sendFrame(c, c.channel % 4 + 1, 3);
                break;
            case Kind::UnknownCode:
                sendFrame(c, c.channel, 7);
                break;
            case Kind::FormB:
                sendFrame(c, c.channel, resolutionCode, 'B');
                break;
            default:
                sendMalformed(c, e.kind);
                break;
        }
    }
    return true;
}

// Builds one broken message for a script event. Garbage goes out raw at once; for kinds declared
// before ChunkBeyond the message built below is sent; chunk kinds apply only to UDP peers and do
// nothing over TCP.
void MjpegCameras::Camera::sendMalformed(Client& c, MjpegEvent::Kind kind) {
    using Kind = MjpegEvent::Kind;
    std::vector<uint8_t> m;
    switch (kind) {
        case Kind::Garbage: {
            static const char text[] = "xyzzy-noise-0123456789";
            c.sendRaw(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
            return;
        }
        case Kind::UnknownTag:
            // A tag that is not one of the camera's message tags, followed by a few bytes.
            m = {'C', 'A', 'T', 'S', 0, 0, 1, 2, 3};
            break;
        case Kind::JpegTooLong: {
            // Only a header is sent, announcing a payload that never follows.
            m.resize(wire::kMediaHeaderSize);
            wire::MediaHeader h;
            h.channel = int16_t(c.channel);
            h.resolutionCode = int16_t(resolutionCode);
            h.payloadLength = uint32_t(wire::kMessageBufferSize);  // 32 bytes too many
            wire::buildMediaHeader(
                std::span<uint8_t, wire::kMediaHeaderSize>(m.data(), wire::kMediaHeaderSize), h);
            break;
        }
        case Kind::PropShort:
            m = {'P', 'R', 'O', 'P', 5, 0};
            break;
        case Kind::PropLong:
            m = {'P', 'R', 'O', 'P', 0xFF, 0xFF};
            break;
        case Kind::Prop513:
            // An index of 513 entries, all with the same id.
            m = wire::buildPropIndex(std::vector<wire::PropEntry>(513, {0x7777, 0}));
            break;
        case Kind::Prop33Items:
            // An info record with 33 one-byte number items.
            m = wire::buildPropRecord(wire::PropKind::Info, 0x0101,
                                      std::vector<wire::PropItem>(33, wire::numberItem(1, 1)));
            break;
        case Kind::PropWideItem: {
            const wire::PropItem items[] = {wire::numberItem(1, 1)};
            m = wire::buildPropRecord(wire::PropKind::Value, 0x0101, items);
            m[wire::kPropHeader + 3] = 35;  // the item's kind: a 35-byte number
            // The number item held one value byte; adding 34 gives the 35 bytes its kind now
            // claims, and the total length at offset 4 is rewritten to match.
            m.resize(m.size() + 34);
            wire::put16(&m[4], uint16_t(m.size()));
            break;
        }
        default:
            break;
    }
    if (kind < Kind::ChunkBeyond) {
        // Over TCP the bytes go on the stream as they are; over UDP as one
        // message whose chunks are fine and whose content is not.
        if (c.tcp())
            c.sendRaw(m.data(), m.size());
        else
            c.sendMessage(m.data(), m.size());
        return;
    }
    if (c.tcp()) return;
    auto& u = static_cast<UdpClient&>(c);
    // A message of three chunks whose chunk headers are wrong in one way.
    std::vector<uint8_t> whole(3 * 1000, 0x11);
    std::memcpy(whole.data(), "JPEG", 4);
    const uint32_t number = ++u.messageNumber;
    const uint32_t total = uint32_t(whole.size());
    switch (kind) {
        case Kind::ChunkBeyond:
            // The middle chunk, at 2500, is sent before the one at 1000.
            u.sendChunk(number, total, 0, whole.data(), 1000, 1000);
            u.sendChunk(number, total, 2500, whole.data(), 1000, 1000);  // ends past the total
            u.sendChunk(number, total, 1000, whole.data(), 1000, 1000);
            break;
        case Kind::ChunkDuplicate:
            // Chunk 1000..2000 arrives twice.
            u.sendChunk(number, total, 0, whole.data(), 1000, 1000);
            u.sendChunk(number, total, 1000, whole.data(), 1000, 1000);
            u.sendChunk(number, total, 1000, whole.data(), 1000, 1000);  // 2000..3000 never comes
            break;
        case Kind::ChunkOverlap:
            // The second chunk covers 500..2000, overlapping both of its neighbours.
            u.sendChunk(number, total, 0, whole.data(), 1000, 1000);
            u.sendChunk(number, total, 500, whole.data(), 1500, 1500);
            u.sendChunk(number, total, 1500, whole.data(), 500, 500);  // 2500..3000 never comes
            break;
        case Kind::ChunkTooLong:
            // Every chunk really carries 1000 bytes.
            u.sendChunk(number, total, 0, whole.data(), 1000, 1000);
            u.sendChunk(number, total, 1000, whole.data(), 1000, 2000);  // claims 2000 bytes
            u.sendChunk(number, total, 2000, whole.data(), 1000, 1000);
            break;
        default:
            break;
    }
}

// ---- options ------------------------------------------------------------------------------

bool applyMjpegOption(MjpegConfig& c, std::string_view key, std::string_view value,
                      std::string* error) {
    // The value is parsed as a number once. needNumber checks the inclusive range and names the
    // key in its error, and flag accepts only 0 or 1. Keys not listed here go to the audio
    // options, which report through known whether they used the key.
    int number = 0;
    const bool isNumber = toInt(value, number);
    auto needNumber = [&](int low, int high, int& target) {
        if (!isNumber || number < low || number > high) {
            return bad(error, std::string(key) + " must be a number from " + std::to_string(low) +
                                  " to " + std::to_string(high));
        }
        target = number;
        return true;
    };
    auto flag = [&](bool& target) {
        int on = 0;
        if (!needNumber(0, 1, on)) return false;
        target = on;
        return true;
    };
    if (key == "name") {
        c.name = value;
    } else if (key == "bind") {
        c.bind = value;
    } else if (key == "port") {
        int port = 0;
        if (!needNumber(0, 65535, port)) return false;
        c.port = uint16_t(port);
    } else if (key == "user") {
        c.user = value;
    } else if (key == "password") {
        c.password = value;
    } else if (key == "key") {
        c.key = value;
    } else if (key == "guest") {
        return flag(c.guest);
    } else if (key == "refuse") {
        return flag(c.refuse);
    } else if (key == "udp-answer-after") {
        return needNumber(-1, 10, c.udpAnswerAfter);
    } else if (key == "camera-name") {
        c.cameraName = value;
    } else if (key == "location") {
        c.location = value;
    } else if (key == "property-protocol") {
        return flag(c.propertyProtocol);
    } else if (key == "size") {
        return needNumber(0, 3, c.resolutionCode);
    } else if (key == "quality") {
        return needNumber(1, 100, c.quality);
    } else if (key == "loop-frames") {
        return needNumber(1, 120, c.loopFrames);
    } else if (key == "events-file") {
        c.eventsFile = value;
    } else if (key == "model") {
        if (!needNumber(0, 6, c.model)) return false;
        // Model 4 lies inside the range but is refused on its own.
        if (c.model == 4) return bad(error, "model 4 is a streamer; use 0, 1, 2, 3, 5 or 6");
    } else if (key == "script") {
        std::vector<ScriptItem> items;
        // The script is validated item by item; the first unknown name, missing number or
        // out-of-range size or quality fails the whole option.
        if (!parseScriptItems(value, items, error)) return false;
        using Kind = MjpegEvent::Kind;
        static const std::pair<const char*, Kind> kNames[] = {
            {"motion", Kind::Motion},
            {"input", Kind::Input},
            {"nosignal", Kind::NoSignal},
            {"size", Kind::Size},
            {"quality", Kind::Quality},
            {"silence", Kind::Silence},
            {"drop", Kind::Drop},
            {"other-channel", Kind::OtherChannel},
            {"unknown-code", Kind::UnknownCode},
            {"form-b", Kind::FormB},
            {"garbage", Kind::Garbage},
            {"unknown-tag", Kind::UnknownTag},
            {"jpeg-too-long", Kind::JpegTooLong},
            {"prop-short", Kind::PropShort},
            {"prop-long", Kind::PropLong},
            {"prop-513", Kind::Prop513},
            {"prop-33-items", Kind::Prop33Items},
            {"prop-wide-item", Kind::PropWideItem},
            {"chunk-beyond", Kind::ChunkBeyond},
            {"chunk-duplicate", Kind::ChunkDuplicate},
            {"chunk-overlap", Kind::ChunkOverlap},
            {"chunk-too-long", Kind::ChunkTooLong},
        };
        for (const ScriptItem& item : items) {
            auto it = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const auto& n) { return item.what == n.first; });
            if (it == std::end(kNames))
                return bad(error, "unknown script event " + std::string(item.what));
            MjpegEvent e;
            e.atMs = item.atMs;
            e.kind = it->second;
            // An item without a value keeps the default value of MjpegEvent.
            if (!item.value.empty() && !toInt(item.value, e.value))
                return bad(error, std::string(item.what) + " needs a number");
            if (e.kind == Kind::Size && !wire::pictureSizeOf(e.value))
                return bad(error, "size must be a resolution code 0..3");
            if (e.kind == Kind::Quality && (e.value < 1 || e.value > 100))
                return bad(error, "quality must be 1..100");
            c.script.push_back(e);
        }
        // Items from repeated script keys add up. The stable sort orders them by time and keeps
        // the written order for items at the same time, which nextDue relies on.
        std::stable_sort(c.script.begin(), c.script.end(),
                         [](const auto& a, const auto& b) { return a.atMs < b.atMs; });
    } else {
        bool known = false;
        if (!applyAudioOption(c.audio, key, value, &known, error)) return false;
        if (!known) return bad(error, "unknown mjpeg option " + std::string(key));
    }
    return true;
}

// Applies comma-separated key=value text to one camera's config.
bool parseMjpegOptions(std::string_view text, MjpegConfig& config, std::string* error) {
    return parseOptionText(
        text,
        [&](std::string_view key, std::string_view value, std::string* why) {
            return applyMjpegOption(config, key, value, why);
        },
        error);
}

// Each "mjpeg" section starts from a default config, and when the section ends the finished config
// is appended. One config variable is shared by both callbacks through references.
bool loadMjpegFile(const std::string& path, std::vector<MjpegConfig>& cameras, std::string* error) {
    MjpegConfig config;
    return loadDeviceSections(
        path, "mjpeg",
        [&]() -> ApplyOption {
            config = MjpegConfig();
            return [&](std::string_view key, std::string_view value, std::string* why) {
                return applyMjpegOption(config, key, value, why);
            };
        },
        [&] { cameras.push_back(std::move(config)); }, error);
}

// Help text for the keys that applyMjpegOption and the audio options accept.
const char* mjpegOptionsHelp() {
    return R"(Motion-JPEG camera keys (command line: --mjpeg NAME,key=value,...; config file:
[camsim] mjpeg=a,b and one section per camera with the same keys). Each camera
serves TCP and UDP on one port and prints "mjpeg NAME listening on ADDRESS:PORT":
  port=N            port for both TCP and UDP (default 0: the kernel chooses)
  bind=ADDR         address to listen on, IPv4 or IPv6 (default 127.0.0.1)
  user=U password=P the account a login must give (default admin/admin); the
                    password block is deciphered with key=TEXT (default quokkas)
  guest=0|1         whether guest/guest may log in (default 1)
  refuse=1          refuse every login with a CTRL 'B' reply
  udp-answer-after=N  over UDP, leave the first N logins unanswered (-1: never answer)
  camera-name=TEXT  the name in CTRL replies and in the picture (default: NAME)
  location=TEXT     the location name (default Lab)
  property-protocol=0|1  send the location as CTRL kind 4, announcing the control
                    properties (default 1), or as kind 2
  size=CODE         resolution code 0 160x120, 1 320x240, 2 640x240, 3 640x480
                    (default 1); a client's code 2 asks for 640x480
  quality=Q         1..100, reported in every frame and used for encoding (default 60)
  loop-frames=N     frames in the pre-encoded loop of each channel (default 25)
  model=N           camera model 0, 1, 2, 3, 5 or 6 in discovery answers (default 0)
  events-file=PATH  one line per client block or request: "login USER accepted|refused|
                    unanswered", "block CODE FIRST-12-BYTES-HEX[ +]", "ctrl KIND SEQUENCE
                    ID ITEMS BYTES", "junk BYTES", "closed"; passwords never appear
  script=EVENTS     SECONDS:EVENT[=VALUE] items separated by ';', timed from each login
                    completion: motion=0|1 input=0|1 nosignal=0|1 size=CODE quality=Q
                    silence drop other-channel unknown-code form-b garbage unknown-tag
                    jpeg-too-long prop-short prop-long prop-513 prop-33-items
                    prop-wide-item, and over UDP chunk-beyond chunk-duplicate
                    chunk-overlap chunk-too-long
  audio=KIND        the camera's audio service: truespeech, pcm or none (default
                    truespeech: a steady 400 Hz pulse train; pcm: a 400 Hz tone in
                    256-byte payloads);
                    it listens on two more ports, TCP and UDP each, printed as "audio NAME
                    mic ADDRESS:PORT speaker ADDRESS:PORT"; both answer both channel kinds
  audioblocks=N     32-byte blocks an audio message (1..8, default 8), one every 30 ms
  audio-received=PATH  send channel: the audio blocks received, appended; every
                    keep-alive is acknowledged
  audio-login=HOW   how the send channel answers a login: accept (by the account,
                    default), full ('A'), other (an acknowledgement), silent
  audio-script=EVENTS  timed from each receive channel's start request or send
                    channel's accepted login: refuse full silence close volume=N
                    jump=N back=N length-beyond length-over length-partial short
                    unknown-tag; events-file lines: "audio login KIND USER
                    accepted|refused|unanswered", "audio actrl KIND ARGUMENT", "audio
                    first sequence N", "audio gap LAST NEXT", "audio junk BYTES",
                    "audio closed"
)";
}

}  // namespace vtl::camsim
