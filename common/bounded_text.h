#pragma once
// Texts crossing an interface as C strings: what comes in is read up to a
// limit (never past it, terminated or not), what goes out is cut to the
// caller's buffer and always terminated.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtl::common {

// The text at `text` up to its terminator or `limit` characters.
std::string boundedText(const char* text, size_t limit);

// Copies at most `size` − 1 characters of `text` into `out` and terminates
// it. Nothing is written when `size` is not positive.
void copyBounded(std::string_view text, char* out, int32_t size);

}  // namespace vtl::common
