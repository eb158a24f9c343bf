/*
 * Tests CaptureBuilder, which turns received audio messages into fixed-size capture samples,
 * filling gaps and stamping them with times, and BlockSlot, which hands one message from a
 * producer thread to a waiting consumer. message() builds a ReceivedAudio from whole TrueSpeech
 * blocks and a camera time in milliseconds. Bench hands each message to begin() and then calls
 * fill() until fill() reports that the sample is not yet complete.
 */
#include "filters/audio/capture_builder.h"

#include <gtest/gtest.h>

#include <thread>

namespace vtl::audio {
namespace {

ReceivedAudio message(uint32_t sequence, size_t blocks, uint32_t ms, uint8_t fill) {
    ReceivedAudio a;
    a.sequence = sequence;
    a.length = blocks * kTrueSpeechBlock;
    a.payload.fill(fill);
    a.seconds = ms / 1000;
    // Milliseconds are split into seconds and microseconds: 1500 gives 1 s and 500000 µs.
    a.microseconds = ms % 1000 * 1000;
    return a;
}

// Runs messages through a builder of 512-byte samples; every delivered
// sample's bytes, in order.
struct Bench {
    CaptureBuilder builder;
    std::array<uint8_t, 512> storage{};
    CaptureBuffer sample{storage.data(), storage.size()};
    std::vector<CaptureBuffer> delivered;
    std::vector<uint8_t> bytes;

    // Samples are 480 bytes, which is 15 blocks of 32 bytes, matching count's division by 32.
    Bench() { builder.reset(kTrueSpeechBlock, 480); }
    void add(const ReceivedAudio& a) {
        builder.begin(a);
        // The loop goes on while the builder holds data or a sample is partly filled; when fill
        // returns false, the loop waits for the next message.
        while (builder.busy() || sample.length) {
            if (!builder.fill(sample)) break;
            bytes.insert(bytes.end(), storage.begin(), storage.begin() + long(sample.length));
            delivered.push_back(sample);
            // A fresh, empty sample is laid over the same storage.
            sample = CaptureBuffer{storage.data(), storage.size()};
        }
    }
    size_t count(uint8_t fill) const {
        return size_t(std::count(bytes.begin(), bytes.end(), fill)) / 32;
    }
};

TEST(CaptureBuilder, GapsOfUpToASecondAreFilledWithTheLatestPayload) {
    Bench b;
    b.add(message(1, 1, 0, 1));
    b.add(message(4, 1, 30, 2));  // two lost: the latest block three times in all
    for (uint32_t s = 5; s < 40; ++s)
        b.add(message(s, 1, 60, 3));
    EXPECT_EQ(b.count(1), 1u);
    // Payload 2 is its own block plus the two filled in for sequences 2 and 3.
    EXPECT_EQ(b.count(2), 3u);
    for (const auto& s : b.delivered)
        EXPECT_EQ(s.length, 480u);
    EXPECT_TRUE(b.delivered[0].discontinuity);
    EXPECT_FALSE(b.delivered[1].discontinuity);
}

TEST(CaptureBuilder, BackwardAndHugeJumpsRestartTheCountWithoutFilling) {
    Bench b;
    b.add(message(100, 8, 0, 1));
    b.add(message(50, 8, 0, 2));         // back
    b.add(message(1'000'050, 8, 0, 3));  // far ahead: no stall, nothing filled
    b.add(message(1'000'051, 8, 0, 4));
    b.add(message(1'000'060, 8, 0, 5));  // 8 lost × 8 blocks × 30 ms: more than a second
    b.add(message(1'000'063, 8, 0, 6));  // 2 lost × 8 × 30 ms: filled
    b.add(message(1'000'064, 8, 0, 7));
    b.add(message(1'000'065, 8, 0, 7));
    for (uint8_t fill : {1, 2, 3, 4, 5})
        EXPECT_EQ(b.count(fill), 8u) << int(fill);
    // Payload 6 counts 24 blocks: its own 8 plus 16 that fill the two lost messages.
    EXPECT_EQ(b.count(6), 24u);
}

TEST(CaptureBuilder, StampsFollowTheCameraClockAndNeverGoBack) {
    Bench b;
    uint32_t ms = 5000;
    for (uint32_t s = 1; s <= 30; ++s, ms += 30)
        b.add(message(s, 1, s == 20 ? 1000 : ms, 1));  // one stamp steps back
    ASSERT_GE(b.delivered.size(), 2u);
    const auto& first = b.delivered[0];
    EXPECT_TRUE(first.stamped);
    // Stamps are in 100-ns units, so 30 ms is 300000.
    EXPECT_EQ(first.end, 14 * 30 * 10000);  // the 15th block, 14 × 30 ms after the first
    EXPECT_EQ(first.start, first.end - 330000);
    EXPECT_EQ(first.mediaEnd - first.mediaStart, 30);
    EXPECT_GE(b.delivered[1].end, first.end);
}

// The first take blocks until the put arrives; the second returns nothing once stop is requested.
TEST(BlockSlot, TakeWaitsForAPutAndEndsOnStop) {
    BlockSlot slot;
    std::thread putter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        slot.put(message(7, 1, 0, 1));
    });
    std::stop_source source;
    auto taken = slot.take(source.get_token());
    putter.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->sequence, 7u);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.request_stop();
    });
    EXPECT_FALSE(slot.take(source.get_token()));
    stopper.join();
}

}  // namespace
}  // namespace vtl::audio
