#include "tools/camsim/streamer_config.h"

#include <charconv>
#include <filesystem>

#include "common/profile.h"
#include "netlib/wire.h"

namespace vtl::camsim {
namespace {

bool toInt(std::string_view text, int& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool bad(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

}  // namespace

StreamerConfig::StreamerConfig() {
    model = netlib::tag("R22C");
    video.codec = netlib::tag("MP4S");
    audio.codec = netlib::tag("IPCM");
}

bool applyStreamerOption(StreamerConfig& c, std::string_view key, std::string_view value,
                         std::string* error) {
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
    if (key == "name") {
        c.name = value;
        c.video.name = c.name;
    } else if (key == "bind") {
        c.bind = value;
    } else if (key == "port") {
        int port = 0;
        if (!needNumber(0, 65535, port)) return false;
        c.port = uint16_t(port);
    } else if (key == "model") {
        if (value != "R22C" && value != "R24C") return bad(error, "model must be R22C or R24C");
        c.model = netlib::tagFromText(value);
    } else if (key == "talk") {
        int on = 0;
        if (!needNumber(0, 1, on)) return false;
        c.acceptsTalk = on;
    } else if (key == "user") {
        c.user = value;
    } else if (key == "password") {
        c.password = value;
    } else if (key == "max-connections") {
        return needNumber(0, 64, c.maxConnections);
    } else if (key == "refuse") {
        if (value.size() != 4) return bad(error, "refuse needs a four-character reason");
        c.refuse = value;
    } else if (key == "silent-login") {
        int on = 0;
        if (!needNumber(0, 1, on)) return false;
        c.silentLogin = on;
    } else if (key == "codec") {
        const uint32_t codec = netlib::tagFromText(value);
        if (!netlib::isVideoCodec(codec)) return bad(error, "unknown video codec");
        c.video.codec = codec;
    } else if (key == "width") {
        if (!needNumber(16, 1920, c.video.width)) return false;
        c.video.height = standardHeight(c.video.width);
    } else if (key == "height") {
        return needNumber(16, 1080, c.video.height);
    } else if (key == "fps") {
        return needNumber(1, 30, c.video.fps);
    } else if (key == "bitrate") {
        return needNumber(32, 4000, c.video.bitrateKbit);
    } else if (key == "frame-mode") {
        return needNumber(1, 3, c.video.frameMode);
    } else if (key == "gop") {
        return needNumber(1, 90, c.video.gop);
    } else if (key == "loop-seconds") {
        return needNumber(1, 30, c.video.loopSeconds);
    } else if (key == "audio") {
        if (value == "none") {
            c.audioEnabled = false;
            return true;
        }
        const uint32_t codec = netlib::tagFromText(value);
        if (!netlib::isAudioCodec(codec))
            return bad(error, "audio must be NPCM, IPCM, MPCM or none");
        c.audioEnabled = true;
        c.audio.codec = codec;
    } else if (key == "audio-rate") {
        if (!isNumber || !netlib::sampleRateFromCode(uint32_t(number))) {
            return bad(error, "audio-rate must be 8, 11, 16, 22, 32, 44 or 48");
        }
        c.audio.rateCode = number;
    } else if (key == "talk-file") {
        c.talkFile = value;
    } else if (key == "events-file") {
        c.eventsFile = value;
    } else if (key == "script") {
        return parseScript(value, c.script, error);
    } else {
        return bad(error, "unknown streamer option " + std::string(key));
    }
    return true;
}

bool parseStreamerOptions(std::string_view text, StreamerConfig& config, std::string* error) {
    const auto parts = split(text, ',');
    if (parts.empty()) return bad(error, "a streamer needs a name");
    if (!applyStreamerOption(config, "name", parts[0], error)) return false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t equals = parts[i].find('=');
        if (equals == std::string_view::npos) return bad(error, "expected key=value");
        if (!applyStreamerOption(config, parts[i].substr(0, equals), parts[i].substr(equals + 1),
                                 error)) {
            return false;
        }
    }
    return true;
}

bool parseScript(std::string_view text, std::vector<ScriptEvent>& events, std::string* error) {
    using Kind = ScriptEvent::Kind;
    for (std::string_view item : split(text, ';')) {
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos) return bad(error, "script items are SECONDS:EVENT");
        ScriptEvent event;
        const std::string seconds(item.substr(0, colon));
        char* end = nullptr;
        const double at = std::strtod(seconds.c_str(), &end);
        if (end == seconds.c_str() || *end || at < 0)
            return bad(error, "bad script time " + seconds);
        event.atMs = int64_t(at * 1000);
        std::string_view what = item.substr(colon + 1);
        std::string_view value;
        if (const size_t equals = what.find('='); equals != std::string_view::npos) {
            value = what.substr(equals + 1);
            what = what.substr(0, equals);
        }
        // "motion=1" or "motion=1@3" (on, channel 3)
        std::string_view channel;
        if (const size_t at = value.find('@'); at != std::string_view::npos) {
            channel = value.substr(at + 1);
            value = value.substr(0, at);
        }
        if (!channel.empty() &&
            (!toInt(channel, event.channel) || event.channel < 1 || event.channel > 4)) {
            return bad(error, "script channel must be 1..4");
        }
        if (what == "motion" || what == "input" || what == "loss" || what == "size") {
            if (!toInt(value, event.value))
                return bad(error, std::string(what) + " needs a number");
            event.kind = what == "motion"  ? Kind::Motion
                         : what == "input" ? Kind::Input
                         : what == "loss"  ? Kind::VideoLoss
                                           : Kind::Size;
        } else if (what == "codec") {
            event.kind = Kind::Codec;
            event.codec = netlib::tagFromText(value);
            if (!netlib::isVideoCodec(event.codec)) return bad(error, "unknown codec in script");
        } else if (what == "serial") {
            event.kind = Kind::Serial;
            event.text = value;
        } else if (what == "oversize") {
            event.kind = Kind::Oversize;
        } else if (what == "malformed") {
            event.kind = Kind::Malformed;
        } else if (what == "silence") {
            event.kind = Kind::Silence;
        } else if (what == "stall") {
            event.kind = Kind::Stall;
            if (!value.empty() && !toInt(value, event.value)) return bad(error, "stall=0|1");
        } else if (what == "drop") {
            event.kind = Kind::Drop;
        } else {
            return bad(error, "unknown script event " + std::string(what));
        }
        events.push_back(event);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.atMs < b.atMs; });
    return true;
}

bool loadStreamerFile(const std::string& path, std::vector<StreamerConfig>& streamers,
                      std::string* error) {
    if (!std::filesystem::exists(path)) return bad(error, "no config file " + path);
    const common::Profile profile = common::Profile::load(path);
    const auto list = profile.getString("camsim", "streamers");
    if (!list) return bad(error, path + ": section [camsim] needs streamers=...");
    for (std::string_view name : split(*list, ',')) {
        StreamerConfig config;
        if (!applyStreamerOption(config, "name", name, error)) return false;
        for (const std::string& key : profile.keys(name)) {
            if (key == "name") continue;
            if (!applyStreamerOption(config, key, *profile.getString(name, key), error)) {
                if (error) *error = path + " [" + std::string(name) + "]: " + *error;
                return false;
            }
        }
        streamers.push_back(std::move(config));
    }
    return true;
}

const char* streamerOptionsHelp() {
    return R"(Streamer keys (command line: --streamer NAME,key=value,...; config file: one
section per streamer with the same keys):
  port=N            TCP port (default 0: the kernel chooses; the chosen port is printed)
  bind=ADDR         address to listen on (default 127.0.0.1)
  model=R22C|R24C   one channel with one status byte, or four channels (default R22C)
  talk=0|1          whether the server accepts talk audio (default 1)
  user=U password=P the account a login must give (default admin/admin)
  max-connections=N logins beyond N are refused with OVMX (default 4)
  refuse=REASON     refuse every login with this reason (AUTH, OVMX, ...)
  silent-login=1    never answer a login
  codec=C           MP4S, DX50, H263, MJPG, MPG1 or MPG2 (default MP4S)
  width=W           picture width; the PAL height follows (default 352)
  fps=N bitrate=K   frame rate 1..30 (default 25), kbit/s 32..4000 (default 1000)
  frame-mode=1|2|3  I only, I+P, I+P+B (default 2)
  gop=N             frames from one key frame to the next (default 25)
  loop-seconds=N    length of the pre-encoded loop (default 2)
  audio=C           NPCM, IPCM, MPCM or none (default IPCM); audio-rate=8|11|16|22|32|44|48
  talk-file=PATH    talk audio received is appended to this file
  events-file=PATH  one line per client message: "login USER BYTES OPTIONS",
                    "refused REASON", "command TAG BYTES", "talk SEQUENCE BYTES",
                    "logout", "closed"
  script=EVENTS     SECONDS:EVENT items separated by ';', timed from each login:
                    motion=0|1[@CH] input=0|1 loss=0|1[@CH] size=WIDTH codec=C
                    serial=TEXT oversize malformed silence stall[=0|1] drop
)";
}

}  // namespace vtl::camsim
