#pragma once
// What discovery takes from the system: name resolution and the interfaces an
// IPv6 search goes out on. Both are replaceable, so tests never reach DNS.

#include <sys/socket.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vtl::discovery {

struct ResolvedAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// All addresses of `host` for a datagram service, any family; empty when it
// cannot be resolved.
using Resolver = std::function<std::vector<ResolvedAddress>(const std::string& host)>;
std::vector<ResolvedAddress> resolveWithSystem(const std::string& host);

// One address of one interface, as getifaddrs reports it.
struct InterfaceAddress {
    unsigned index = 0;
    unsigned flags = 0;  // IFF_*
    int family = AF_UNSPEC;
};

inline constexpr size_t kMaxIpv6Interfaces = 61;

// The interfaces an IPv6 search is sent over: up, multicast, not loopback,
// with an IPv6 address; each once, by index, at most 61.
std::vector<unsigned> ipv6SearchInterfaces(std::span<const InterfaceAddress> addresses);
std::vector<unsigned> ipv6SearchInterfacesOfSystem();

}  // namespace vtl::discovery
