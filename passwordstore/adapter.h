#pragma once
// The network adapter a password digest is bound to: its hardware address as
// 12 uppercase hexadecimal digits.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::passwordstore {

struct Adapter {
    unsigned index = 0;
    std::string name;
    bool loopback = false;
    std::vector<uint8_t> hardwareAddress;
};

// Every interface the kernel reports with a link-layer address, up or down:
// the digest stays bound to the hardware, not to the link state.
std::vector<Adapter> listAdapters();

// `chosenName` empty: the adapter with the highest index that is not loopback
// and has a nonzero 6-byte hardware address. Otherwise only the adapter of
// that name counts, so a configured choice never silently falls back to
// another card.
std::optional<std::string> adapterText(std::span<const Adapter> adapters,
                                       std::string_view chosenName);

}  // namespace vtl::passwordstore
