#pragma once
// Camera-control values given as hexadecimal text ("0A1b" → 0x0A 0x1B).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vtl::control {

// The first 2 × `count` characters of `text` as `count` bytes, high digit
// first; either case. None when the text is shorter or a digit is not
// hexadecimal.
std::optional<std::vector<uint8_t>> hexTextToBytes(std::string_view text, size_t count);

}  // namespace vtl::control
