#pragma once
// Texts of the manager are UTF-8; stored text fields hold at most 254 bytes
// and are never cut inside a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace vtl::manager {

bool isValidUtf8(std::string_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence.
std::string cutAtCharacter(std::string_view text, size_t maxBytes);

}  // namespace vtl::manager
