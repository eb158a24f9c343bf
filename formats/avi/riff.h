/*
 * Tags, padding and little-endian helpers shared by the RIFF code. ByteWriter appends fields
 * through putLe16 and putLe32 to a vector it references, so that vector must outlive it.
 */
#pragma once
// Little-endian building blocks of RIFF files: the chunk and list tags the
// recordings use, and helpers to put and get fixed-width integers.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/media/fourcc.h"

namespace vtl::avi {

using media::makeFourcc;

inline constexpr uint32_t kTagRiff = makeFourcc("RIFF");
inline constexpr uint32_t kTagAvi = makeFourcc("AVI ");
inline constexpr uint32_t kTagList = makeFourcc("LIST");
inline constexpr uint32_t kTagHdrl = makeFourcc("hdrl");
inline constexpr uint32_t kTagAvih = makeFourcc("avih");
inline constexpr uint32_t kTagStrl = makeFourcc("strl");
inline constexpr uint32_t kTagStrh = makeFourcc("strh");
inline constexpr uint32_t kTagStrf = makeFourcc("strf");
inline constexpr uint32_t kTagJunk = makeFourcc("JUNK");
inline constexpr uint32_t kTagMovi = makeFourcc("movi");
inline constexpr uint32_t kTagIdx1 = makeFourcc("idx1");
inline constexpr uint32_t kTagVids = makeFourcc("vids");
inline constexpr uint32_t kTagAuds = makeFourcc("auds");
inline constexpr uint32_t kChunkVideo = makeFourcc("00dc");
inline constexpr uint32_t kChunkAudio = makeFourcc("01wb");
inline constexpr uint32_t kChunkExtra = makeFourcc("02ex");

// Chunk data is followed by one pad byte when its size is odd.
constexpr uint64_t paddedSize(uint64_t size) {
    // A size of 5 becomes 6; a size of 6 stays 6.
    return size + (size & 1);
}

inline uint16_t getLe16(const uint8_t* p) {
    // The bytes 0x34, 0x12 read as 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t getLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Appends little-endian fields to a byte vector.
class ByteWriter {
  public:
    // Only a reference is kept. Each call appends at the vector's end and returns the writer, so
    // calls can be chained.
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    ByteWriter& u8(uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    ByteWriter& u16(uint16_t v) {
        uint8_t b[2];
        putLe16(b, v);
        out_.insert(out_.end(), b, b + 2);
        return *this;
    }
    // Stored as its two's-complement bits, so -1 becomes FF FF.
    ByteWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    ByteWriter& u32(uint32_t v) {
        uint8_t b[4];
        putLe32(b, v);
        out_.insert(out_.end(), b, b + 4);
        return *this;
    }
    ByteWriter& zeros(size_t n) {
        // n of 0 appends nothing.
        out_.insert(out_.end(), n, 0);
        return *this;
    }
    // The vector's whole size, including bytes appended before this writer existed.
    size_t size() const { return out_.size(); }

  private:
    std::vector<uint8_t>& out_;
};

}  // namespace vtl::avi
