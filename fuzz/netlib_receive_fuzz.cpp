// Everything a streamer sends goes through the session's receive step. The
// first input byte picks where the session stands (waiting for the login
// answer or logged in) and which server model it believes it talks to; the
// rest arrives over a socket exactly as a peer would send it.

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <span>

#include "netlib/net_session.h"
#include "netlib/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    const int bufferSize = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);

    NetSession* s = NETSESSION_Init("127.0.0.1", 1852, nullptr, "admin", "admin", 7);
    const uint8_t mode = data[0];
    static const char* const kModels[] = {"R22C", "R24C", "XXXX", "\0\0\0\0"};
    std::memcpy(s->serverInfo, kModels[(mode >> 1) & 3], 4);
    s->state = (mode & 1) ? kNetStateLoggedIn : kNetStateLoginSent;
    s->deadline = 0xFFFFFFF0u;
    s->keepAliveDeadline = 0xFFFFFFF0u;
    s->socket = pair[0];

    size_t written = 0;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    while (written < restSize) {
        const ssize_t n =
            send(pair[1], rest + written, restSize - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        written += size_t(n);
    }
    close(pair[1]);

    // Every poll reads at least one byte until the end of the stream fails it.
    for (size_t polls = 0; polls < written + 8 && s->socket >= 0; ++polls) {
        const PollResult r = s->poll(s);
        if ((r & kNetFailureMask) != 0) break;
        if ((r & kNetKindMask) == 0 || s->payloadLength < 0) continue;
        // What the owner does with a result: read the payload it was given.
        volatile uint8_t sink = 0;
        for (int32_t i = 0; i < s->payloadLength; i += 97)
            sink = sink ^ s->payload[i];
        if ((r & kNetKindMask) == kNetOtherControl) {
            vtl::netlib::parseSerial({s->payload, size_t(s->payloadLength)});
        }
        if (s->viewWindow) sink = sink ^ s->viewWindow[20];
        (void)sink;
    }
    // The peer side's parser of what clients send, too.
    if (restSize >= 50) vtl::netlib::parseLogin(std::span<const uint8_t>(rest, restSize));
    s->destroy(s);
    return 0;
}
