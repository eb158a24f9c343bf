/*
 * Checks which interfaces ipv6SearchInterfaces picks from a list of addresses. It keeps only those
 * that are up, multicast and not loopback and have an IPv6 address, lists each once in ascending
 * order, and lists at most 61.
 */
#include "discovery/network.h"

#include <gtest/gtest.h>
#include <net/if.h>

namespace vtl::discovery {
namespace {

TEST(Ipv6SearchInterfaces, UpMulticastNotLoopbackWithAnIpv6Address) {
    constexpr unsigned kUsable = IFF_UP | IFF_MULTICAST;
    const std::vector<InterfaceAddress> addresses = {
        {1, IFF_UP | IFF_LOOPBACK | IFF_MULTICAST, AF_INET6},  // loopback
        {5, kUsable, AF_INET6},
        {3, kUsable, AF_INET},  // IPv4 only
        {2, kUsable, AF_INET6},
        {5, kUsable, AF_INET6},        // second address, same interface
        {4, IFF_MULTICAST, AF_INET6},  // down
        {6, IFF_UP, AF_INET6},         // no multicast
        {7, kUsable, AF_PACKET},
    };
    // Interface 5 appears twice but is listed once, and it comes after 2 although it was given
    // first, so the result is sorted.
    EXPECT_EQ(ipv6SearchInterfaces(addresses), (std::vector<unsigned>{2, 5}));

    std::vector<InterfaceAddress> many;
    for (unsigned i = 100; i > 0; --i)
        many.push_back({i, kUsable, AF_INET6});
    const auto list = ipv6SearchInterfaces(many);
    // A hundred usable interfaces given from 100 down to 1 come back as the lowest 61 indices, 1
    // to 61.
    ASSERT_EQ(list.size(), 61u);
    EXPECT_EQ(list.front(), 1u);
    EXPECT_EQ(list.back(), 61u);
}

}  // namespace
}  // namespace vtl::discovery
