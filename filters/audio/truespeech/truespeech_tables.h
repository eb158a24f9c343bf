#pragma once
// The constant tables of the TrueSpeech bitstream. Decoding depends on every
// value, so the encoder uses exactly the tables the reference decoder uses.

#include <array>
#include <cstdint>
#include <span>

namespace vtl::truespeech {

// Reflection-coefficient codebooks in Q15, coefficient 1 first (32, 32, 16,
// 16, 16, 8, 8, 8 entries).
extern const std::array<std::span<const int16_t>, 8> kReflectionCodebooks;

// Combinatorial counts for the pulse-position code: row r, column i is the
// number of ways to place the remaining pulses after position i of a
// 30-position half when 4 - r pulses are still to be placed.
extern const std::array<std::array<int16_t, 30>, 4> kPulseCombinations;

// Bandwidth expansion of the decoded filter (0.994^k, Q15).
extern const std::array<int16_t, 8> kBandwidthExpansion;

// The 25 two-tap long-term prediction filters (Q14), older tap first.
extern const std::array<std::array<int16_t, 2>, 25> kPitchFilters;

// Pulse amplitudes: 16 gain rows of {+a, +3a, -a, -3a}.
extern const std::array<std::array<int16_t, 4>, 16> kPulseAmplitudes;

// Weights of the output filter's zeros and poles (Q15).
extern const std::array<int16_t, 8> kPostZeroWeights;
extern const std::array<int16_t, 8> kPostPoleWeights;

}  // namespace vtl::truespeech
