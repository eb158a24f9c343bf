/*
 * Finds the network adapter whose hardware address a password digest is bound to, and formats that
 * address as text. listAdapters collects every link-layer interface the kernel reports.
 * adapterText picks one adapter from such a list, either by configured name or by highest index,
 * and turns its address into 12 uppercase hexadecimal digits. usable is the filter shared by both
 * ways of choosing.
 */
#include "passwordstore/adapter.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace vtl::passwordstore {
namespace {

// An adapter counts only if it is not loopback, has exactly 6 address bytes and has at least one
// nonzero byte. So a 20-byte InfiniBand address, an empty tunnel address and an all-zero address
// are all skipped.
bool usable(const Adapter& adapter) {
    return !adapter.loopback && adapter.hardwareAddress.size() == 6 &&
           std::any_of(adapter.hardwareAddress.begin(), adapter.hardwareAddress.end(),
                       [](uint8_t b) { return b != 0; });
}

std::string text(const Adapter& adapter) {
    const auto& a = adapter.hardwareAddress;
    // 13 bytes hold the 12 hex digits plus the terminating NUL; callers have already checked that
    // there are 6 bytes.
    char buffer[13];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return buffer;
}

}  // namespace

std::vector<Adapter> listAdapters() {
    std::vector<Adapter> adapters;
    ifaddrs* list = nullptr;
    // If getifaddrs fails, the result is an empty list, and adapterText then finds nothing.
    if (::getifaddrs(&list) != 0) return adapters;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only AF_PACKET entries carry a sockaddr_ll with the interface index and hardware
        // address; the interface's other addresses are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        Adapter adapter;
        adapter.index = static_cast<unsigned>(link->sll_ifindex);
        adapter.name = entry->ifa_name ? entry->ifa_name : "";
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // sll_halen is clamped to the 8-byte sll_addr array.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        adapter.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    ::freeifaddrs(list);
    return adapters;
}

std::optional<std::string> adapterText(std::span<const Adapter> adapters,
                                       std::string_view chosenName) {
    const Adapter* best = nullptr;
    for (const Adapter& adapter : adapters) {
        if (!chosenName.empty()) {
            // With a name given, the first adapter of that name decides the answer, even if it is
            // unusable.
            if (adapter.name == chosenName)
                return usable(adapter) ? std::optional(text(adapter)) : std::nullopt;
            continue;
        }
        // Only a strictly higher index replaces the current choice, so if two adapters share an
        // index, the earlier one wins.
        if (usable(adapter) && (!best || adapter.index > best->index)) best = &adapter;
    }
    if (!best) return std::nullopt;
    return text(*best);
}

}  // namespace vtl::passwordstore
