/*
 * Opens a non-blocking IPv4 TCP connection and sorts the result into connected, in progress,
 * refused or failed. A host in dotted form is parsed directly. Any other text goes through the
 * resolver held in gResolver, which defaults to getaddrinfo and which setHostResolver swaps. The
 * socket is closed on every path that does not hand it back.
 */
#include "netlib/connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vtl::netlib {
namespace {

bool resolveWithSystem(const char* host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    // Only IPv4 stream answers are asked for, and only the first one is used.
    if (getaddrinfo(host, nullptr, &hints, &answer) != 0 || !answer) return false;
    *address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
    freeaddrinfo(answer);
    return true;
}

// This is atomic so that a resolver swapped on one thread is read whole by a connect on another.
std::atomic<HostResolver> gResolver{&resolveWithSystem};

}  // namespace

HostForm classifyHost(std::string_view host) {
    int dots = 0;
    int groupDigits = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
            groupDigits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++groupDigits > 3) return HostForm::Name;
        } else {
            return HostForm::Name;
        }
    }
    return dots == 3 ? HostForm::DottedAddress : HostForm::Name;
}

void setHostResolver(HostResolver resolver) {
    gResolver.store(resolver ? resolver : &resolveWithSystem);
}

ConnectOutcome KTR_ASyncConnectTCPSocket(const char* host, uint16_t port, int* socketOut) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ConnectOutcome::Failed;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton, not inet_addr: "1.2.3.999" must fail rather than turn into
    // some other address.
    const bool found = classifyHost(host) == HostForm::DottedAddress
                           ? inet_pton(AF_INET, host, &address.sin_addr) == 1
                           : gResolver.load()(host, &address.sin_addr);
    if (!found) {
        ::close(fd);
        return ConnectOutcome::Failed;
    }

    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        std::fprintf(stderr, "Error ioctlsocket(..., F_GETFL) (%d)\n", errno);
        ::close(fd);
        return ConnectOutcome::Failed;
    }

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        *socketOut = fd;
        return ConnectOutcome::Connected;
    }
    // This is the usual answer of a non-blocking connect; the caller then waits for writability.
    if (errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EAGAIN) {
        *socketOut = fd;
        return ConnectOutcome::InProgress;
    }
    // Refusals close the socket so the caller can simply try again.
    if (errno == ECONNREFUSED || errno == ECONNRESET || errno == ETIMEDOUT ||
        errno == EHOSTUNREACH || errno == ENETUNREACH) {
        ::close(fd);
        return ConnectOutcome::Refused;
    }
    std::fprintf(stderr, "Error connecting on KTR_ASyncConnectTCPSocket %d\n", errno);
    ::close(fd);
    return ConnectOutcome::Failed;
}

}  // namespace vtl::netlib
