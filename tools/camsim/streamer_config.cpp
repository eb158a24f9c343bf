/*
 * Turns "key=value" options into a StreamerConfig, checking each value against a fixed range or
 * set and handing any failure to `bad` with a message. It also turns script text into ScriptEvents
 * sorted by time, reads streamer sections from a config file, and supplies the help text. Each
 * accepted option writes its own fields directly. A rejected value leaves those fields as they
 * were, so earlier options stay in effect.
 */
#include "tools/camsim/streamer_config.h"

#include <charconv>
#include <filesystem>

#include "netlib/wire.h"
#include "tools/camsim/options.h"

namespace vtl::camsim {
// The four-character defaults are set here through netlib::tag: model R22C, video MP4S and audio
// IPCM, as the help text lists.
StreamerConfig::StreamerConfig() {
    model = netlib::tag("R22C");
    video.codec = netlib::tag("MP4S");
    audio.codec = netlib::tag("IPCM");
}

bool applyStreamerOption(StreamerConfig& c, std::string_view key, std::string_view value,
                         std::string* error) {
    // The value is parsed as a number once, up front; keys that take text ignore `isNumber` and
    // `number`.
    int number = 0;
    const bool isNumber = toInt(value, number);
    // Inclusive range check that writes `target` only on success. For example, port=70000 fails
    // with "port must be a number from 0 to 65535" and leaves the port untouched.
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
        // The video settings carry the streamer name too; a later name key renames both.
        c.video.name = c.name;
    } else if (key == "bind") {
        c.bind = value;
    } else if (key == "port") {
        // Read into an int first because needNumber fills an int; the 0..65535 check makes the
        // narrowing cast exact.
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
        // Keys that return needNumber's result finish here; the others break out of the chain and
        // reach the final return true.
        return needNumber(0, 64, c.maxConnections);
    } else if (key == "refuse") {
        // Exactly four characters, because the server sends four bytes of this reason in its LFAI
        // refusal.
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
        // Width also resets the height to standardHeight, so "height" must come after "width" to
        // take effect.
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
        // "none" only clears audioEnabled and keeps the previous codec; naming any valid codec
        // turns audio back on.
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
        // The stored value is the rate code, such as 44, not the rate itself; sampleRateFromCode
        // decides which codes are valid.
        if (!isNumber || !netlib::sampleRateFromCode(uint32_t(number))) {
            return bad(error, "audio-rate must be 8, 11, 16, 22, 32, 44 or 48");
        }
        c.audio.rateCode = number;
    } else if (key == "talk-file") {
        c.talkFile = value;
    } else if (key == "events-file") {
        c.eventsFile = value;
    } else if (key == "script") {
        // parseScript appends to c.script and re-sorts it, so repeated script keys add up rather
        // than replace each other.
        return parseScript(value, c.script, error);
    } else {
        return bad(error, "unknown streamer option " + std::string(key));
    }
    return true;
}

bool parseStreamerOptions(std::string_view text, StreamerConfig& config, std::string* error) {
    return parseOptionText(
        text,
        [&](std::string_view key, std::string_view value, std::string* why) {
            return applyStreamerOption(config, key, value, why);
        },
        error);
}

// Each item from parseScriptItems becomes one event. The first bad item fails the whole parse, but
// events pushed before it stay in `events`.
bool parseScript(std::string_view text, std::vector<ScriptEvent>& events, std::string* error) {
    using Kind = ScriptEvent::Kind;
    std::vector<ScriptItem> items;
    if (!parseScriptItems(text, items, error)) return false;
    for (const ScriptItem& item : items) {
        ScriptEvent event;
        event.atMs = item.atMs;
        event.channel = item.channel;
        const std::string_view what = item.what;
        const std::string_view value = item.value;
        // These four kinds need a numeric value; the nested conditional then picks the kind from
        // the same word.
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
            // A bare "stall" keeps ScriptEvent's default value of 1, which means stop reading;
            // "stall=0" resumes.
            if (!value.empty() && !toInt(value, event.value)) return bad(error, "stall=0|1");
        } else if (what == "drop") {
            event.kind = Kind::Drop;
        } else {
            return bad(error, "unknown script event " + std::string(what));
        }
        events.push_back(event);
    }
    // The sort is needed because ScriptTimer::nextDue only looks at the next index in order. A
    // stable sort keeps events with equal times in the order they were written.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.atMs < b.atMs; });
    return true;
}

bool loadStreamerFile(const std::string& path, std::vector<StreamerConfig>& streamers,
                      std::string* error) {
    // One config is reused for every section. The first callback resets it and returns an applier
    // bound to it, and the second moves the finished config into `streamers`.
    StreamerConfig config;
    return loadDeviceSections(
        path, "streamers",
        [&]() -> ApplyOption {
            config = StreamerConfig();
            return [&](std::string_view key, std::string_view value, std::string* why) {
                return applyStreamerOption(config, key, value, why);
            };
        },
        [&] { streamers.push_back(std::move(config)); }, error);
}

// The help text; keep it in step with the defaults and ranges above.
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
