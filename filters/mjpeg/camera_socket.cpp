/*
 * Opens a socket to a camera's host and port. The given resolver looks up the address, and only
 * its first result is used. The socket is created non-blocking and close-on-exec, and connect is
 * started. For a TCP connect still in progress, poll waits on the socket and a wake descriptor
 * until a deadline on the monotonic clock. A wake that `stopped` confirms ends the attempt as
 * Stopped; otherwise `clearWake` runs and the wait goes on. The descriptor reaches `out` only on
 * the Open outcome.
 */
#include "filters/mjpeg/camera_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/clock.h"

namespace vtl::mjpeg {

CameraResolver systemResolver() {
    return [](const char* host, const char* port, const addrinfo* hints, addrinfo** out) {
        return ::getaddrinfo(host, port, hints, out);
    };
}

// The wake descriptor is checked before the ready count, so a wake wins even when `fd` is ready
// too. An EINTR from poll is reported as TimedOut. A negative timeout is clamped to 0, so a passed
// deadline polls once without blocking.
SocketWait waitSocket(int fd, short events, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, std::max(0, timeoutMs));
    if (n < 0) return errno == EINTR ? SocketWait::TimedOut : SocketWait::Error;
    if (fds[1].revents & POLLIN) return SocketWait::Woken;
    if (n == 0) return SocketWait::TimedOut;
    return SocketWait::Ready;
}

OpenOutcome openCameraSocket(const OpenRequest& r, const CameraResolver& resolve,
                             os::UniqueFd* out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = r.tcp ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(r.port);
    if (resolve(r.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return OpenOutcome::Failed;
    os::UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                             found->ai_protocol));
    if (!fd) {
        freeaddrinfo(found);
        return OpenOutcome::Failed;
    }
    const int started = ::connect(fd.get(), found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    // A UDP socket, or a TCP connect that finished at once, skips the wait below and is returned
    // as Open.
    if (started != 0 && errno != EINPROGRESS) return OpenOutcome::Failed;
    if (r.tcp && started != 0) {
        // The deadline is fixed once. Each pass of the loop polls for only the time still left, so
        // repeated wakes never extend the total wait.
        const int64_t until = os::clock().monotonicMs() + r.connectTimeoutMs;
        SocketWait w;
        while ((w = waitSocket(fd.get(), POLLOUT, r.wakeFd,
                               int(until - os::clock().monotonicMs()))) == SocketWait::Woken &&
               !r.stopped())
            r.clearWake();
        if (w == SocketWait::Woken) return OpenOutcome::Stopped;
        if (w != SocketWait::Ready) return OpenOutcome::Failed;
        // Writable also means the attempt ended; whether it worked is here.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return OpenOutcome::Failed;
    }
    *out = std::move(fd);
    return OpenOutcome::Open;
}

}  // namespace vtl::mjpeg
