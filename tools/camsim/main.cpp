// vantrel-camsim: simulated cameras on loopback ports, for people without
// cameras at hand and as the peer of the suite's integration tests.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "netlib/wire.h"
#include "tools/camsim/device_registry.h"
#include "tools/camsim/discovery_device.h"
#include "tools/camsim/mjpeg_camera.h"
#include "tools/camsim/streamer_server.h"

namespace {

// Set by the signal handler and polled by main every 50 ms; being atomic, the handler's write is
// seen by the main thread.
std::atomic<bool> gStop{false};

// Only raises the flag; the devices are stopped by main after its wait loop.
void onSignal(int) {
    gStop = true;
}

void printHelp() {
    std::printf(R"(Usage: vantrel-camsim [options]

Serves simulated MPEG-4 network video streamers (login with an account check,
video from a moving test pattern with the camera name and a clock, tone audio,
status events, serial data, talk audio received to a file, scripted faults)
and motion-JPEG cameras (TCP and UDP on one port, enciphered logins, four
channels of JPEG frames with the media header, camera commands, control
properties, scripted events and malformed messages). Each device prints
"KIND NAME listening on ADDRESS:PORT" once it listens, then "ready".

Options:
  --streamer TEXT     add a streamer: NAME[,key=value...] (see the keys below)
  --count N           add N streamers cam1..camN with the keys of --defaults
  --defaults KEYS     key=value,... applied to every --count streamer
  --mjpeg TEXT        add a motion-JPEG camera: NAME[,key=value...]
  --mjpeg-count N     add N cameras mjpeg1..mjpegN with the keys of --mjpeg-defaults
  --mjpeg-defaults KEYS  key=value,... applied to every --mjpeg-count camera
  --discovery KEYS    also answer discovery searches and remote scans for every
                      device: "on" or key=value,... (see the keys below)
  --config FILE       read devices from FILE: [camsim] streamers=a,b and
                      mjpeg=c,d, and one section per device with its keys
  --ports-file FILE   also write "kind name address port" lines to FILE
  --seconds N         stop after N seconds (default: run until interrupted)
  --help              this text

)");
    // The key help of each device kind follows the options, in the order streamer, motion-JPEG,
    // discovery.
    std::printf("%s\n%s\n%s", vtl::camsim::streamerOptionsHelp(), vtl::camsim::mjpegOptionsHelp(),
                vtl::camsim::discoveryOptionsHelp());
}

// Returns false so that callers can write `return fail(...)`.
bool fail(const std::string& message) {
    std::fprintf(stderr, "vantrel-camsim: %s\n", message.c_str());
    return false;
}

// Reads argv once. The --count and --mjpeg-count devices are built after the loop, so a --defaults
// given after --count still applies, and only the last count of each kind counts. --help prints
// and exits with 0.
bool parseArguments(int argc, char** argv, std::vector<vtl::camsim::StreamerConfig>& streamers,
                    std::vector<vtl::camsim::MjpegConfig>& cameras,
                    std::optional<vtl::camsim::DiscoveryConfig>& discovery, std::string& portsFile,
                    double& seconds) {
    int count = 0;
    int mjpegCount = 0;
    std::string defaults;
    std::string mjpegDefaults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the option's value so the loop does not read it as an option; nullptr when
        // the option comes last.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        std::string error;
        if (arg == "--help" || arg == "-h") {
            printHelp();
            std::exit(0);
        } else if (arg == "--streamer") {
            const char* text = value();
            vtl::camsim::StreamerConfig config;
            if (!text || !vtl::camsim::parseStreamerOptions(text, config, &error)) {
                return fail("--streamer: " + (text ? error : std::string("needs a value")));
            }
            streamers.push_back(std::move(config));
        } else if (arg == "--mjpeg") {
            const char* text = value();
            vtl::camsim::MjpegConfig config;
            if (!text || !vtl::camsim::parseMjpegOptions(text, config, &error)) {
                return fail("--mjpeg: " + (text ? error : std::string("needs a value")));
            }
            cameras.push_back(std::move(config));
        } else if (arg == "--discovery") {
            const char* text = value();
            // Emplaced before parsing, so a repeated --discovery starts again from the defaults
            // instead of adding to the earlier keys.
            discovery.emplace();
            if (!text || !vtl::camsim::parseDiscoveryOptions(text, *discovery, &error)) {
                return fail("--discovery: " + (text ? error : std::string("needs a value")));
            }
        } else if (arg == "--mjpeg-count") {
            const char* n = value();
            // atoi gives 0 for text that is not a number, which the 1..256 check then refuses.
            mjpegCount = n ? std::atoi(n) : 0;
            if (mjpegCount < 1 || mjpegCount > 256) return fail("--mjpeg-count needs 1..256");
        } else if (arg == "--mjpeg-defaults") {
            const char* keys = value();
            if (!keys) return fail("--mjpeg-defaults needs a value");
            mjpegDefaults = keys;
        } else if (arg == "--count") {
            const char* n = value();
            count = n ? std::atoi(n) : 0;
            if (count < 1 || count > 256) return fail("--count needs 1..256");
        } else if (arg == "--defaults") {
            const char* keys = value();
            if (!keys) return fail("--defaults needs a value");
            defaults = keys;
        } else if (arg == "--config") {
            const char* path = value();
            // The same file is read twice, first for streamers and then for cameras, and both
            // reads must succeed.
            if (!path || !vtl::camsim::loadStreamerFile(path, streamers, &error) ||
                !vtl::camsim::loadMjpegFile(path, cameras, &error)) {
                return fail(path ? error : "--config needs a file");
            }
        } else if (arg == "--ports-file") {
            const char* path = value();
            if (!path) return fail("--ports-file needs a file");
            portsFile = path;
        } else if (arg == "--seconds") {
            const char* n = value();
            // atof gives 0 for text that is not a number, which is refused like any value that is
            // not positive.
            seconds = n ? std::atof(n) : 0;
            if (seconds <= 0) return fail("--seconds needs a positive number");
        } else {
            return fail("unknown option " + arg + " (see --help)");
        }
    }
    // "--count 2 --defaults model=R24C" parses "cam1,model=R24C" and "cam2,model=R24C"; these come
    // after any --streamer devices.
    for (int n = 1; n <= count; ++n) {
        vtl::camsim::StreamerConfig config;
        std::string error;
        std::string text = "cam" + std::to_string(n) + (defaults.empty() ? "" : "," + defaults);
        if (!vtl::camsim::parseStreamerOptions(text, config, &error))
            return fail("--defaults: " + error);
        streamers.push_back(std::move(config));
    }
    for (int n = 1; n <= mjpegCount; ++n) {
        vtl::camsim::MjpegConfig config;
        std::string error;
        std::string text =
            "mjpeg" + std::to_string(n) + (mjpegDefaults.empty() ? "" : "," + mjpegDefaults);
        if (!vtl::camsim::parseMjpegOptions(text, config, &error))
            return fail("--mjpeg-defaults: " + error);
        cameras.push_back(std::move(config));
    }
    // Discovery alone is refused: it would have no device to answer for.
    if (streamers.empty() && cameras.empty()) return fail("no device given (see --help)");
    return true;
}

// One answer per device, as each would give it on a real network.
std::vector<vtl::discovery::DeviceAnswer> discoveryAnswers(
    const std::vector<vtl::camsim::StreamerConfig>& streamers,
    const std::vector<vtl::camsim::MjpegConfig>& cameras) {
    // Streamers come first, then cameras. A streamer reports model 7 when its model tag is "R24C"
    // and 4 otherwise; a camera reports audio unless its audio content is None.
    std::vector<vtl::discovery::DeviceAnswer> answers;
    for (const auto& s : streamers) {
        vtl::discovery::DeviceAnswer a;
        a.name = s.name;
        a.secondText = "streamer " + s.name;
        a.model = s.model == vtl::netlib::tag("R24C") ? 7 : 4;
        a.audio = s.audioEnabled;
        answers.push_back(std::move(a));
    }
    for (const auto& c : cameras) {
        vtl::discovery::DeviceAnswer a;
        a.name = c.name;
        a.secondText = c.location;
        a.model = static_cast<uint8_t>(c.model);
        a.audio = c.audio.content != vtl::camsim::AudioContent::None;
        answers.push_back(std::move(a));
    }
    return answers;
}

}  // namespace

// Exits with 2 on bad arguments, 1 when a device kind fails to start, and 0 after an interrupt or
// the --seconds limit.
int main(int argc, char** argv) {
    std::vector<vtl::camsim::StreamerConfig> streamers;
    std::vector<vtl::camsim::MjpegConfig> cameras;
    std::optional<vtl::camsim::DiscoveryConfig> discovery;
    std::string portsFile;
    double seconds = 0;
    if (!parseArguments(argc, argv, streamers, cameras, discovery, portsFile, seconds)) return 2;

    // Encoder chatter (clipped coefficients and the like) is no use here.
    av_log_set_level(AV_LOG_ERROR);
    // With SIGPIPE ignored, writing to a peer that has gone returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onSignal;
    // SIGINT and SIGTERM only set gStop, so an interrupt still reaches registry.stopAll.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    vtl::camsim::DeviceRegistry registry;
    // The discovery answers are built from the configs here, before streamers and cameras are
    // moved into their own kinds below.
    if (discovery) {
        registry.add(std::make_unique<vtl::camsim::DiscoveryDevices>(
            std::move(*discovery), discoveryAnswers(streamers, cameras)));
    }
    if (!streamers.empty())
        registry.add(std::make_unique<vtl::camsim::StreamerServer>(std::move(streamers)));
    if (!cameras.empty())
        registry.add(std::make_unique<vtl::camsim::MjpegCameras>(std::move(cameras)));
    std::string error;
    // startAll stops at the first kind that fails; the registry's destructor then calls stop on
    // every kind.
    if (!registry.startAll(&error)) {
        fail(error);
        return 1;
    }
    std::ofstream ports;
    // If the file cannot be opened, `ports` tests false and the lines go to stdout only.
    if (!portsFile.empty()) ports.open(portsFile);
    for (const auto& e : registry.endpoints()) {
        if (!e.line.empty()) {
            std::printf("%s\n", e.line.c_str());
            if (ports) ports << e.line << '\n';
            continue;
        }
        std::printf("%s %s listening on %s:%u\n", e.kind.c_str(), e.name.c_str(), e.address.c_str(),
                    unsigned(e.port));
        if (ports) ports << e.kind << ' ' << e.name << ' ' << e.address << ' ' << e.port << '\n';
    }
    // "ready" follows every endpoint line and is flushed, so a reader of a pipe sees it as soon as
    // all devices listen.
    std::printf("ready\n");
    std::fflush(stdout);
    // Closed before the wait, so a reader finds the ports file complete while the devices run.
    ports.close();

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // With seconds 0 `until` is already past, but seconds <= 0 keeps the loop going until a
    // signal; a stop request is seen within 50 ms.
    while (!gStop && (seconds <= 0 || std::chrono::steady_clock::now() < until)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    registry.stopAll();
    return 0;
}
