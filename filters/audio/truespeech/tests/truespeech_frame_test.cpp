#include "filters/audio/truespeech/truespeech_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "filters/audio/truespeech/tests/libav_truespeech.h"
#include "filters/audio/truespeech/truespeech_tables.h"

namespace vtl::truespeech {
namespace {

Block randomBlock(std::mt19937& rng) {
    Block b;
    for (auto& byte : b)
        byte = uint8_t(rng());
    return b;
}

TEST(TrueSpeechFrame, EveryBlockSurvivesUnpackAndPack) {
    std::mt19937 rng(7);
    for (int i = 0; i < 10000; ++i) {
        const Block b = randomBlock(rng);
        ASSERT_EQ(pack(unpack(b)), b);
    }
}

TEST(TrueSpeechFrame, EachFieldLandsInItsOwnBits) {
    // Setting one field to all ones must set exactly as many bits as it is
    // wide, and no two fields may share a bit.
    Frame all;
    all.reflection = {31, 31, 15, 15, 15, 7, 7, 7};
    all.interpolate = true;
    all.pitchOffset = {255, 255};
    for (auto& s : all.subframes) {
        s.pitchCode = 127;
        s.pulsePositions = (1u << 27) - 1;
        s.gainRow = 15;
        s.amplitudes.fill(3);
    }
    const Block full = pack(all);
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(unpack(full), all);

    Frame one;
    one.pitchOffset[0] = 0x81;  // the high nibble and the first single bit
    const Block b = pack(one);
    // The block starts with the 31 bits of reflection indices and the flag in
    // word 0; the offset's high nibble starts word 1.
    EXPECT_EQ(b[7] >> 4, 0x8);
    EXPECT_EQ(unpack(b).pitchOffset[0], 0x81);
}

TEST(TrueSpeechFrame, PulsePositionCodesCoverEveryPlacement) {
    std::vector<bool> seenFirst(4060), seenSecond(27405);
    PulsePositions p{};
    p[3] = 30, p[4] = 31, p[5] = 32, p[6] = 33;
    for (int a = 0; a < 30; ++a)
        for (int b = a + 1; b < 30; ++b)
            for (int c = b + 1; c < 30; ++c) {
                p[0] = uint8_t(a), p[1] = uint8_t(b), p[2] = uint8_t(c);
                auto code = pulsePositionCode(p);
                ASSERT_TRUE(code);
                ASSERT_LT(*code >> 15, 4060u);
                seenFirst[*code >> 15] = true;
                ASSERT_EQ(pulsePositionsOf(*code), p);
            }
    p[0] = 0, p[1] = 1, p[2] = 2;
    for (int a = 30; a < 60; ++a)
        for (int b = a + 1; b < 60; ++b)
            for (int c = b + 1; c < 60; ++c)
                for (int d = c + 1; d < 60; ++d) {
                    p[3] = uint8_t(a), p[4] = uint8_t(b), p[5] = uint8_t(c), p[6] = uint8_t(d);
                    auto code = pulsePositionCode(p);
                    ASSERT_TRUE(code);
                    ASSERT_LT(*code & 0x7FFF, 27405u);
                    seenSecond[*code & 0x7FFF] = true;
                    ASSERT_EQ(pulsePositionsOf(*code), p);
                }
    EXPECT_TRUE(std::all_of(seenFirst.begin(), seenFirst.end(), [](bool v) { return v; }));
    EXPECT_TRUE(std::all_of(seenSecond.begin(), seenSecond.end(), [](bool v) { return v; }));
}

TEST(TrueSpeechFrame, InvalidPositionsAndCodesAreRefused) {
    const PulsePositions bad[] = {
        {0, 0, 1, 30, 31, 32, 33},   // repeated
        {2, 1, 3, 30, 31, 32, 33},   // not increasing
        {0, 1, 30, 31, 32, 33, 34},  // four in the second half
        {0, 1, 2, 30, 31, 32, 60},   // past the subframe
    };
    for (const auto& p : bad)
        EXPECT_FALSE(pulsePositionCode(p));
    EXPECT_FALSE(pulsePositionsOf(4060u << 15));
    EXPECT_FALSE(pulsePositionsOf(27405u));
    EXPECT_FALSE(pulsePositionsOf(1u << 27));
}

TEST(TrueSpeechFrame, FlatReflectionPicksTheSmallestCoefficients) {
    const auto flat = flatReflection();
    for (size_t i = 0; i < kFilterOrder; ++i) {
        ASSERT_LT(flat[i], kReflectionCodebooks[i].size());
        EXPECT_LT(std::abs(kReflectionCodebooks[i][flat[i]]), 0x1000) << i;
    }
}

TEST(TrueSpeechFrame, LibavcodecPlacesTheStrongPulseOfEachSubframe) {
    // One pulse of three times the others per subframe, at a different place
    // each time: the decoder's loudest sample must follow it closely, which
    // holds only if positions, columns and gain rows are where it reads them.
    const std::array<PulsePositions, 4> positions = {{
        {2, 12, 25, 33, 41, 50, 57},
        {0, 9, 29, 30, 38, 46, 59},
        {4, 17, 22, 35, 44, 48, 53},
        {7, 14, 28, 31, 39, 47, 55},
    }};
    const std::array<size_t, 4> strong = {1, 4, 6, 2};
    std::array<PulseTrain, 4> trains;
    for (size_t s = 0; s < 4; ++s) {
        trains[s].positions = positions[s];
        trains[s].gainRow = uint8_t(8 + s);
        trains[s].columns.fill(0);
        trains[s].columns[strong[s]] = 3;  // -3a
    }
    auto frame = pulseFrame(flatReflection(), trains);
    ASSERT_TRUE(frame);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 3; ++i) {
        const Block b = pack(*frame);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    const auto pcm = testing::libavDecode(stream);
    ASSERT_EQ(pcm.size(), 3 * kFrameSamples);
    for (size_t s = 0; s < 4; ++s) {
        const int16_t* sub = pcm.data() + 2 * kFrameSamples + s * kSubframeSamples;
        const auto loudest =
            std::max_element(sub, sub + kSubframeSamples,
                             [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
        const auto at = size_t(loudest - sub);
        EXPECT_GE(at, positions[s][strong[s]]) << s;
        EXPECT_LE(at, positions[s][strong[s]] + 2u) << s;
        EXPECT_LT(*loudest, 0) << s;
    }
}

}  // namespace
}  // namespace vtl::truespeech
