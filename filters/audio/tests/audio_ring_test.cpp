// The send filter's ring: 1999 of its 2000 bytes usable, samples that do
// not fit dropped whole, blocks taken in order across the wrap.

#include <gtest/gtest.h>

#include <numeric>

#include "filters/audio/audio_ring.h"

namespace vtl::audio {
namespace {

std::vector<uint8_t> counting(size_t n, uint8_t from) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(AudioRing, DropsWholeSamplesThatDoNotFitAndKeepsOrderAcrossTheWrap) {
    AudioRing ring;
    EXPECT_EQ(ring.freeBytes(), 1999u);
    std::array<uint8_t, 32> block{};
    EXPECT_FALSE(ring.take(block)) << "empty";

    // 62 blocks fit (1984 bytes); a 63rd does not, and nothing of it is kept.
    for (int i = 0; i < 62; ++i)
        ASSERT_TRUE(ring.append(counting(32, uint8_t(i))));
    EXPECT_EQ(ring.freeBytes(), 15u);
    EXPECT_FALSE(ring.append(counting(32, 200)));
    EXPECT_TRUE(ring.append(counting(15, 100))) << "exactly the free space fits";
    EXPECT_FALSE(ring.append(counting(1, 0)));
    EXPECT_EQ(ring.freeBytes(), 0u);

    for (int i = 0; i < 62; ++i) {
        ASSERT_TRUE(ring.take(block));
        ASSERT_EQ(std::vector<uint8_t>(block.begin(), block.end()), counting(32, uint8_t(i)));
    }
    EXPECT_FALSE(ring.take(block)) << "15 bytes are less than a block";

    // Across the end of the buffer: 15 left over, then 64 bytes in one piece.
    ASSERT_TRUE(ring.append(counting(64, 50)));
    std::array<uint8_t, 79> all{};
    ASSERT_TRUE(ring.take(all));
    const auto head = counting(15, 100), tail = counting(64, 50);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 15));
    ring.clear();
    EXPECT_EQ(ring.freeBytes(), 1999u);
}

}  // namespace
}  // namespace vtl::audio
