// Every datagram that reaches a discovery socket goes through the answer
// parser. The first input byte picks the family it arrived over (bit 0:
// IPv6); the rest is the datagram.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "discovery/answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtl::discovery::Sender sender;
    sender.family = (data[0] & 1) ? vtl::discovery::Family::Ipv6 : vtl::discovery::Family::Ipv4;
    sender.ipv4 = {10, 0, 0, 5};
    sender.ipv6[0] = 0xfe;
    sender.ipv6[1] = 0x80;
    sender.ipv6[15] = 1;
    const auto record = vtl::discovery::parseAnswer(std::span(data + 1, size - 1), sender);
    // What callers rely on: the name is always terminated inside its field.
    if (record && std::memchr(record->name, 0, sizeof record->name) == nullptr) std::abort();
    return 0;
}
