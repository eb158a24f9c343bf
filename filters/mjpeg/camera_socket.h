#pragma once
// Opening a camera connection, shared by the video session and the audio
// channel: name lookup through a replaceable resolver (tests never reach
// DNS), a non-blocking socket, and for TCP a connect bounded in time that a
// stop ends at once. A blocking connect would hold its caller for minutes.

#include <netdb.h>

#include <functional>
#include <string>

#include "platform/os/unique_fd.h"

namespace vtl::mjpeg {

// getaddrinfo's shape; the result is freed with freeaddrinfo.
using CameraResolver =
    std::function<int(const char* host, const char* port, const addrinfo* hints, addrinfo** out)>;
CameraResolver systemResolver();

enum class SocketWait { Ready, Woken, TimedOut, Error };
// Waits for `events` on `fd` or for `wakeFd` to become readable.
SocketWait waitSocket(int fd, short events, int wakeFd, int timeoutMs);

enum class OpenOutcome { Open, Failed, Stopped };

struct OpenRequest {
    std::string host;
    int port = 0;
    bool tcp = false;
    int wakeFd = -1;
    // Asked when the wake event fires during a connect: true ends the
    // attempt; otherwise the event is lowered and the wait goes on.
    std::function<bool()> stopped;
    std::function<void()> clearWake;
    int connectTimeoutMs = 5000;
};

// Resolves (family unspecified, socket kind from the transport, first
// result), creates the non-blocking socket and connects it.
OpenOutcome openCameraSocket(const OpenRequest& request, const CameraResolver& resolve,
                             os::UniqueFd* out);

}  // namespace vtl::mjpeg
