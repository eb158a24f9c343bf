#pragma once
// How the suite writes an IPv6 address (a discovery answer's sender in the
// node dialog's list and address box). The rule is the suite's own and
// differs from inet_ntop at the edges (inet_ntop writes ::ffff:0:5 as
// ::ffff:0.0.0.5), so lists and stored node addresses stay the same text.

#include <cstdint>
#include <span>
#include <string>

namespace vtl::common {

// First five 16-bit groups zero, the sixth 0 or ffff, the seventh nonzero:
// "::a.b.c.d" or "::ffff:a.b.c.d" from the last four bytes. Otherwise the
// eight groups in lowercase hexadecimal without leading zeros, joined by ":",
// with the longest run of two or more zero groups (the first on a tie)
// written as "::".
std::string ipv6AddressText(std::span<const uint8_t, 16> address);

}  // namespace vtl::common
