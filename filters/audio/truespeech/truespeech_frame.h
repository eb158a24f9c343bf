#pragma once
// One TrueSpeech block: 240 samples of 8000 Hz speech in 32 bytes. The block
// is eight little-endian 32-bit words whose bits are read from the most
// significant end; Frame holds every field of it and pack/unpack convert
// between the two. Every 32-byte pattern unpacks to some Frame, and packing
// that Frame gives the same bytes back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vtl::truespeech {

inline constexpr size_t kBlockBytes = 32;
inline constexpr size_t kFrameSamples = 240;
inline constexpr size_t kSubframes = 4;
inline constexpr size_t kSubframeSamples = 60;
inline constexpr size_t kFilterOrder = 8;
inline constexpr size_t kPulses = 7;
// The first three pulses lie in positions 0..29 of a subframe, the last four
// in 30..59.
inline constexpr size_t kPulsesFirstHalf = 3;
inline constexpr uint8_t kNoPitch = 127;
// Width in bits of the codebook index of each reflection coefficient,
// coefficient 1 first.
inline constexpr std::array<int, kFilterOrder> kReflectionBits = {5, 5, 4, 4, 4, 3, 3, 3};

using Block = std::array<uint8_t, kBlockBytes>;

struct Subframe {
    // Fine lag (code / 25, added to the half frame's pitch offset) and
    // two-tap filter (code % 25); kNoPitch switches prediction off.
    uint8_t pitchCode = kNoPitch;
    // 27 bits: the first three positions counted in the high 12, the last
    // four in the low 15 (see pulsePositionCode).
    uint32_t pulsePositions = 0;
    uint8_t gainRow = 0;  // 4 bits: row of kPulseAmplitudes
    // 2 bits each: column of the gain row, for the pulses in position order.
    std::array<uint8_t, kPulses> amplitudes{};
    friend bool operator==(const Subframe&, const Subframe&) = default;
};

struct Frame {
    // Codebook index of each reflection coefficient, coefficient 1 first.
    std::array<uint8_t, kFilterOrder> reflection{};
    // Subframes 0 and 1 blend the previous and the new filter instead of
    // keeping the previous one.
    bool interpolate = false;
    std::array<uint8_t, 2> pitchOffset{};  // per half frame (subframes 0-1, 2-3)
    std::array<Subframe, kSubframes> subframes{};
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Fields wider than the bitstream keeps are cut to their width.
Block pack(const Frame& frame);
Frame unpack(std::span<const uint8_t, kBlockBytes> block);

// Pulse positions of a subframe, increasing: three in 0..29, then four in
// 30..59. The code is what Subframe::pulsePositions carries; nullopt when the
// positions break that rule.
using PulsePositions = std::array<uint8_t, kPulses>;
std::optional<uint32_t> pulsePositionCode(const PulsePositions& positions);
// The positions a decoder places for a code; nullopt for a code no encoder
// makes (the decoder then places fewer than seven pulses).
std::optional<PulsePositions> pulsePositionsOf(uint32_t code);

// The sample value a pulse gets from its gain row and 2-bit column.
int pulseAmplitude(uint8_t gainRow, uint8_t column);

// A subframe excitation given directly: pulses, their gain row and columns.
struct PulseTrain {
    PulsePositions positions{0, 10, 20, 30, 40, 50, 59};
    std::array<uint8_t, kPulses> columns{};
    uint8_t gainRow = 0;
};

// The reflection indices nearest to a flat (all-pass) filter, so a frame
// sounds like its pulses alone.
std::array<uint8_t, kFilterOrder> flatReflection();

// A frame with the given filter codes, no long-term prediction, and the given
// pulses in each subframe; nullopt when a train's positions are invalid.
// Sending the same filter codes in every frame keeps the filter constant.
std::optional<Frame> pulseFrame(const std::array<uint8_t, kFilterOrder>& reflection,
                                const std::array<PulseTrain, kSubframes>& trains);

}  // namespace vtl::truespeech
