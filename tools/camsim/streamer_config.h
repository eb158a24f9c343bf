#pragma once
// What one simulated MPEG-4 streamer is: its account, model, media and the
// scripted events of each connection. Read from "key=value" options, either
// on the command line or from a section of the config file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/camsim/media_loop.h"

namespace vtl::camsim {

// Something that happens to a connection a given time after its login.
struct ScriptEvent {
    enum class Kind {
        Motion,     // value = channel status motion on/off (channel in `channel`)
        Input,      // digital input on/off
        VideoLoss,  // video loss on/off (channel in `channel`)
        Serial,     // a "SERI" message carrying `text`
        Size,       // picture width `value`
        Codec,      // video codec `codec`
        Oversize,   // a message announcing 262145 bytes
        Malformed,  // a message whose header length is below the prefix
        Silence,    // send nothing more, keep the connection
        Stall,      // stop (value 1) or resume (0) reading what the client sends
        Drop        // close the connection
    };
    int64_t atMs = 0;
    Kind kind = Kind::Motion;
    int value = 1;
    int channel = 1;
    uint32_t codec = 0;
    std::string text;
};

struct StreamerConfig {
    std::string name = "cam1";
    std::string bind = "127.0.0.1";
    uint16_t port = 0;   // 0: the kernel chooses
    uint32_t model = 0;  // "R22C" or "R24C"
    bool acceptsTalk = true;
    std::string user = "admin";
    std::string password = "admin";
    int maxConnections = 4;    // beyond it a login is refused with "OVMX"
    std::string refuse;        // refuse every login with this reason ("AUTH", "OVMX", ...)
    bool silentLogin = false;  // never answer a login
    VideoSettings video;
    bool audioEnabled = true;
    AudioSettings audio;
    std::string talkFile;    // talk audio received is appended here
    std::string eventsFile;  // one line per message received from a client
    std::vector<ScriptEvent> script;

    StreamerConfig();
};

// Applies one option; false with `error` set when the key or value is wrong.
bool applyStreamerOption(StreamerConfig& config, std::string_view key, std::string_view value,
                         std::string* error);
// "name,key=value,key=value..." as given to --streamer.
bool parseStreamerOptions(std::string_view text, StreamerConfig& config, std::string* error);
// "2:motion=1;3.5:serial=hello;10:drop"
bool parseScript(std::string_view text, std::vector<ScriptEvent>& events, std::string* error);

// Reads the streamers of a config file: section "camsim" lists them in
// "streamers=a,b"; each has a section of its own with the same keys as the
// command line.
bool loadStreamerFile(const std::string& path, std::vector<StreamerConfig>& streamers,
                      std::string* error);

// The help text of the streamer keys.
const char* streamerOptionsHelp();

}  // namespace vtl::camsim
