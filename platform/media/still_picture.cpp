/*
 * Builds BMP files around packed DIBs: bmpFileHeader reads the DIB's information header to find
 * where the pixels start, writeBmpFile puts that header in front of the DIB and hands the whole
 * file to an atomic replace, and topDownDib24 builds a 24-bit DIB from decoded B,G,R rows.
 */
#include "platform/media/still_picture.h"

#include <string_view>

#include "platform/os/atomic_file.h"

namespace vtl::media {
namespace {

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
    // Little-endian BITMAPINFOHEADER fields: header size at 0, bits a pixel at 14, compression at
    // 16, colours used at 32.
    const uint32_t headerSize = readU32(dib, 0);
    const uint16_t bitCount = readU16(dib, 14);
    const uint32_t compression = readU32(dib, 16);
    const uint32_t coloursUsed = readU32(dib, 32);
    if (headerSize < kDibHeaderSize || headerSize > dib.size()) return std::nullopt;
    // Colour table entries take 4 bytes each: the count given, else 2^bitCount up to 8 bits, plus
    // three masks when bit fields follow a 40-byte header. An 8-bit DIB with no count has 256
    // entries, pixels at 40 + 1024 = 1064 and file offset 1078. 64-bit sums keep large counts from
    // wrapping.
    uint64_t entries = coloursUsed;
    if (entries == 0 && bitCount <= 8) entries = uint64_t{1} << bitCount;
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
    auto file = bmpFileHeader(dib);
    if (!file) return false;
    file->insert(file->end(), dib.begin(), dib.end());
    return os::replaceFileContents(
               path, std::string_view(reinterpret_cast<const char*>(file->data()), file->size())) ==
           0;
}

std::vector<uint8_t> topDownDib24(std::span<const uint8_t> rows, int width, int height,
                                  int repeat) {
    const size_t rowBytes = size_t(width) * 3;
    // Each DIB row is padded to a multiple of four bytes: width 5 gives 15 bytes of data and a
    // 16-byte stride.
    const size_t stride = (rowBytes + 3) & ~size_t{3};
    const int outRows = height * repeat;
    std::vector<uint8_t> dib;
    dib.reserve(kDibHeaderSize + stride * size_t(outRows));
    putU32(dib, kDibHeaderSize);
    putU32(dib, static_cast<uint32_t>(width));
    putU32(dib, static_cast<uint32_t>(-outRows));  // negative: rows run top-down
    dib.push_back(1);                              // planes
    dib.push_back(0);
    dib.push_back(24);  // bits a pixel
    dib.push_back(0);
    for (int i = 0; i < 6; ++i)
        putU32(dib, 0);  // no compression, then every further field 0
    for (int y = 0; y < height; ++y) {
        // rows must hold width × 3 × height bytes; each copy of a row is followed by its zero
        // padding.
        const auto row = rows.subspan(size_t(y) * rowBytes, rowBytes);
        for (int r = 0; r < repeat; ++r) {
            dib.insert(dib.end(), row.begin(), row.end());
            dib.resize(dib.size() + stride - rowBytes, 0);
        }
    }
    return dib;
}

}  // namespace vtl::media
