/*
 * Turns the system's name resolution and interface list into plain vectors for discovery.
 * resolveWithSystem copies each getaddrinfo result into a ResolvedAddress.
 * ipv6SearchInterfacesOfSystem records one entry per getifaddrs address and leaves the filtering
 * to ipv6SearchInterfaces, which tests can call with made-up addresses.
 */
#include "discovery/network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>

namespace vtl::discovery {

std::vector<ResolvedAddress> resolveWithSystem(const std::string& host) {
    std::vector<ResolvedAddress> result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // Any resolution failure gives an empty list, which remoteScan reports as kLumoBadHost.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return result;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        // An entry larger than sockaddr_storage is skipped rather than copied.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        ResolvedAddress resolved;
        std::memcpy(&resolved.address, a->ai_addr, a->ai_addrlen);
        resolved.length = a->ai_addrlen;
        result.push_back(resolved);
    }
    ::freeaddrinfo(list);
    return result;
}

std::vector<unsigned> ipv6SearchInterfaces(std::span<const InterfaceAddress> addresses) {
    std::vector<unsigned> indexes;
    for (const InterfaceAddress& a : addresses) {
        const bool wanted = a.family == AF_INET6 && (a.flags & IFF_UP) &&
                            (a.flags & IFF_MULTICAST) && !(a.flags & IFF_LOOPBACK) && a.index != 0;
        // An interface with several IPv6 addresses is listed once.
        if (wanted && std::find(indexes.begin(), indexes.end(), a.index) == indexes.end())
            indexes.push_back(a.index);
    }
    // Sorted ascending, so the cap keeps the lowest 61 indexes and the paced sends go out in index
    // order.
    std::sort(indexes.begin(), indexes.end());
    if (indexes.size() > kMaxIpv6Interfaces) indexes.resize(kMaxIpv6Interfaces);
    return indexes;
}

std::vector<unsigned> ipv6SearchInterfacesOfSystem() {
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        addresses.push_back(
            {::if_nametoindex(entry->ifa_name), entry->ifa_flags, entry->ifa_addr->sa_family});
    }
    ::freeifaddrs(list);
    return ipv6SearchInterfaces(addresses);
}

}  // namespace vtl::discovery
