/*
 * Builds the 14-byte BMP file header for a packed DIB and writes the header and the DIB to a file.
 * bmpFileHeader reads the information header's size, bit count, compression and colours-used
 * fields to find where the pixels start. writeBmpFile refuses any DIB that the header step
 * rejects.
 */
#include "controls/common/still_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/unique_fd.h"

namespace vtl::control {
namespace {

// Reads are little-endian and unchecked; the caller first ensures the DIB has at least 40 bytes.
uint32_t readU32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
uint16_t readU16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t kBitfields = 3;

}  // namespace

std::optional<std::vector<uint8_t>> bmpFileHeader(std::span<const uint8_t> dib) {
    if (dib.size() < kDibHeaderSize) return std::nullopt;
    const uint32_t headerSize = readU32(dib, 0);
    const uint16_t bitCount = readU16(dib, 14);
    const uint32_t compression = readU32(dib, 16);
    const uint32_t coloursUsed = readU32(dib, 32);
    if (headerSize < kDibHeaderSize || headerSize > dib.size()) return std::nullopt;
    uint64_t entries = coloursUsed;
    // For example, 8 bits with colours-used 0 gives 256 entries, so the pixels start at 40 + 1024
    // = 1064 and the file offset is 1078.
    if (entries == 0 && bitCount <= 8) entries = uint64_t{1} << bitCount;
    // Three masks follow a 40-byte header with bitfields compression.
    if (compression == kBitfields && headerSize == kDibHeaderSize) entries += 3;
    const uint64_t pixelsAt = headerSize + 4 * entries;
    if (pixelsAt > dib.size()) return std::nullopt;
    const uint64_t fileSize = kBmpFileHeaderSize + dib.size();
    if (fileSize > UINT32_MAX) return std::nullopt;

    std::vector<uint8_t> header{'B', 'M'};
    putU32(header, static_cast<uint32_t>(fileSize));
    putU32(header, 0);  // two reserved words
    putU32(header, static_cast<uint32_t>(kBmpFileHeaderSize + pixelsAt));
    return header;
}

bool writeBmpFile(const std::filesystem::path& path, std::span<const uint8_t> dib) {
    const auto header = bmpFileHeader(dib);
    if (!header) return false;
    os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return false;
    auto writeAll = [&](std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<size_t>(n));
        }
        return true;
    };
    // The close result comes through release, so a late write error still reports failure; on an
    // earlier failure UniqueFd closes the file.
    return writeAll(*header) && writeAll(dib) && ::close(fd.release()) == 0;
}

}  // namespace vtl::control
