/*
 * Serves every configured streamer as a device on a single PollLoop thread, with one Streamer per
 * config and one Connection per client. Received bytes are cut into prefixed messages. A login is
 * checked against the forced refusal reason, the account and the connection limit. After that,
 * commands change the streamer's video and audio settings, and changed settings are encoded again
 * through the cache. Each tick of a streaming connection runs the script events that are due and
 * then sends video frames and audio blocks at their rates, skipping media while more than
 * kMaxBacklog bytes are queued. The settings, loops, status window and login count belong to the
 * streamer and are shared by all of its connections.
 */
#include "tools/camsim/streamer_server.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "netlib/wire.h"
#include "platform/os/clock.h"

namespace vtl::camsim {

using netlib::get32;
using netlib::put32;
using netlib::tag;

namespace {

// A slow client makes the simulator skip frames, as a camera does, rather
// than buffer without end.
constexpr size_t kMaxBacklog = 1 << 20;

int64_t nowUs() {
    return monotonicUs();
}

void append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
}

// Grows `out` first and then builds the message in place at offset `at`, so bytes already queued
// stay as they are.
void appendControl(std::vector<uint8_t>& out, uint32_t command, const uint8_t* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + netlib::kControlHeader + size);
    netlib::buildControl(out.data() + at, command, data, size);
    out[at + 12] = 0;  // the byte is the client's marker
}

}  // namespace

// Phase moves from Login to Streaming on an accepted login, and from Streaming to Silent on a
// script Silence event. `video` is the loop this connection is playing; sendMedia compares it with
// the streamer's loop to notice a reload. `status` holds the bytes reported in LSUC, EVNT and the
// video headers.
struct StreamerServer::Connection final : camsim::Connection {
    enum class Phase { Login, Streaming, Silent } phase = Phase::Login;
    bool wantVideo = false;
    bool wantAudio = false;
    bool needKeyFrame = true;
    int64_t nextVideoUs = 0;
    int64_t nextAudioUs = 0;
    size_t videoIndex = 0;
    size_t audioIndex = 0;
    uint32_t sequence = 0;
    std::array<uint8_t, 4> status{};
    std::shared_ptr<const VideoLoop> video;
    // Owned by the connection and opened in handleLogin; it stays null when no talk file is wanted
    // or the open fails.
    FILE* talk = nullptr;

    ~Connection() override {
        if (talk) std::fclose(talk);
    }
};

// Adapts the Device callbacks to server methods. The static_casts hold because accepted() always
// creates StreamerServer::Connection.
struct StreamerServer::Streamer final : PollLoop::Device {
    StreamerServer* server = nullptr;
    StreamerConfig config;
    uint16_t port = 0;
    std::shared_ptr<const VideoLoop> video;
    std::shared_ptr<const AudioLoop> audio;
    std::array<uint8_t, netlib::kViewWindowSize> viewWindow{};
    // Counts connections past the Login phase, Silent ones included. It rises in handleLogin and
    // falls in closed(); refused connections never count.
    int loggedIn = 0;
    EventsFile events;

    std::unique_ptr<camsim::Connection> accepted() override {
        return std::make_unique<Connection>();
    }
    bool received(camsim::Connection& c) override {
        return server->receivedFrom(*this, static_cast<Connection&>(c));
    }
    bool tick(camsim::Connection& c, int64_t nowUs) override {
        return server->tick(*this, static_cast<Connection&>(c), nowUs);
    }
    void closed(camsim::Connection& c) override {
        if (static_cast<Connection&>(c).phase != Connection::Phase::Login) --loggedIn;
        events.note("closed");
    }
    bool fourChannels() const { return config.model == tag("R24C"); }
};

StreamerServer::StreamerServer(std::vector<StreamerConfig> configs) {
    for (auto& config : configs) {
        auto streamer = std::make_unique<Streamer>();
        if (config.video.name.empty()) config.video.name = config.name;
        streamer->server = this;
        streamer->config = std::move(config);
        streamers_.push_back(std::move(streamer));
    }
}

StreamerServer::~StreamerServer() {
    stop();
}

// Gets each streamer's loops, opens its events file and listens, stopping at the first failure
// with an error prefixed by the streamer name. The loop thread starts only after every streamer
// succeeds.
bool StreamerServer::start(std::string* error) {
    for (auto& s : streamers_) {
        std::string why;
        s->video = cache_.video(s->config.video, &why);
        if (!s->video) {
            if (error) *error = s->config.name + ": " + why;
            return false;
        }
        if (s->config.audioEnabled) {
            s->audio = cache_.audio(s->config.audio, &why);
            if (!s->audio) {
                if (error) *error = s->config.name + ": " + why;
                return false;
            }
        }
        if (!s->config.eventsFile.empty() && !s->events.open(s->config.eventsFile)) {
            if (error) *error = s->config.name + ": cannot open " + s->config.eventsFile;
            return false;
        }
        if (!loop_.listen(*s, s->config.bind, s->config.port, PollLoop::kTcp, &s->port, nullptr,
                          &why)) {
            if (error) *error = s->config.name + ": " + why;
            return false;
        }
    }
    loop_.start("camsim-stream");
    return true;
}

void StreamerServer::stop() {
    loop_.stop();
}

std::vector<Endpoint> StreamerServer::endpoints() const {
    std::vector<Endpoint> all;
    for (const auto& s : streamers_)
        all.push_back({"streamer", s->config.name, s->config.bind, s->port, {}});
    return all;
}

bool StreamerServer::receivedFrom(Streamer& s, Connection& c) {
    size_t used = 0;
    while (c.in.size() - used >= netlib::kPrefixSize) {
        uint64_t total = 0;
        if (netlib::checkPrefix(netlib::readHeader(c.in.data() + used), &total) !=
            netlib::PrefixCheck::Ok) {
            log_.warn("%s: client sent a bad message prefix; closing", s.config.name.c_str());
            return false;
        }
        // `total` is the whole message length, prefix included, so a partly received message stops
        // the loop.
        if (c.in.size() - used < total) break;
        if (!handleMessage(s, c, c.in.data() + used, size_t(total))) return false;
        used += size_t(total);
    }
    c.in.erase(c.in.begin(), c.in.begin() + long(used));
    return true;
}

// dueUs is cleared and then lowered to the next media time, so a connection that is not streaming
// is never due. Phase is checked again because a Silence event in the script leaves Streaming.
bool StreamerServer::tick(Streamer& s, Connection& c, int64_t now) {
    c.dueUs = kNeverUs;
    if (c.phase != Connection::Phase::Streaming) return true;
    if (!runScript(s, c, now)) return false;
    if (c.phase != Connection::Phase::Streaming) return true;
    sendMedia(s, c, now);
    if (c.wantVideo) c.dueUs = std::min(c.dueUs, c.nextVideoUs);
    if (c.wantAudio && s.audio) c.dueUs = std::min(c.dueUs, c.nextAudioUs);
    return true;
}

// Talk audio is logged with the sequence at offset 20 and written without its header. Other
// non-control messages and short messages are ignored. Only one LOGI is acted on, and only while
// in Login. Before login every other command is ignored; LOGO always closes; Silent ignores
// everything else; ACK_ is echoed back.
bool StreamerServer::handleMessage(Streamer& s, Connection& c, const uint8_t* m, size_t length) {
    const netlib::MessageKind kind = netlib::classify(get32(m));
    if (kind == netlib::MessageKind::Audio && length >= netlib::kAudioHeader) {
        s.events.note("talk %u %zu", get32(m + 20), length);
        if (c.talk) std::fwrite(m + netlib::kAudioHeader, 1, length - netlib::kAudioHeader, c.talk);
        return true;
    }
    if (kind != netlib::MessageKind::Control || length < netlib::kControlHeader) return true;
    const uint32_t command = get32(m + 16);
    const uint8_t* data = m + netlib::kControlHeader;
    const size_t dataLength = length - netlib::kControlHeader;
    // Commands are noted before the phase checks, so the events file also records commands that
    // are then ignored.
    if (command != tag("LOGI") && command != tag("LOGO")) {
        s.events.note("command %s %zu", netlib::tagText(command).c_str(), length);
    }
    if (command == tag("LOGI")) {
        const auto login = netlib::parseLogin({data, dataLength});
        s.events.note("login %s %zu %u", login ? login->user.c_str() : "?", length,
                      login ? unsigned(login->options) : 0u);
        if (c.phase == Connection::Phase::Login) handleLogin(s, c, login);
        return true;
    }
    if (c.phase == Connection::Phase::Login) return true;
    if (command == tag("LOGO")) {
        s.events.note("logout");
        return false;
    }
    if (c.phase == Connection::Phase::Silent) return true;
    if (command == tag("ACK_")) {
        appendControl(c.out, tag("ACK_"), nullptr, 0);
        return true;
    }
    handleCommand(s, c, command, data, dataLength);
    return true;
}

void StreamerServer::sendServerInfo(Streamer& s, Connection& c) {
    uint8_t block[netlib::kServerInfoSize] = {};
    namespace info = netlib::info;
    // The settings of the loop actually being played, which can differ from the config after a
    // failed reload.
    const VideoSettings& v = s.video->settings;
    put32(block + info::kModel, s.config.model);
    block[info::kCapabilities] = s.config.acceptsTalk ? info::kAcceptsTalk : 0;
    // At most 31 bytes of the name are copied into the zeroed block. Audio fields stay zero when
    // the streamer has no audio loop.
    std::strncpy(reinterpret_cast<char*>(block + info::kCameraName), s.config.name.c_str(), 31);
    block[info::kChannels] = s.fourChannels() ? 4 : 1;
    put32(block + info::kVideoCodec, v.codec);
    block[info::kFrameMode] = uint8_t(v.frameMode);
    put32(block + info::kFrameRate, uint32_t(v.fps));
    put32(block + info::kBitrate, uint32_t(v.bitrateKbit));
    netlib::put16(block + info::kWidth, uint16_t(v.width));
    netlib::put16(block + info::kHeight, uint16_t(v.height));
    std::memcpy(block + info::kStatus, c.status.data(), 4);
    if (s.audio) {
        put32(block + info::kAudioCodec, s.audio->settings.codec);
        block[info::kAudioChannels] = 1;
        block[info::kAudioBits] = s.audio->bitsPerSample;
        put32(block + info::kAudioRate, uint32_t(s.audio->settings.rateCode));
    }
    appendControl(c.out, tag("LSUC"), block, sizeof block);
}

void StreamerServer::handleLogin(Streamer& s, Connection& c,
                                 const std::optional<netlib::LoginRequest>& login) {
    // Checks run in this order: silent login, forced refusal, credentials, then the connection
    // limit. A refused connection stays in Login and closes once the LFAI reply is flushed.
    if (s.config.silentLogin) return;
    auto refuse = [&](const char* reason) {
        appendControl(c.out, tag("LFAI"), reinterpret_cast<const uint8_t*>(reason), 4);
        c.closeAfterFlush = true;
        log_.info("%s: login refused (%s)", s.config.name.c_str(), reason);
        s.events.note("refused %s", reason);
    };
    if (!s.config.refuse.empty()) return refuse(s.config.refuse.c_str());
    if (!login || login->user != s.config.user ||
        netlib::decodePassword(login->encodedPassword) != s.config.password) {
        return refuse("AUTH");
    }
    // With the default limit of 4, a fifth concurrent login gets OVMX; a limit of 0 refuses
    // everyone.
    if (s.loggedIn >= s.config.maxConnections) return refuse("OVMX");

    c.phase = Connection::Phase::Streaming;
    ++s.loggedIn;
    // Login option bits: 1 asks for video, 2 for audio and 4 for sending talk audio.
    c.wantVideo = login->options & 1;
    c.wantAudio = login->options & 2;
    c.script.start(nowUs());
    // Media clocks start at the login time, so the first frame and block go out on the first tick.
    c.nextVideoUs = c.nextAudioUs = c.script.startUs();
    c.video = s.video;
    c.needKeyFrame = true;
    if (!s.config.talkFile.empty() && (login->options & 4)) {
        c.talk = std::fopen(s.config.talkFile.c_str(), "ab");
    }
    sendServerInfo(s, c);
    log_.info("%s: %s logged in", s.config.name.c_str(), login->user.c_str());
}

// On a failed encode the config goes back to the settings of the loop still playing, which keeps
// config and `s.video` in agreement.
void StreamerServer::reloadVideo(Streamer& s) {
    std::string why;
    auto loop = cache_.video(s.config.video, &why);
    if (!loop) {
        log_.warn("%s: cannot encode %s: %s", s.config.name.c_str(), s.config.video.key().c_str(),
                  why.c_str());
        s.config.video = s.video->settings;
        return;
    }
    s.video = loop;
}

// The first four bytes of data are the value, or 0 when fewer are sent. Out-of-range values are
// ignored without a reply. Changes apply to the whole streamer, so every connection sees them, and
// video is encoded again only when the settings key changed.
void StreamerServer::handleCommand(Streamer& s, Connection&, uint32_t command, const uint8_t* data,
                                   size_t length) {
    const uint32_t value = length >= 4 ? get32(data) : 0;
    VideoSettings& v = s.config.video;
    const VideoSettings before = v;
    if (command == tag("SFPS") && value >= 1 && value <= 30) {
        v.fps = int(value);
    } else if (command == tag("VBIT") && value >= 32 && value <= 4000) {
        v.bitrateKbit = int(value);
    } else if (command == tag("VRES") && netlib::resolutionWidth(value)) {
        v.width = int(netlib::resolutionWidth(value));
        v.height = standardHeight(v.width);
    } else if (command == tag("VENC") && netlib::isVideoCodec(value)) {
        v.codec = value;
    } else if (command == tag("VFRM") && value >= 1 && value <= 3) {
        v.frameMode = int(value);
    } else if (command == tag("VGRS") && value <= 90) {
        // A group size of 0 is accepted and becomes 1.
        v.gop = std::max(1, int(value));
    } else if (command == tag("ASET") && length >= 16 && netlib::isAudioCodec(value)) {
        AudioSettings a = s.config.audio;
        a.codec = value;
        // For example, 44100 gives code 44, 16000 gives 16, and 16 stays 16. An invalid code keeps
        // the old rate but still changes the codec, and nothing changes unless the cache produces
        // a loop.
        const uint32_t rate = get32(data + 12);
        // Both units are in use: kHz codes and rates in Hz.
        const uint32_t code = rate >= 1000 ? (rate == 11025   ? 11
                                              : rate == 22050 ? 22
                                              : rate == 44100 ? 44
                                                              : rate / 1000)
                                           : rate;
        if (netlib::sampleRateFromCode(code)) a.rateCode = int(code);
        std::string why;
        if (auto loop = cache_.audio(a, &why)) {
            s.config.audio = a;
            s.audio = loop;
        }
    } else if (command == tag("WSET") && length >= netlib::kViewWindowSize) {
        std::memcpy(s.viewWindow.data(), data, netlib::kViewWindowSize);
    }
    if (v.key() != before.key()) reloadVideo(s);
    log_.debug("%s: command %s", s.config.name.c_str(), netlib::tagText(command).c_str());
}

// Runs every event that is due, in script order. The script is the streamer's, but each connection
// has its own timer. Size and Codec events change the shared settings for all connections.
bool StreamerServer::runScript(Streamer& s, Connection& c, int64_t now) {
    using Kind = ScriptEvent::Kind;
    const auto& script = s.config.script;
    for (long next; (next = c.script.nextDue(script, now)) >= 0;) {
        const ScriptEvent& e = script[size_t(next)];
        // Script channels 1..4 are clamped and made 0-based. On R22C every status bit lives in
        // byte 0, and motion uses bit 0x01 there instead of 0x08.
        const int channel = std::clamp(e.channel, 1, 4) - 1;
        auto setBit = [&](int index, uint8_t bit) {
            c.status[size_t(index)] =
                uint8_t(e.value ? c.status[size_t(index)] | bit : c.status[size_t(index)] & ~bit);
        };
        uint8_t prefix[netlib::kPrefixSize];
        switch (e.kind) {
            case Kind::Motion:
                setBit(s.fourChannels() ? channel : 0, s.fourChannels() ? 0x08 : 0x01);
                break;
            case Kind::Input:
                setBit(0, 0x10);
                break;
            case Kind::VideoLoss:
                setBit(s.fourChannels() ? channel : 0, 0x40);
                break;
            case Kind::Serial: {
                // The payload is P232, the text length, the value 1 and then the text: 12 bytes
                // plus the text.
                std::vector<uint8_t> data(16 - 4 + e.text.size());
                put32(data.data(), tag("P232"));
                put32(data.data() + 4, uint32_t(e.text.size()));
                put32(data.data() + 8, 1);
                std::memcpy(data.data() + 12, e.text.data(), e.text.size());
                appendControl(c.out, tag("SERI"), data.data(), data.size());
                break;
            }
            case Kind::Size:
                s.config.video.width = e.value;
                s.config.video.height = standardHeight(e.value);
                reloadVideo(s);
                break;
            case Kind::Codec:
                s.config.video.codec = e.codec;
                reloadVideo(s);
                break;
            case Kind::Oversize:
                // Only a prefix is sent, whose header and body lengths add up to one more than
                // kMaxMessage; no body follows.
                netlib::writeHeader(prefix, tag("VIDE"), 48, netlib::kMaxMessage + 1 - 48);
                append(c.out, prefix, sizeof prefix);
                break;
            case Kind::Malformed:
                // A header length of 4, below the prefix size, with a body length of 100 that is
                // never sent.
                netlib::writeHeader(prefix, tag("VIDE"), 4, 100);
                append(c.out, prefix, sizeof prefix);
                break;
            case Kind::Silence:
                c.phase = Connection::Phase::Silent;
                // Returning early leaves the rest of the script unrun for good, because tick no
                // longer calls runScript once the phase is Silent.
                return true;
            case Kind::Stall:
                c.stalled = e.value != 0;
                break;
            case Kind::Drop:
                return false;
        }
        if (e.kind == Kind::Motion || e.kind == Kind::Input || e.kind == Kind::VideoLoss) {
            appendControl(c.out, tag("EVNT"), c.status.data(), s.fourChannels() ? 4 : 1);
        }
    }
    return true;
}

// Sends at most one video frame and one audio block per call. If the streamer's loop was replaced,
// playback switches to it from frame 0.
void StreamerServer::sendMedia(Streamer& s, Connection& c, int64_t now) {
    const int64_t wallMs = os::clock().wallMs();
    if (c.wantVideo && now >= c.nextVideoUs) {
        if (c.video != s.video) {
            c.video = s.video;
            c.videoIndex = 0;
        }
        const VideoLoop& loop = *c.video;
        const LoopFrame& frame = loop.frames[c.videoIndex];
        c.videoIndex = (c.videoIndex + 1) % loop.frames.size();
        if (c.backlog() > kMaxBacklog) c.needKeyFrame = true;
        if (c.needKeyFrame && frame.type == 'I' && c.backlog() <= kMaxBacklog)
            c.needKeyFrame = false;
        if (!c.needKeyFrame) {
            netlib::VideoFrameHeader h;
            const VideoSettings& v = loop.settings;
            h.codec = v.codec;
            h.sequence = c.sequence++;
            h.seconds = uint32_t(wallMs / 1000);
            h.microseconds = uint32_t(wallMs % 1000 * 1000);
            h.frameMode = uint8_t(v.frameMode);
            h.frameType = frame.type;
            h.frameRate = uint8_t(v.fps);
            h.bitrateKbit = uint16_t(v.bitrateKbit);
            h.width = uint16_t(v.width);
            h.height = uint16_t(v.height);
            h.status = c.status;
            h.fourChannelModel = s.fourChannels();
            h.viewWindow = s.viewWindow;
            uint8_t header[netlib::kVideoHeaderR24C];
            const size_t headerLength =
                netlib::buildVideoHeader(header, h, uint32_t(frame.data.size()));
            header[12] = 0;
            append(c.out, header, headerLength);
            append(c.out, frame.data.data(), frame.data.size());
        }
        // For example, at 25 fps each step is 40000 µs.
        c.nextVideoUs += 1000000 / std::max(1, loop.settings.fps);
        // After a long stall start afresh instead of sending a burst.
        if (now - c.nextVideoUs > 1000000) c.nextVideoUs = now;
    }
    if (c.wantAudio && s.audio && now >= c.nextAudioUs) {
        const AudioLoop& loop = *s.audio;
        // The modulo guards against an index left over from a loop with more blocks, since ASET
        // can replace `s.audio`.
        const auto& block = loop.blocks[c.audioIndex % loop.blocks.size()];
        c.audioIndex = (c.audioIndex + 1) % loop.blocks.size();
        // Audio blocks are simply dropped under backlog; unlike video, no key frame is waited for.
        if (c.backlog() <= kMaxBacklog) {
            netlib::AudioFrameHeader h{loop.settings.codec, 1, loop.bitsPerSample,
                                       uint16_t(loop.settings.rateCode)};
            uint8_t header[netlib::kAudioHeader];
            netlib::buildAudioHeader(header, h, uint32_t(block.size()));
            header[12] = 0;
            append(c.out, header, sizeof header);
            append(c.out, block.data(), block.size());
        }
        const int rate = int(netlib::sampleRateFromCode(uint32_t(loop.settings.rateCode)));
        // With 320 samples per block and a rate of 8000, the step is 40000 µs.
        c.nextAudioUs += int64_t(loop.samplesPerBlock) * 1000000 / std::max(1, rate);
        if (now - c.nextAudioUs > 1000000) c.nextAudioUs = now;
    }
}

}  // namespace vtl::camsim
