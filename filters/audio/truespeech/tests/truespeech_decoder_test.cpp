/*
 * Checks the Decoder sample by sample against libavcodec, first on random bytes and then on frames
 * whose fields stay within the ranges an encoder uses. One Decoder runs over the whole stream, so
 * any drift in carried state shows up in later blocks. The random generators have fixed seeds, so
 * every run uses the same streams.
 */
#include "filters/audio/truespeech/truespeech_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/audio/truespeech/tests/libav_truespeech.h"

namespace vtl::truespeech {
namespace {

std::vector<int16_t> decodeAll(const std::vector<uint8_t>& stream) {
    Decoder decoder;
    // Only whole blocks are decoded, and the output holds one frame of samples for each.
    std::vector<int16_t> out(stream.size() / kBlockBytes * kFrameSamples);
    for (size_t b = 0; b < stream.size() / kBlockBytes; ++b)
        decoder.decode(
            std::span<const uint8_t, kBlockBytes>(stream.data() + b * kBlockBytes, kBlockBytes),
            std::span<int16_t, kFrameSamples>(out.data() + b * kFrameSamples, kFrameSamples));
    return out;
}

void expectSameAsLibav(const std::vector<uint8_t>& stream) {
    const auto ours = decodeAll(stream);
    const auto reference = testing::libavDecode(stream);
    // Sizes are compared first, so a difference in block count fails before any sample index could
    // run past the shorter vector.
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], reference[i]) << "sample " << i << " of block " << i / kFrameSamples;
}

TEST(TrueSpeechDecoder, RandomBlocksDecodeLikeLibavcodec) {
    // Random bits reach every corner of the arithmetic: wrapping filters,
    // clipped output, codes that place fewer pulses, lags past the history.
    std::mt19937 rng(2024);
    std::vector<uint8_t> stream(10000 * kBlockBytes);
    for (auto& byte : stream)
        byte = uint8_t(rng());
    expectSameAsLibav(stream);
}

TEST(TrueSpeechDecoder, PlausibleBlocksDecodeLikeLibavcodec) {
    // Random fields within the ranges an encoder uses keep the decoder in its
    // ordinary working range, where long-term prediction builds up.
    std::mt19937 rng(99);
    std::vector<uint8_t> stream;
    for (int b = 0; b < 2000; ++b) {
        Frame f;
        for (size_t i = 0; i < kFilterOrder; ++i)
            f.reflection[i] = uint8_t(rng() % (1u << kReflectionBits[i]));
        f.interpolate = rng() & 1;
        f.pitchOffset = {uint8_t(rng() % 128), uint8_t(rng() % 128)};
        for (auto& s : f.subframes) {
            s.pitchCode = uint8_t(rng() % 128);
            PulsePositions p{};
            // Each subframe gets three adjacent pulses starting somewhere in 0–27 and four
            // adjacent pulses starting somewhere in 30–56. pulsePositionCode turns these positions
            // into the field value that gets packed.
            std::uniform_int_distribution<int> first(0, 27), second(30, 56);
            p = {uint8_t(first(rng)), 0, 0, uint8_t(second(rng)), 0, 0, 0};
            p[1] = uint8_t(p[0] + 1), p[2] = uint8_t(p[1] + 1);
            p[4] = uint8_t(p[3] + 1), p[5] = uint8_t(p[4] + 1), p[6] = uint8_t(p[5] + 1);
            s.pulsePositions = *pulsePositionCode(p);
            // Gain rows are kept below 12, and each amplitude is 2 bits.
            s.gainRow = uint8_t(rng() % 12);
            for (auto& a : s.amplitudes)
                a = uint8_t(rng() & 3);
        }
        const Block block = pack(f);
        stream.insert(stream.end(), block.begin(), block.end());
    }
    expectSameAsLibav(stream);
}

}  // namespace
}  // namespace vtl::truespeech
