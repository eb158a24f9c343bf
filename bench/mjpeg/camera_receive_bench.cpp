// Sixteen motion-JPEG cameras of 640 x 480 at 25 frames a second from one
// simulator, over TCP and then UDP: the CPU of the sessions' receive loops
// against a bare recv loop reading the same cameras' bytes, side by side in
// one run, and the simulator's CPU per camera while it serves each.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlib/process_cpu.h"
#include "filters/mjpeg/camera_session.h"
#include "filters/mjpeg/camera_wire.h"
#include "platform/os/suite_folder.h"
#include "tools/camsim/testing/camsim_process.h"

namespace {

using namespace vtl::mjpeg;
using Camsim = vtl::camsim::testing::CamsimProcess;
constexpr int kCameras = 16;
// Warm-up seconds before measuring, so connection and login are not counted.
constexpr double kWarmSeconds = 2;
// Length of the measured window, which every per-second and per-camera figure divides by.
constexpr double kMeasureSeconds = 8;

// Used by the bare reader on its own thread, so it measures only that thread.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Reports 25 delivered frames a second and an empty no-signal picture for every call, and ignores
// notifications.
class CountingSink final : public CameraSessionSink {
  public:
    void notify(int32_t, intptr_t, intptr_t) override {}
    int deliveredFramesLastSecond() override { return 25; }
    std::span<const uint8_t> noSignalPicture(int) override { return {}; }
};

// megabytes is set only by bareLoop, and fps only by sessions.
struct Measured {
    double clientCpu = 0;  // seconds in the measured window
    double camsimCpu = 0;
    double megabytes = 0;  // the bare loop's
    double fps = 0;        // per camera, the sessions'
};

// The sessions: one receive loop a camera, each on its own thread.
Measured sessions(const Camsim& camsim, CameraTransport transport) {
    // Kept behind unique_ptr so each address stays fixed for the thread that captures it; the
    // atomic also cannot be moved.
    struct One {
        CountingSink sink;
        std::unique_ptr<CameraSession> session;
        std::thread thread;
        std::atomic<bool> stop{false};
    };
    std::vector<std::unique_ptr<One>> all;
    // The simulator's cameras are looked up as mjpeg1 to mjpeg16.
    for (int n = 1; n <= kCameras; ++n) {
        const uint16_t port = camsim.port("mjpeg" + std::to_string(n));
        auto one = std::make_unique<One>();
        one->session = std::make_unique<CameraSession>(
            one->sink, vtl::common::CameraCipher::keyFromText("quokkas"));
        one->session->setTransport(int(transport));
        one->session->setPictureSize(640, 480);
        one->session->setFrameRate(25);
        one->session->setAddress("127.0.0.1", port, 1);
        all.push_back(std::move(one));
    }
    // Threads start only after every session is configured.
    for (auto& one : all) {
        One* o = one.get();
        o->thread = std::thread([o] { o->session->receiveLoop(o->stop); });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
    // Frames are counted as stored; CPU from each loop's thread.
    auto frameBytes = [&](One& o) {
        // Reads the stored frame's sequence under its preview lock. The difference between two
        // reads is the number of frames stored in between.
        std::lock_guard lock(o.session->latestFrame().previewLock);
        return o.session->latestFrame().sequence;
    };
    std::vector<uint64_t> startFrames;
    for (auto& o : all)
        startFrames.push_back(frameBytes(*o));
    const double camsimBefore = vtl::bench::processCpuSeconds(camsim.pid());
    // Thread CPU can only be read on the thread itself: sample /proc instead.
    auto threadsCpu = [&] {
        double total = 0;
        for (auto& o : all) {
            // pthread_getcpuclockid gives another thread's CPU clock. A thread whose clock cannot
            // be had adds nothing.
            const auto handle = o->thread.native_handle();
            clockid_t clock;
            if (pthread_getcpuclockid(handle, &clock) == 0) {
                timespec ts{};
                clock_gettime(clock, &ts);
                total += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
            }
        }
        return total;
    };
    const double before = threadsCpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    Measured m;
    m.clientCpu = threadsCpu() - before;
    m.camsimCpu = vtl::bench::processCpuSeconds(camsim.pid()) - camsimBefore;
    uint64_t frames = 0;
    for (size_t i = 0; i < all.size(); ++i)
        frames += frameBytes(*all[i]) - startFrames[i];
    // For example, 3200 frames over 8 s and 16 cameras gives 25 fps.
    m.fps = double(frames) / kMeasureSeconds / kCameras;
    for (auto& o : all) {
        // Sets stop, then wakes each session, so a loop that is waiting sees the flag.
        o->stop = true;
        o->session->wake();
    }
    // Joins before the One objects are destroyed with all.
    for (auto& o : all)
        o->thread.join();
    return m;
}

// The bare loop: the same login and rate requests, then only recv on one
// thread, counting bytes.
Measured bareLoop(const Camsim& camsim, CameraTransport transport) {
    const bool tcp = transport == CameraTransport::Tcp;
    std::vector<int> fds;
    // 32 bytes, with "guest" followed by zeros.
    const std::array<uint8_t, 32> guest = {'g', 'u', 'e', 's', 't'};
    for (int n = 1; n <= kCameras; ++n) {
        const uint16_t port = camsim.port("mjpeg" + std::to_string(n));
        // Socket, connect and send results are not checked. A camera that fails simply adds no
        // bytes.
        const int fd = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int size = 1 << 20;
        // A 1 MiB receive buffer holds data that arrives while the reader handles other sockets.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        for (const auto& block :
             {loginBlock(1, "guest", guest), pictureSizeBlock(1, 3), selectChannelBlock(1, 0),
              selectChannelBlock(1, 1), loginCompletionBlock(1), frameRateBlock(1, 25)})
            send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    // stop and measuring cross threads. cpu and bytes are read only after the join.
    std::atomic<bool> stop{false};
    std::atomic<bool> measuring{false};
    double cpu = 0;
    uint64_t bytes = 0;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(65536);
        std::vector<pollfd> polls;
        for (int fd : fds)
            polls.push_back({fd, POLLIN, 0});
        auto lastRate = std::chrono::steady_clock::now();
        double start = 0;
        bool started = false;
        while (!stop) {
            // Measurement starts on the reader's own thread, at its first pass after measuring is
            // set. Resetting bytes drops the warm-up traffic.
            if (measuring && !started) {
                started = true;
                start = threadCpuSeconds();
                bytes = 0;
            }
            // Sends the frame-rate request again about once a second, warm-up and measuring alike.
            if (std::chrono::steady_clock::now() - lastRate > std::chrono::seconds(1)) {
                const auto rate = frameRateBlock(1, 25);
                for (int fd : fds)
                    send(fd, rate.data(), rate.size(), MSG_NOSIGNAL);
                lastRate = std::chrono::steady_clock::now();
            }
            // The 100 ms timeout lets the loop see stop, and send the rate request, even when
            // nothing arrives.
            if (poll(polls.data(), polls.size(), 100) <= 0) continue;
            for (auto& p : polls) {
                if (!(p.revents & POLLIN)) continue;
                // One non-blocking recv of up to 64 KiB per ready socket per poll. Errors and
                // zero-length reads add nothing.
                const ssize_t n = recv(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) bytes += uint64_t(n);
            }
        }
        cpu = threadCpuSeconds() - start;
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
    // Simulator CPU is taken from when measuring is set, matching the reader's window.
    const double camsimBefore = vtl::bench::processCpuSeconds(camsim.pid());
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    stop = true;
    reader.join();
    Measured m;
    m.clientCpu = cpu;
    m.camsimCpu = vtl::bench::processCpuSeconds(camsim.pid()) - camsimBefore;
    m.megabytes = double(bytes) / 1e6;
    // Each camera gets a disconnect before its socket is closed.
    const auto bye = disconnectBlock(1);
    for (int fd : fds) {
        send(fd, bye.data(), bye.size(), MSG_NOSIGNAL);
        close(fd);
    }
    return m;
}

}  // namespace

int main() {
    // Ignored so a send to a socket the simulator closed returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // The simulator sits beside the modules.
    const std::string bin = (vtl::os::executableFolder().parent_path() / "bin").string();
    // Points at the bin folder beside this program's parent folder unless VANTREL_BIN_DIR is
    // already set.
    setenv("VANTREL_BIN_DIR", bin.c_str(), 0);
    std::printf("%d motion-JPEG cameras, 640x480 at 25 fps, one simulator\n", kCameras);
    // A fresh simulator per transport, ended when the loop body ends.
    for (auto transport : {CameraTransport::Tcp, CameraTransport::Udp}) {
        Camsim camsim(
            {"--mjpeg-count", std::to_string(kCameras), "--mjpeg-defaults", "size=3,quality=60"});
        // Fewer cameras than asked means the simulator did not start properly, and the run stops.
        if (camsim.count() != size_t(kCameras)) {
            std::printf("  the simulator did not start\n");
            return 1;
        }
        const char* name = transport == CameraTransport::Tcp ? "TCP" : "UDP";
        std::printf("  %s:\n", name);
        // Sessions first, then the bare loop, on the same simulator.
        const Measured s = sessions(camsim, transport);
        const Measured b = bareLoop(camsim, transport);
        std::printf(
            "    receive loops: %.3f s CPU at %.1f fps a camera; bare recv loop: %.3f s CPU "
            "for the same streams (%.1f MB)\n",
            s.clientCpu, s.fps, b.clientCpu, b.megabytes);
        // The ratio is printed only when the bare loop used some CPU.
        if (b.clientCpu > 0) {
            std::printf("    ratio receive loops / bare recv loop: %.2f\n",
                        s.clientCpu / b.clientCpu);
        }
        // Percent of a core per camera. For example, 1.28 s over 8 s and 16 cameras gives 1.00%.
        std::printf("    camsim CPU per camera: %.2f%% (sessions), %.2f%% (bare loop)\n",
                    100 * s.camsimCpu / kMeasureSeconds / kCameras,
                    100 * b.camsimCpu / kMeasureSeconds / kCameras);
    }
    return 0;
}
