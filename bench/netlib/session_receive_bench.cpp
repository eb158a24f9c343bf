// Session receive against a bare recv loop, side by side on the same kind of
// loopback stream: a paced 4 Mbit/s camera stream (CPU per second of video)
// and an unpaced flood (how fast each can drain it).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "netlib/net_session.h"
#include "netlib/wire.h"

namespace {

using namespace vtl::netlib;
using Clock = std::chrono::steady_clock;

// Counts only the calling thread's CPU, so each receiver's figure leaves out the sender threads
// and the other receiver.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The address is zeroed, so the port is 0 and the kernel picks a free one; `getsockname` then
// reads it back into `*port`. The backlog lets both client connections queue before they are
// accepted.
int listenLoopback(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    *port = ntohs(a.sin_port);
    return fd;
}

int connectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Loops over partial sends. `MSG_NOSIGNAL` makes a closed peer return an error instead of raising
// SIGPIPE, and the first error or zero-byte send ends the loop without reporting.
void sendAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= size_t(n);
    }
}

// One video message of `payload` bytes, as a camera sends it.
std::vector<uint8_t> frameMessage(size_t payload) {
    // Payload bytes are a fixed filler. Only the header written over the start carries meaning for
    // the receiver.
    std::vector<uint8_t> m(kVideoHeader + payload, 0x5A);
    VideoFrameHeader h;
    h.codec = tag("MP4S");
    h.width = 720;
    h.height = 576;
    buildVideoHeader(m.data(), h, uint32_t(payload));
    return m;
}

// Sends `frames` frames, `fps` per second (0: as fast as possible).
void sendStream(int fd, int frames, int fps, size_t frameBytes) {
    // The message is built once and re-sent for every frame.
    const auto frame = frameMessage(frameBytes);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Frame `i` is due at `start + i * 1000000 / fps` µs; for example, at 25 fps frame 10 is
        // due at 400,000 µs. The product is computed in 64 bits.
        if (fps)
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(int64_t{i} * 1000000 / fps));
        sendAll(fd, frame.data(), frame.size());
    }
}

struct Result {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    uint64_t bytes = 0;
    int frames = 0;
};

// The poll times out after 10 ms, so a caller's loop still rechecks its condition when no data
// arrives.
void waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10);
}

// Counts raw bytes until the exact total the sender will send. In the paced case that is 250 ×
// (`kVideoHeader` + 20000). Each wake-up drains the socket without blocking until `recv` has
// nothing more to give.
Result bareReceive(int fd, int frames, size_t frameBytes) {
    std::vector<uint8_t> buffer(kMaxMessage);
    const uint64_t expected = uint64_t(frames) * (kVideoHeader + frameBytes);
    Result r;
    const double cpu = threadCpuSeconds();
    const auto start = Clock::now();
    while (r.bytes < expected) {
        waitReadable(fd);
        for (;;) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            r.bytes += uint64_t(n);
        }
    }
    // The frame count is set to the requested figure, because a bare loop cannot tell where frames
    // begin and end.
    r.frames = frames;
    r.cpuSeconds = threadCpuSeconds() - cpu;
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

Result sessionReceive(NetSession* s, int frames) {
    Result r;
    const double cpu = threadCpuSeconds();
    const auto start = Clock::now();
    // A failure result returns at once, leaving both times at zero.
    while (r.frames < frames) {
        waitReadable(s->socket);
        for (;;) {
            const PollResult p = s->poll(s);
            if (p & kNetFailureMask) return r;
            if ((p & kNetKindMask) == kNetVideoFrame) {
                ++r.frames;
                // Counts bytes as payload plus header, the same measure the bare loop uses, so
                // throughput figures compare like with like.
                r.bytes += uint64_t(s->payloadLength) + kVideoHeader;
            } else if (p == 0) {
                break;
            }
        }
    }
    r.cpuSeconds = threadCpuSeconds() - cpu;
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

// Runs both receivers at once on two connections fed the same way.
void compare(const char* title, int frames, int fps, size_t frameBytes) {
    uint16_t port = 0;
    const int listener = listenLoopback(&port);

    NetSession* s = NETSESSION_Init("127.0.0.1", port, nullptr, "admin", "admin", kNetWantVideo);
    // The session's connect is accepted later. Loopback completes the connect against the
    // listener's backlog, so polling can progress to sending its login first.
    while (s->state != kNetStateLoginSent)
        s->poll(s);
    const int sessionPeer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<uint8_t> login(70);
    // Reads the client's login request whole and discards it unchecked.
    recv(sessionPeer, login.data(), login.size(), MSG_WAITALL);
    std::vector<uint8_t> lsuc(kControlHeader + kServerInfoSize, 0);
    // Only the first four bytes of the server-info block are set; the rest stay zero.
    uint8_t info[kServerInfoSize] = {'R', '2', '2', 'C'};
    buildControl(lsuc.data(), tag("LSUC"), info, sizeof info);
    sendAll(sessionPeer, lsuc.data(), lsuc.size());
    while (s->state != kNetStateLoggedIn)
        s->poll(s);

    // The bare client connects only after the session's connection has been accepted, so the next
    // `accept4` returns the bare peer.
    const int bareClient = connectLoopback(port);
    const int barePeer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);

    // Both senders and the bare receiver get threads, while the session receives on this thread,
    // so both receivers run over the same period.
    std::thread sendSession([&] { sendStream(sessionPeer, frames, fps, frameBytes); });
    std::thread sendBare([&] { sendStream(barePeer, frames, fps, frameBytes); });
    Result bare;
    std::thread receiveBare([&] { bare = bareReceive(bareClient, frames, frameBytes); });
    // `bare` is written by its thread and read only after `join`.
    const Result session = sessionReceive(s, frames);
    receiveBare.join();
    sendSession.join();
    sendBare.join();

    std::printf("%s\n", title);
    std::printf("  bare recv loop: %8.1f MB in %6.2f s wall, %7.3f s CPU\n", bare.bytes / 1e6,
                bare.wallSeconds, bare.cpuSeconds);
    std::printf("  session Poll:   %8.1f MB in %6.2f s wall, %7.3f s CPU (%d frames)\n",
                session.bytes / 1e6, session.wallSeconds, session.cpuSeconds, session.frames);
    // For the paced stream, the video lasts `frames / fps` seconds (250 / 25 = 10 s), which is the
    // denominator of the per-second CPU share.
    if (fps) {
        std::printf("  ratio session/bare CPU: %.2f\n",
                    session.cpuSeconds / std::max(bare.cpuSeconds, 1e-6));
        std::printf("  session CPU per second of stream: %.3f%%\n",
                    100 * session.cpuSeconds / (double(frames) / fps));
    } else {
        // For the unpaced flood, each side's speed is its bytes divided by its wall time, and the
        // printed figures are session over bare.
        std::printf("  ratio session/bare throughput: %.2f\n",
                    (session.bytes / session.wallSeconds) / (bare.bytes / bare.wallSeconds));
        std::printf("  ratio session/bare CPU per byte: %.2f\n",
                    (session.cpuSeconds / session.bytes) / (bare.cpuSeconds / bare.bytes));
    }
    s->destroy(s);
    close(sessionPeer);
    close(barePeer);
    close(bareClient);
    close(listener);
}

}  // namespace

int main() {
    // 4 Mbit/s: 25 frames of 20000 bytes per second, for 10 seconds.
    compare("paced 4 Mbit/s stream, 25 fps, 10 s", 250, 25, 20000);
    // Unpaced: 2000 frames of 100 kB as fast as each side can take them.
    compare("unpaced flood, 2000 frames of 100 kB", 2000, 0, 100000);
    return 0;
}
