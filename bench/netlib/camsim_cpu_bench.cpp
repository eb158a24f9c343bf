// The simulator's CPU per served D1 stream, against ffmpeg encoding the same
// stream live: what replaying a pre-encoded loop saves.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlib/process_cpu.h"
#include "netlib/net_session.h"

// Passed to `posix_spawn`, so each child inherits this process's environment.
extern char** environ;

namespace {

using vtl::bench::processCpuSeconds;

constexpr double kMeasureSeconds = 8;

// Resolves the running executable through /proc/self/exe and returns the "../bin" folder beside
// its directory. `readlink` does not add a terminator, so the string is built from the returned
// length. If `readlink` fails, the name is empty and the result is "/../bin".
std::string binDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, size_t(n > 0 ? n : 0));
    return self.substr(0, self.rfind('/')) + "/../bin";
}

// `args` is taken by value, so the `char*` pointers in `argv` point into copies that live until
// `posix_spawn` returns. The program must be named by a path, because `posix_spawn` does not
// search PATH. A non-negative `stdoutFd` becomes the child's fd 1. The function returns -1 when
// the spawn fails.
pid_t spawn(std::vector<std::string> args, int stdoutFd) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// CPU seconds per second of served D1 video, per stream.
double camsimCostPerStream(int streams) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid =
        spawn({binDir() + "/vantrel-camsim", "--count", std::to_string(streams), "--defaults",
               "width=720,fps=25,bitrate=2000,audio=IPCM", "--seconds", "60"},
              out[1]);
    // Closing the parent's copy of the write end lets `fgets` see end-of-file if the child exits
    // before printing "ready".
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    std::map<int, uint16_t> ports;
    char line[256];
    // Reads the child's output up to its "ready" line. Every "streamer camN listening" line
    // records N's port; any other line is ignored.
    while (std::fgets(line, sizeof line, lines) && std::string(line) != "ready\n") {
        int n = 0;
        unsigned port = 0;
        if (std::sscanf(line, "streamer cam%d listening on 127.0.0.1:%u", &n, &port) == 2) {
            ports[n] = uint16_t(port);
        }
    }
    fclose(lines);

    std::vector<NetSession*> sessions;
    // `std::map` iterates in camera-number order, so sessions open from cam1 upward.
    for (auto& [n, port] : ports) {
        sessions.push_back(NETSESSION_Init("127.0.0.1", port, nullptr, "admin", "admin",
                                           kNetWantVideo | kNetWantAudio));
    }
    // In each round, every session is polled until `poll` returns 0. Video frames are counted only
    // when `frames` is given, and a 2 ms sleep separates the rounds.
    auto pollFor = [&](double seconds, long* frames) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (NetSession* s : sessions) {
                PollResult r;
                while ((r = s->poll(s)) != 0) {
                    if (frames && (r & kNetKindMask) == kNetVideoFrame) ++*frames;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // A 2-second uncounted warm-up covers logins and first frames.
    pollFor(2, nullptr);
    long frames = 0;
    // Reads the child's own CPU from /proc, so the figure is the simulator's cost alone, not this
    // polling process's.
    const double before = processCpuSeconds(pid);
    pollFor(kMeasureSeconds, &frames);
    const double used = processCpuSeconds(pid) - before;
    for (NetSession* s : sessions)
        s->destroy(s);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf(
        "  camsim, %2d D1 streams: %.2f s CPU in %.0f s, %ld frames received (%.1f fps per "
        "stream)\n",
        streams, used, kMeasureSeconds, frames, frames / kMeasureSeconds / streams);
    // Gives CPU seconds per stream per second of video. For example, 0.8 s used over 8 s by 16
    // streams gives 0.00625, printed as 0.625%.
    return used / kMeasureSeconds / streams;
}

// CPU seconds ffmpeg needs per second of the same D1 stream encoded live.
double ffmpegCostPerSecond() {
    const int seconds = 8;
    // Encodes 8 s of a generated 720x576, 25 fps test picture to MPEG-4 at 2000k and discards the
    // output. The child writes to this process's stdout.
    const pid_t pid = spawn({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                             "testsrc=size=720x576:rate=25", "-t", std::to_string(seconds), "-c:v",
                             "mpeg4", "-b:v", "2000k", "-f", "null", "-"},
                            -1);
    int status = 0;
    rusage usage{};
    // `wait4` reaps the finished child and returns its resource usage. The result is -1 if the
    // spawn or the wait failed.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    const double cpu = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 +
                       double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    std::printf("  ffmpeg live MPEG-4 encode of %d s D1: %.2f s CPU\n", seconds, cpu);
    // Gives CPU seconds per second of encoded video, in the same unit as `camsimCostPerStream`.
    return cpu / seconds;
}

}  // namespace

int main() {
    std::printf("camsim CPU per served D1 stream (720x576, MPEG-4, 25 fps, 2 Mbit/s, IMA ADPCM)\n");
    // Measures one stream and sixteen streams, to show how the per-stream cost changes with load.
    const double one = camsimCostPerStream(1);
    const double sixteen = camsimCostPerStream(16);
    const double live = ffmpegCostPerSecond();
    std::printf("  camsim CPU per stream: %.2f%% (1 stream), %.2f%% (16 streams)\n", 100 * one,
                100 * sixteen);
    // The ratios are printed only when the ffmpeg measurement produced a positive figure.
    if (live > 0) {
        std::printf(
            "  ratio camsim per stream / live encoding: %.4f (1 stream), %.4f (16 streams)\n",
            one / live, sixteen / live);
    }
    return 0;
}
