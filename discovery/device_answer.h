#pragma once
// The device side of the discovery wire format: what a camera or streamer
// sends back to a search or remote scan. The simulator and the tests' stand-in
// responder both answer with it, scripted faults included, so the answers the
// library is tested against are built in one place.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/answer.h"

namespace vtl::discovery {

struct DeviceAnswer {
    std::string name;
    std::string secondText;
    uint8_t model = 4;
    bool audio = true;
    std::array<uint8_t, 4> dataA{1, 2, 3, 4};
    std::array<uint8_t, 2> dataB{5, 6};
    uint8_t dataC = 0x85;
};

// Malformed answers a device can be told to send.
enum class AnswerFault {
    None,
    ShortLength,  // the length field one less than the datagram
    LongName,     // a 40-byte name
    VersionOne,   // version 1, options still appended
    Overrun,      // the last option's length runs past the end
    ManyOptions,  // 1000 options before the audio option (longer than a reader takes)
};

// "none", "short-length", "long-name", "version1", "overrun", "options1000".
std::optional<AnswerFault> answerFaultFromText(std::string_view text);

// The answer datagram as sent over `family`: the address block is 12 bytes
// over IPv4 and 76 over IPv6; one skipped option precedes the audio option.
std::vector<uint8_t> buildAnswer(const DeviceAnswer& device, Family family,
                                 AnswerFault fault = AnswerFault::None);

struct Request {
    RequestType type;
    uint8_t argument;
};

// A received request: 9 bytes, "ADCT", a known type. Anything else is nothing.
std::optional<Request> parseRequest(std::span<const uint8_t> datagram);

}  // namespace vtl::discovery
