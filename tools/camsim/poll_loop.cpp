/*
 * Serves every simulated device from one thread. listen binds a device's TCP listener and UDP
 * socket. start spawns the thread, and run repeats rounds: ask each device for its next due time,
 * poll all sockets, read datagrams, accept connections, then read, tick and flush each connection.
 * Connections are owned by their listener and are erased right after the device's closed callback.
 * The loop thread reads the device and socket lists without a lock, so they are filled by listen
 * before start.
 */
#include "tools/camsim/poll_loop.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "platform/os/thread_name.h"

namespace vtl::camsim {

namespace {

// A slow client makes the simulator skip frames, as a camera does, rather
// than buffer without end; the protocols look at the backlog for that.
constexpr size_t kCompactAfter = 1 << 20;
// Caps each poll wait, so stop and device timers are noticed within 20 ms even when nothing is
// due.
constexpr int kMaxWaitMs = 20;

int64_t waitMs(int64_t dueUs, int64_t nowUs) {
    // Rounds up to whole milliseconds so poll does not wake early: 1500 µs ahead gives
    // (1500+999)/1000 = 2 ms. An overdue time gives 0.
    return std::clamp<int64_t>((dueUs - nowUs + 999) / 1000, 0, kMaxWaitMs);
}

// setsockopt results are ignored; only the bind result decides success.
bool bindSocket(int fd, const sockaddr* address, socklen_t length) {
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // An IPv6 socket serves IPv6 only, so the same port can be bound for IPv4
    // beside it and each request is answered in the family it came in.
    if (address->sa_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    return ::bind(fd, address, length) == 0;
}

}  // namespace

int64_t monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

EventsFile::~EventsFile() {
    if (file_) std::fclose(file_);
}

// Opens for appending, so notes add to an existing file; opening again first closes the previous
// file.
bool EventsFile::open(const std::string& path) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

// Each note is flushed at once, so the file can be read while the simulator runs. With no file
// open it does nothing.
void EventsFile::note(const char* format, ...) {
    if (!file_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fputc('\n', file_);
    std::fflush(file_);
}

bool Peer::operator==(const Peer& other) const {
    // Compares the first length bytes of the stored address, which hold the port as well, so two
    // senders on one host differ.
    return length == other.length && std::memcmp(&address, &other.address, length) == 0;
}

struct PollLoop::Listener {
    Device* device = nullptr;
    os::UniqueFd fd;
    std::vector<std::unique_ptr<Connection>> connections;
};

struct PollLoop::UdpSocket {
    Device* device = nullptr;
    os::UniqueFd fd;
};

PollLoop::PollLoop() = default;

PollLoop::~PollLoop() {
    stop();
}

// The bind text must be a numeric address, and only the first result is used. Port 0 lets the
// kernel choose. chosen receives the port actually bound, and udpFd the UDP socket, so the device
// can send on it.
bool PollLoop::listen(Device& device, const std::string& bind, uint16_t port, unsigned transports,
                      uint16_t* chosen, int* udpFd, std::string* error) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (getaddrinfo(bind.c_str(), nullptr, &hints, &found) != 0 || !found) {
        if (error) *error = "not a numeric address: " + bind;
        return false;
    }
    sockaddr_storage address{};
    const socklen_t length = found->ai_addrlen;
    std::memcpy(&address, found->ai_addr, length);
    const int family = found->ai_family;
    freeaddrinfo(found);
    auto setPort = [&](uint16_t p) {
        if (family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(p);
        else
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(p);
    };
    // Uses the requested port and the current errno, so it is called right after the failing call.
    auto where = [&] { return bind + ":" + std::to_string(port) + ": " + std::strerror(errno); };

    // With both transports the kernel picks the TCP port, and the UDP port of
    // the same number may already be taken by someone else: try again a few
    // times with a fresh TCP port.
    for (int attempt = 0; attempt < 20; ++attempt) {
        os::UniqueFd tcp, udp;
        uint16_t bound = port;
        // Each attempt starts again from the requested port, so with port 0 the kernel hands out a
        // fresh TCP port.
        setPort(port);
        if (transports & kTcp) {
            tcp.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!tcp || !bindSocket(tcp.get(), reinterpret_cast<sockaddr*>(&address), length) ||
                ::listen(tcp.get(), 64) != 0) {
                if (error) *error = "cannot listen on " + where();
                return false;
            }
            // Binds UDP to the port the kernel gave TCP: with port 0, TCP might get 40123 and UDP
            // then tries 40123.
            sockaddr_storage actual{};
            socklen_t size = sizeof actual;
            getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&actual), &size);
            bound = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);
            setPort(bound);
        }
        if (transports & kUdp) {
            udp.reset(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!udp || !bindSocket(udp.get(), reinterpret_cast<sockaddr*>(&address), length)) {
                // Retries only when the kernel picked the port. A clash on a fixed port is an
                // error. On continue, the TCP socket of this attempt is closed as it leaves scope.
                if (port == 0 && (transports & kTcp) && errno == EADDRINUSE) continue;
                if (error) *error = "cannot bind UDP on " + where();
                return false;
            }
            sockaddr_storage actual{};
            socklen_t size = sizeof actual;
            getsockname(udp.get(), reinterpret_cast<sockaddr*>(&actual), &size);
            bound = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);
        }
        if (tcp) {
            auto listener = std::make_unique<Listener>();
            listener->device = &device;
            listener->fd = std::move(tcp);
            listeners_.push_back(std::move(listener));
        }
        if (udp) {
            if (udpFd) *udpFd = udp.get();
            auto socket = std::make_unique<UdpSocket>();
            socket->device = &device;
            socket->fd = std::move(udp);
            udp_.push_back(std::move(socket));
        }
        // A device listening on several addresses is still ticked only once per round.
        if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end())
            devices_.push_back(&device);
        if (chosen) *chosen = bound;
        return true;
    }
    if (error) *error = "no port free for both TCP and UDP on " + bind;
    return false;
}

void PollLoop::start(const char* threadName) {
    threadName_ = threadName;
    // Set before the thread starts so run does not exit at once.
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void PollLoop::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void PollLoop::run() {
    os::nameThisThread(threadName_.c_str());
    std::vector<pollfd> fds;
    while (running_) {
        fds.clear();
        int64_t now = monotonicUs();
        // Each device's tickDevice returns its next due time, which can only shorten the wait.
        int64_t due = now + kMaxWaitMs * 1000;
        for (auto* device : devices_)
            due = std::min(due, device->tickDevice(now));
        // The poll entries are ordered as all UDP sockets, then each listener followed by its
        // connections. The reading phase below walks the same order with at.
        for (auto& u : udp_)
            fds.push_back({u->fd.get(), POLLIN, 0});
        for (auto& l : listeners_) {
            fds.push_back({l->fd.get(), POLLIN, 0});
            for (auto& c : l->connections) {
                // A stalled connection is not polled for input, but it is still polled for output
                // while it has backlog. Hangups and errors are reported even with no events asked.
                short events = c->stalled ? 0 : POLLIN;
                if (c->backlog()) events |= POLLOUT;
                fds.push_back({c->fd.get(), events, 0});
                due = std::min(due, c->dueUs);
            }
        }
        ::poll(fds.data(), fds.size(), int(waitMs(due, now)));

        size_t at = 0;
        for (auto& u : udp_) {
            if (fds[at++].revents & POLLIN) readDatagrams(*u);
        }
        // Ticks get the time after the wait, not the time from before poll.
        now = monotonicUs();
        for (auto& l : listeners_) {
            if (fds[at++].revents & POLLIN) acceptOn(*l);
            auto& connections = l->connections;
            // i advances only for kept connections; erasing moves the next one into place.
            for (size_t i = 0; i < connections.size();) {
                Connection& c = *connections[i];
                // Connections accepted in this round have no poll entry yet.
                const short revents =
                    at < fds.size() && fds[at].fd == c.fd.get() ? fds[at++].revents : 0;
                bool keep = true;
                // Hangups and errors also go through readFrom, whose recv then sees the end or the
                // error.
                if (!c.stalled && (revents & (POLLIN | POLLHUP | POLLERR)))
                    keep = readFrom(*l->device, c);
                // tick runs for every connection each round, even without socket events, so
                // devices can send on their own schedule.
                if (keep) keep = l->device->tick(c, now);
                if (keep) keep = flushOut(c);
                if (keep && c.closeAfterFlush && !c.backlog()) keep = false;
                if (keep) {
                    ++i;
                } else {
                    l->device->closed(c);
                    connections.erase(connections.begin() + long(i));
                }
            }
        }
    }
}

// Accepts until accept4 fails, which includes would-block. The device creates the connection
// object, and it receives its fd afterwards.
void PollLoop::acceptOn(Listener& l) {
    for (;;) {
        const int fd = ::accept4(l.fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        auto c = l.device->accepted();
        c->fd.reset(fd);
        l.connections.push_back(std::move(c));
    }
}

// Drains the socket into c.in and then calls received once for everything read. A false result
// from it or the end of the stream closes the connection.
bool PollLoop::readFrom(Device& device, Connection& c) {
    uint8_t chunk[65536];
    // Messages that arrived before the end of the stream still count (a
    // logout is usually followed at once by the close).
    bool ended = false;
    bool got = false;
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            c.in.insert(c.in.end(), chunk, chunk + n);
            got = true;
            continue;
        }
        // An interrupted recv stops reading for this round without ending the connection.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        break;
    }
    if (got && !device.received(c)) return false;
    return !ended;
}

void PollLoop::readDatagrams(UdpSocket& u) {
    uint8_t datagram[65536];
    for (;;) {
        Peer peer;
        peer.length = sizeof peer.address;
        const ssize_t n = ::recvfrom(u.fd.get(), datagram, sizeof datagram, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&peer.address), &peer.length);
        if (n < 0) return;
        // Each datagram is handed over whole with its sender. The socket fd lets the device answer
        // from the same port.
        u.device->datagram(u.fd.get(), datagram, size_t(n), peer);
    }
}

// A send error other than would-block closes the connection. A fully sent buffer is cleared. A
// partly sent one is compacted only after more than 1 MiB has gone out: with 1.5 MiB sent of 2
// MiB, the sent part is erased and 0.5 MiB is left at offset 0.
bool PollLoop::flushOut(Connection& c) {
    while (c.backlog()) {
        const ssize_t n =
            ::send(c.fd.get(), c.out.data() + c.outSent, c.backlog(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.outSent += size_t(n);
    }
    if (c.outSent == c.out.size()) {
        c.out.clear();
        c.outSent = 0;
    } else if (c.outSent > kCompactAfter) {
        c.out.erase(c.out.begin(), c.out.begin() + long(c.outSent));
        c.outSent = 0;
    }
    return true;
}

}  // namespace vtl::camsim
