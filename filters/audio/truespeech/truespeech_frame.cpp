/*
 * Converts between a Frame and its 32-byte block, and between pulse positions and their 27-bit
 * code. A bit writer and a bit reader fill eight 32-bit words most significant bit first. pack and
 * unpack walk the fields in the same order, so a change to the layout must be made in both. Each
 * subframe's pulse positions become one combinatorial code per half, counted with
 * kPulseCombinations, and its amplitude columns are packed two bits each. flatReflection and
 * pulseFrame build frames that carry chosen pulses without pitch prediction.
 */
#include "filters/audio/truespeech/truespeech_frame.h"

#include <cstdlib>

#include "common/little_endian.h"
#include "filters/audio/truespeech/truespeech_tables.h"

namespace vtl::truespeech {
namespace {

// Bits go into 32-bit words most significant first; words are stored
// little-endian.
class BitWriter {
  public:
    // Writes the low `bits` bits of value, highest first, and drops any higher bits; this is how
    // pack cuts fields to their width. The OR needs words_ to start zeroed, so each writer is used
    // for one block.
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if ((value >> i) & 1u) words_[pos_ / 32] |= 1u << (31 - pos_ % 32);
            ++pos_;
        }
    }
    // The bit order inside a word is set by put; common::put32 decides only the byte order of each
    // whole word in the block.
    Block bytes() const {
        Block out{};
        for (size_t w = 0; w < words_.size(); ++w)
            common::put32(out.data() + 4 * w, words_[w]);
        return out;
    }

  private:
    std::array<uint32_t, 8> words_{};
    size_t pos_ = 0;
};

class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t, kBlockBytes> block) {
        for (size_t w = 0; w < words_.size(); ++w)
            words_[w] = common::get32(block.data() + 4 * w);
    }
    // Reads bits in the same order put writes them, and each call moves on from where the last one
    // stopped, so fields must be read in the order they were written.
    uint32_t get(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++pos_)
            value = value << 1 | ((words_[pos_ / 32] >> (31 - pos_ % 32)) & 1u);
        return value;
    }

  private:
    std::array<uint32_t, 8> words_{};
    size_t pos_ = 0;
};

// The first column ends up in the highest bits, and seven columns of 2 bits make the 14-bit field.
// For example, columns {1,0,0,0,0,0,3} give 1<<12 | 3 = 4099.
uint32_t columnsCode(const std::array<uint8_t, kPulses>& columns) {
    uint32_t code = 0;
    for (uint8_t c : columns)
        code = code << 2 | (c & 3u);
    return code;
}

// Fills from the last column backwards, so column 6 takes the low two bits and column 0 the
// highest, which undoes columnsCode; bits above 14 fall outside all seven columns.
std::array<uint8_t, kPulses> columnsOf(uint32_t code) {
    std::array<uint8_t, kPulses> columns{};
    for (size_t k = kPulses; k-- > 0; code >>= 2)
        columns[k] = uint8_t(code & 3u);
    return columns;
}

// Positions first..first+count-1 of one half, each inside the half and after
// the one before.
bool halfValid(const PulsePositions& p, size_t first, size_t count, int lowest) {
    // Starting at lowest - 1 lets the first pulse sit on `lowest` itself; each later pulse must be
    // strictly greater than the one before it and below lowest + 30.
    int previous = lowest - 1;
    for (size_t k = first; k < first + count; ++k) {
        if (p[k] <= previous || p[k] >= lowest + 30) return false;
        previous = p[k];
    }
    return true;
}

// The number of placements skipped before each chosen position; a half with
// `count` pulses starts in row 4 - count of the combination table.
uint32_t halfCode(const PulsePositions& p, size_t first, size_t count, int lowest) {
    // For each pulse, adds the table counts for every position skipped since the previous pulse,
    // then moves to the next row because one pulse fewer is left. If a half's pulses sit on its
    // first positions, for example 0, 1 and 2, nothing is skipped and the code is 0.
    uint32_t code = 0;
    size_t row = 4 - count;
    int next = 0;
    for (size_t k = first; k < first + count; ++k, ++row) {
        int position = p[k] - lowest;
        for (; next < position; ++next)
            code += uint32_t(kPulseCombinations[row][size_t(next)]);
        next = position + 1;
    }
    return code;
}

// Undoes halfCode: at each position, a code at least as large as the count skips that position,
// and a smaller code places a pulse there and moves to the next row. Too large a code runs past
// position 29 before all pulses are placed, and the function then returns false.
bool halfPositions(uint32_t code, size_t count, int lowest, PulsePositions& out, size_t first) {
    size_t row = 4 - count;
    size_t placed = 0;
    for (int i = 0; i < 30 && placed < count; ++i) {
        uint32_t skip = uint32_t(kPulseCombinations[row][size_t(i)]);
        if (code >= skip) {
            code -= skip;
        } else {
            out[first + placed++] = uint8_t(lowest + i);
            ++row;
        }
    }
    return placed == count;
}

}  // namespace

// The fields total exactly 256 bits: 31 reflection bits, 1 interpolate bit, 4 + 28 + 4 + 28 + 4 +
// 28 bits, then 4 × (1 + 27 + 4). That fills the eight words with no bit left over. Reflection
// coefficient 8 is written first.
Block pack(const Frame& f) {
    BitWriter w;
    for (size_t i = kFilterOrder; i-- > 0;)
        w.put(f.reflection[i], kReflectionBits[i]);
    w.put(f.interpolate ? 1 : 0, 1);
    // Each half frame's pitch offset is split into nibbles and single bits
    // spread over the block.
    const uint32_t offset0 = f.pitchOffset[0];
    const uint32_t offset1 = f.pitchOffset[1];
    // offset0 sends its high nibble here and its low four bits one per subframe in the last loop.
    // offset1 sends its low nibble here and its high nibble three fields later.
    w.put(offset0 >> 4, 4);
    for (size_t s = kSubframes; s-- > 0;)
        w.put(f.subframes[s].pitchCode, 7);
    w.put(offset1, 4);
    w.put(columnsCode(f.subframes[1].amplitudes), 14);
    w.put(columnsCode(f.subframes[0].amplitudes), 14);
    w.put(offset1 >> 4, 4);
    w.put(columnsCode(f.subframes[3].amplitudes), 14);
    w.put(columnsCode(f.subframes[2].amplitudes), 14);
    for (size_t s = 0; s < kSubframes; ++s) {
        // put keeps only the lowest bit, so subframe s carries bit s of offset0.
        w.put(offset0 >> s, 1);
        w.put(f.subframes[s].pulsePositions, 27);
        w.put(f.subframes[s].gainRow, 4);
    }
    return w.bytes();
}

// Reads the fields in the same order pack wrote them. Every field is taken at its full width, so
// any 32 bytes give a Frame.
Frame unpack(std::span<const uint8_t, kBlockBytes> block) {
    BitReader r(block);
    Frame f;
    for (size_t i = kFilterOrder; i-- > 0;)
        f.reflection[i] = uint8_t(r.get(kReflectionBits[i]));
    f.interpolate = r.get(1) != 0;
    // The low four bits of offset0 are ORed in one per subframe in the loop below; both offsets
    // are stored only after that loop.
    uint32_t offset0 = r.get(4) << 4;
    for (size_t s = kSubframes; s-- > 0;)
        f.subframes[s].pitchCode = uint8_t(r.get(7));
    uint32_t offset1 = r.get(4);
    f.subframes[1].amplitudes = columnsOf(r.get(14));
    f.subframes[0].amplitudes = columnsOf(r.get(14));
    offset1 |= r.get(4) << 4;
    f.subframes[3].amplitudes = columnsOf(r.get(14));
    f.subframes[2].amplitudes = columnsOf(r.get(14));
    for (size_t s = 0; s < kSubframes; ++s) {
        offset0 |= r.get(1) << s;
        f.subframes[s].pulsePositions = r.get(27);
        f.subframes[s].gainRow = uint8_t(r.get(4));
    }
    f.pitchOffset = {uint8_t(offset0), uint8_t(offset1)};
    return f;
}

std::optional<uint32_t> pulsePositionCode(const PulsePositions& p) {
    if (!halfValid(p, 0, kPulsesFirstHalf, 0) ||
        !halfValid(p, kPulsesFirstHalf, kPulses - kPulsesFirstHalf, 30))
        return std::nullopt;
    // The three-pulse half fills the bits above bit 15 and the four-pulse half the low 15 bits.
    return halfCode(p, 0, kPulsesFirstHalf, 0) << 15 |
           halfCode(p, kPulsesFirstHalf, kPulses - kPulsesFirstHalf, 30);
}

std::optional<PulsePositions> pulsePositionsOf(uint32_t code) {
    PulsePositions p{};
    // Codes of 2^27 or more are refused outright. The top 12 bits decode the first half, and the
    // low 15 bits decode positions 30..59.
    if (code >= 1u << 27 || !halfPositions(code >> 15, kPulsesFirstHalf, 0, p, 0) ||
        !halfPositions(code & 0x7FFF, kPulses - kPulsesFirstHalf, 30, p, kPulsesFirstHalf))
        return std::nullopt;
    return p;
}

int pulseAmplitude(uint8_t gainRow, uint8_t column) {
    // Masking the indices keeps any argument inside the 16 × 4 table.
    return kPulseAmplitudes[gainRow & 15u][column & 3u];
}

std::array<uint8_t, kFilterOrder> flatReflection() {
    std::array<uint8_t, kFilterOrder> indices{};
    for (size_t i = 0; i < kFilterOrder; ++i) {
        // Keeps the entry with the smallest magnitude. The comparison is strict, so on a tie the
        // lowest index wins, and each index starts at entry 0.
        const auto book = kReflectionCodebooks[i];
        for (size_t j = 1; j < book.size(); ++j)
            if (std::abs(book[j]) < std::abs(book[indices[i]])) indices[i] = uint8_t(j);
    }
    return indices;
}

std::optional<Frame> pulseFrame(const std::array<uint8_t, kFilterOrder>& reflection,
                                const std::array<PulseTrain, kSubframes>& trains) {
    Frame f;
    f.reflection = reflection;
    // The frame keeps interpolate false and both pitch offsets zero, and every subframe gets
    // kNoPitch, so only the pulses excite the filter.
    for (size_t s = 0; s < kSubframes; ++s) {
        auto code = pulsePositionCode(trains[s].positions);
        // One train with bad positions rejects the whole frame.
        if (!code) return std::nullopt;
        f.subframes[s].pitchCode = kNoPitch;
        f.subframes[s].pulsePositions = *code;
        f.subframes[s].gainRow = trains[s].gainRow & 15u;
        for (size_t k = 0; k < kPulses; ++k)
            f.subframes[s].amplitudes[k] = trains[s].columns[k] & 3u;
    }
    return f;
}

}  // namespace vtl::truespeech
