#pragma once
// The 8 × 16 glyphs captions are drawn with, by character code.

#include <array>
#include <cstdint>

namespace vtl::mjpeg {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// One byte a glyph row, top row first, most significant bit leftmost.
extern const std::array<std::array<uint8_t, kGlyphHeight>, 256> kCaptionGlyphs;

}  // namespace vtl::mjpeg
