#pragma once
// Starting a non-blocking TCP connection to the streamer.

#include <netinet/in.h>

#include <cstdint>
#include <string_view>

namespace vtl::netlib {

// A host text of digits and dots with exactly three dots and no group longer
// than three digits is taken as an IPv4 address; anything else is a name.
enum class HostForm { DottedAddress, Name };
HostForm classifyHost(std::string_view host);

// Resolves a host name to its first IPv4 address. Replaceable so that tests
// never reach a name server.
using HostResolver = bool (*)(const char* host, in_addr* address);
void setHostResolver(HostResolver resolver);  // null restores getaddrinfo

// Refused: the peer answered the connection attempt with an error (on
// loopback the kernel reports a closed port from connect itself, where other
// systems report it later through the writability wait).
enum class ConnectOutcome { Connected, InProgress, Refused, Failed };

// Creates the socket, puts it in non-blocking mode and starts connecting.
// On Connected and InProgress `*socket` holds the new socket.
ConnectOutcome KTR_ASyncConnectTCPSocket(const char* host, uint16_t port, int* socket);

}  // namespace vtl::netlib
