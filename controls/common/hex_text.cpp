/*
 * Decodes hexadecimal text into bytes, two characters per byte, using the shared digit lookup from
 * the GUID code.
 */
#include "controls/common/hex_text.h"

#include "platform/com/guid.h"

namespace vtl::control {

std::optional<std::vector<uint8_t>> hexTextToBytes(std::string_view text, size_t count) {
    // Characters beyond 2 × count, including an odd last one, are ignored.
    if (text.size() / 2 < count) return std::nullopt;
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const int high = com::detail::hexValue(text[2 * i]);
        const int low = com::detail::hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

}  // namespace vtl::control
