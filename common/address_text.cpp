/*
 * Formats 16 address bytes as IPv6 text: the IPv4-embedded forms when the leading groups allow,
 * otherwise hexadecimal groups with the longest zero run written as "::".
 */
#include "common/address_text.h"

#include <cstdio>

namespace vtl::common {

std::string ipv6AddressText(std::span<const uint8_t, 16> a) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (unsigned(a[2 * i]) << 8) | a[2 * i + 1];

    char buffer[48];
    const bool leadingZeros =
        groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0;
    // Example: bytes all zero except the last, which is 1, leave the seventh group zero, so this
    // branch is skipped and the run search below gives "::1".
    if (leadingZeros && (groups[5] == 0 || groups[5] == 0xffff) && groups[6] != 0) {
        std::snprintf(buffer, sizeof buffer, "::%s%u.%u.%u.%u", groups[5] ? "ffff:" : "", a[12],
                      a[13], a[14], a[15]);
        return buffer;
    }

    // Starting bestLength at 1 keeps a lone zero group written as 0, and the strict comparison
    // keeps the earlier run on a tie.
    int bestStart = -1, bestLength = 1;  // runs of two or more only
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && groups[end] == 0)
            ++end;
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            i += bestLength - 1;
            continue;
        }
        // No colon goes at the start or right after "::".
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
        text += buffer;
    }
    return text;
}

}  // namespace vtl::common
