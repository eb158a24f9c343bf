#pragma once
// The discovery wire format: the 9-byte request and the answer parser. Pure
// functions over bytes, so the tables and the fuzz target reach every branch.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "discovery/lumom.h"

namespace vtl::discovery {

enum class RequestType : uint8_t { Search = 3, RemoteScan = 131 };
inline constexpr size_t kRequestSize = 9;
// Receiving reads a whole datagram of up to this size: an answer with many
// options is longer than a kilobyte, and a cut one cannot be parsed.
inline constexpr size_t kMaxAnswerSize = 65535;

// "ADCT", version 2, length 9, the type and the argument byte.
std::array<uint8_t, kRequestSize> buildRequest(RequestType type, uint8_t argument);

enum class Family { Ipv4, Ipv6 };

// Where an answer came from: the family decides the size of its address block.
struct Sender {
    Family family = Family::Ipv4;
    std::array<uint8_t, 4> ipv4{};  // network order
    std::array<uint8_t, 16> ipv6{};
    uint32_t scopeId = 0;
};

// The record of one answer, or nothing when it is not a valid answer: wrong
// magic or type, a length field that differs from the received length, or any
// length inside it that runs past the end (such an answer is dropped whole).
std::optional<LumoRecord> parseAnswer(std::span<const uint8_t> datagram, const Sender& sender);

}  // namespace vtl::discovery
