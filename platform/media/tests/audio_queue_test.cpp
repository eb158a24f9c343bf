/*
 * Exercises AudioQueue with a one-int Block. pushWith fills a slot through a callback, popWith
 * lets a decider drop, take or drop everything, release returns a taken block, and popWait blocks
 * until a push arrives or the stop token fires.
 */
#include "platform/media/audio_queue.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

namespace vtl::media {
namespace {

struct Block {
    int value = 0;
};

bool push(AudioQueue<Block>& q, int value) {
    return q.pushWith([&](Block& b) { b.value = value; });
}

TEST(MediaAudioQueueTest, AFullQueueDropsItsOldestAndPopWithDecidesInOrder) {
    AudioQueue<Block> q({4, 3, 0, 0, 0});
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(push(q, i));  // 1 goes when 4 arrives
    using Decision = AudioQueue<Block>::Decision;
    // The decider sees blocks oldest first: 2 is dropped and 3 taken, which leaves 4 queued.
    Block* b =
        q.popWith([](const Block& b) { return b.value < 3 ? Decision::Drop : Decision::Take; });
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->value, 3);
    q.release(b);
    // DropAll discards the 4 left behind and returns nothing.
    EXPECT_EQ(q.popWith([](const Block&) { return Decision::DropAll; }), nullptr);
    EXPECT_EQ(q.queued(), 0);
}

TEST(MediaAudioQueueTest, PopWaitTakesABlockFromAnotherThreadAndEndsOnStop) {
    AudioQueue<Block> q({4, 0, 0, 0, 0});
    std::thread producer([&] { push(q, 7); });
    std::stop_source stop;
    Block* b = q.popWait(stop.get_token());
    producer.join();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->value, 7);
    q.release(b);

    std::thread stopper([&] { stop.request_stop(); });
    // The queue is empty now, so this returns nullptr only once the other thread requests a stop.
    EXPECT_EQ(q.popWait(stop.get_token()), nullptr);
    stopper.join();
}

}  // namespace
}  // namespace vtl::media
