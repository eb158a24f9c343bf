#pragma once
// Still pictures: a packed DIB (information header, colour table, pixels)
// as the renderer hands it out, written as a BMP file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vtl::control {

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kDibHeaderSize = 40;

// The 14-byte file header for `dib`: "BM", the file size, two zero words and
// the offset of the pixels. None when the DIB's own header does not hold
// together (too short, or a colour table running past the end).
std::optional<std::vector<uint8_t>> bmpFileHeader(std::span<const uint8_t> dib);

// Creates or replaces `path` with the header and the DIB.
bool writeBmpFile(const std::filesystem::path& path, std::span<const uint8_t> dib);

}  // namespace vtl::control
