#pragma once
// Still pictures: a packed DIB (information header, colour table, pixels)
// as the renderer hands it out or as a source builds it from decoded rows,
// written as a BMP file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vtl::media {

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kDibHeaderSize = 40;

// The 14-byte file header for `dib`: "BM", the file size, two zero words and
// the offset of the pixels. None when the DIB's own header does not hold
// together (too short, or a colour table running past the end).
std::optional<std::vector<uint8_t>> bmpFileHeader(std::span<const uint8_t> dib);

// Creates or replaces `path` with the header and the DIB. The file is written
// beside the target and renamed over it, so a failure leaves no partial file
// and an older file as it was.
bool writeBmpFile(const std::filesystem::path& path, std::span<const uint8_t> dib);

// A 24-bit top-down DIB from rows of width × 3 bytes (B,G,R), each source row
// written `repeat` times (2 turns a half-height picture into a whole one).
std::vector<uint8_t> topDownDib24(std::span<const uint8_t> rows, int width, int height,
                                  int repeat = 1);

}  // namespace vtl::media
