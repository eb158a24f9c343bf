/*
 * Reads incoming C strings no further than a limit and writes outgoing ones cut to the buffer,
 * leaving room for the terminator.
 */
#include "common/bounded_text.h"

#include <algorithm>
#include <cstring>

namespace vtl::common {

std::string boundedText(const char* text, size_t limit) {
    return std::string(text, strnlen(text, limit));
}

void copyBounded(std::string_view text, char* out, int32_t size) {
    if (size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace vtl::common
