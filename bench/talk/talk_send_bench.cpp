// The send channel's pace: a send channel logged in to a loopback peer that
// plays the camera (accepts the login, acknowledges every keep-alive and
// notes when each audio message arrives), fed faster than it sends so its
// ring never runs dry. Prints the intervals between audio messages against
// the 29 ms timer (mean, median, 99th percentile, largest), the mean ÷ 29 ms
// ratio, the sequence gaps (target 0) and the share of a core the sending
// process used.
//
// Usage: bench_talk_send [seconds]   (default 60)

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "filters/audio/audio_wire.h"
#include "filters/audio/send_channel.h"

namespace {

using namespace vtl::audio;
using Clock = std::chrono::steady_clock;

struct QuietSink final : ChannelSink {
    void notify(int32_t code, intptr_t, intptr_t) override {
        std::fprintf(stderr, "notification 0x%x\n", unsigned(code));
    }
};

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "no loopback socket\n");
        return 1;
    }

    // The camera: answers on its own thread and keeps the arrival times.
    std::atomic<bool> done{false};
    std::vector<Clock::time_point> arrivals;
    uint32_t gaps = 0;
    std::thread camera([&] {
        uint32_t last = 0;
        uint8_t buffer[512];
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n <= 0) continue;
            const std::span<const uint8_t> message(buffer, size_t(n));
            const auto reply = [&](uint8_t kind) {
                const auto r = buildActrlReply(kind, ChannelKind::Send);
                ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            };
            if (hasAudioTag(message) && size_t(n) >= kAudioHeaderSize) {
                arrivals.push_back(Clock::now());
                const auto header = parseAudioHeader(
                    std::span<const uint8_t, kAudioHeaderSize>(buffer, kAudioHeaderSize));
                if (last && header.sequence != last + 1) ++gaps;
                last = header.sequence;
                continue;
            }
            const auto block = parseActrlBlock(message);
            if (!block) continue;
            if (block->kind == uint8_t(ActrlKind::LoginText)) reply(kReplyAccepted);
            if (block->kind == uint8_t(ActrlKind::KeepAlive)) reply(kReplyAcknowledge);
        }
    });

    QuietSink sink;
    SendChannel channel(sink, vtl::common::CameraCipher::keyFromText(""),
                        {"127.0.0.1", "guest", "guest"});
    channel.setAddress("127.0.0.1", ntohs(address.sin_port));
    const double cpuBefore = processCpuSeconds();
    if (!channel.start()) {
        std::fprintf(stderr, "the login failed\n");
        done = true;
        camera.join();
        return 1;
    }
    // Four blocks every 100 ms: 40 a second against the timer's 34.5, so the
    // ring stays full and every tick has a block to send.
    const std::vector<uint8_t> sample(4 * kTrueSpeechBlock, 0x55);
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    auto next = Clock::now();
    while (Clock::now() < until) {
        channel.sample(sample);
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
    }
    channel.end();
    const double cpu = processCpuSeconds() - cpuBefore;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
    camera.join();
    ::close(fd);

    // Skip the first second, while the ring fills.
    std::vector<double> intervals;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        if (arrivals[i] - arrivals.front() < std::chrono::seconds(1)) continue;
        intervals.push_back(
            std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    if (intervals.empty()) {
        std::fprintf(stderr, "no audio arrived\n");
        return 1;
    }
    double sum = 0;
    for (double v : intervals)
        sum += v;
    const double mean = sum / double(intervals.size());
    std::sort(intervals.begin(), intervals.end());
    const double median = intervals[intervals.size() / 2];
    const double p99 = intervals[intervals.size() * 99 / 100];
    std::printf("talk send over %d s: %zu messages, %u sequence gaps\n", seconds, arrivals.size(),
                gaps);
    std::printf("interval ms: mean %.3f  median %.3f  p99 %.3f  max %.3f  (timer 29)\n", mean,
                median, p99, intervals.back());
    std::printf("mean / 29 ms = %.4f\n", mean / 29.0);
    std::printf("process CPU (sender, feeder and the loopback camera): %.4f of a core\n",
                cpu / seconds);
    return gaps == 0 ? 0 : 2;
}
