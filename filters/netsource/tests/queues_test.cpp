/*
 * Tests for the network source's frame pool, compressed video queue, pacing arithmetic and audio
 * queue. The pool hands out buffers by payload size class and counts references to them. The
 * compressed queue takes buffers from that pool. The fixture therefore drops its own reference
 * right after each push and releases every drained frame, so only the queue's outcome decides
 * whether a buffer stays held. Queue contents are written and read back as strings of frame-type
 * letters. These show which frames a full queue keeps, replaces, refuses or drops.
 */
#include "filters/netsource/audio_queue.h"
#include "filters/netsource/compressed_queue.h"
#include "filters/netsource/pacing.h"
#include "filters/netsource/tests/frame_types.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::netsource {
namespace {

TEST(FramePoolTest, SizeClassesTipAtTheirBoundaries) {
    struct Case {
        size_t payload;
        int sizeClass;
    };
    // Each pair sits on one side of a class boundary, for example 7107 is class 0 and 7108 is
    // class 1. 129987 is class 4 while 130000 is already class 5. From 261060 upward there is no
    // class, and classFor gives -1.
    const Case cases[] = {{0, 0},      {7107, 0},   {7108, 1},    {15299, 1},
                          {15300, 2},  {31683, 2},  {31684, 3},   {130000, 5},
                          {129987, 4}, {261059, 5}, {261060, -1}, {1 << 20, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(FramePool::classFor(c.payload), c.sizeClass) << c.payload;

    FramePool pool;
    // A payload with no size class yields nullptr instead of an oversized buffer.
    EXPECT_EQ(pool.get(261060), nullptr);
    std::vector<FrameBuffer*> taken;
    // A payload of 100 falls in class 0, so this takes every buffer that class may hold.
    for (int i = 0; i < FramePool::kBuffersPerClass; ++i)
        taken.push_back(pool.get(100));
    EXPECT_EQ(pool.get(100), nullptr);   // the class is exhausted
    EXPECT_NE(pool.get(9000), nullptr);  // other classes are not
    // The extra reference brings the count to two, so the first release alone does not free the
    // buffer.
    pool.addReference(taken[0]);
    pool.release(taken[0]);
    EXPECT_EQ(pool.get(100), nullptr);  // still referenced once
    pool.release(taken[0]);
    // Once the last reference goes, the same pointer is handed out again.
    EXPECT_EQ(pool.get(100), taken[0]);  // reused, not allocated
    // created(0) still equals kBuffersPerClass, so the reuse above allocated nothing new.
    EXPECT_EQ(pool.created(0), FramePool::kBuffersPerClass);
}

// Frames are written as a string of types, oldest first: "IPBP".
class CompressedQueueTest : public ::testing::Test {
  protected:
    // Takes a small class-0 buffer and stamps it with the type letter and the next sequence number
    // from next_.
    FrameBuffer* frame(char type) {
        FrameBuffer* f = pool_.get(10);
        f->header.frameType = type;
        f->header.sequence = next_++;
        return f;
    }
    // Releasing after q.push leaves the queue's own handling as the only thing keeping the frame
    // alive, whatever the result was.
    CompressedQueue::PushResult push(CompressedQueue& q, char type) {
        FrameBuffer* f = frame(type);
        auto result = q.push(f);
        pool_.release(f);  // the streaming thread's own reference
        return result;
    }
    void fill(CompressedQueue& q, const std::string& types) {
        for (char t : types)
            push(q, t);
    }
    // Pops until the queue yields nothing and collects the type letters oldest first, releasing
    // each popped frame back to the pool.
    std::string drain(CompressedQueue& q) {
        return testing::drainTypes([&] { return q.pop(); },
                                   [&](FrameBuffer* f) { pool_.release(f); });
    }

    FramePool pool_;
    // Keeps sequences distinct across every frame a test pushes, including frames pushed after
    // reset.
    uint32_t next_ = 0;
};

TEST_F(CompressedQueueTest, FullQueueWithoutBRefusesPAndWaitsForAKeyFrame) {
    CompressedQueue q(pool_);
    fill(q, "I" + std::string(19, 'P'));
    EXPECT_EQ(push(q, 'P'), CompressedQueue::PushResult::Refused);
    EXPECT_EQ(push(q, 'P'), CompressedQueue::PushResult::Dropped);
    EXPECT_EQ(push(q, 'B'), CompressedQueue::PushResult::Dropped);
    EXPECT_EQ(q.count(), 20);
    EXPECT_EQ(push(q, 'I'), CompressedQueue::PushResult::Queued);  // empties the queue first
    EXPECT_EQ(drain(q), "I");
}

TEST_F(CompressedQueueTest, FullQueueReplacesItsOldestBFrame) {
    CompressedQueue q(pool_);
    // Twenty frames with one B at position 3. The extra P evicts that B and is appended, leaving
    // I, P, P and then seventeen P frames.
    fill(q, "IPPB" + std::string(16, 'P'));
    EXPECT_EQ(push(q, 'P'), CompressedQueue::PushResult::Queued);
    EXPECT_EQ(q.count(), 20);
    EXPECT_EQ(drain(q), "IPP" + std::string(17, 'P'));
    // A full queue of P frames refuses a B frame without waiting for a key frame.
    q.reset();
    fill(q, "I" + std::string(19, 'P'));
    // Both B and the following P come back Refused, not Dropped, so refusing a B did not start the
    // wait for a key frame.
    EXPECT_EQ(push(q, 'B'), CompressedQueue::PushResult::Refused);
    EXPECT_EQ(push(q, 'P'), CompressedQueue::PushResult::Refused);
}

TEST_F(CompressedQueueTest, MakeRoomPrefersBThenPUpToTheNextKeyFrame) {
    struct Case {
        std::string before;
        std::string after;
        bool waitsForKey;
    };
    const Case cases[] = {
        {"IPBPB", "IPPB", false},   // the oldest B goes
        {"IPPIPP", "IIPP", false},  // P frames up to the next key frame
        {"IPPP", "I", true},        // P frames to the end: wait for a key frame
    };
    for (const Case& c : cases) {
        CompressedQueue q(pool_);
        // A threshold of 0 lets drain deliver everything at once instead of holding frames back
        // for buffering.
        q.setBufferingThreshold(0);
        fill(q, c.before);
        EXPECT_TRUE(q.makeRoom());
        EXPECT_EQ(push(q, 'P') == CompressedQueue::PushResult::Dropped, c.waitsForKey) << c.before;
        std::string left = drain(q);
        // Only the prefix is compared, because the P pushed after makeRoom may have been appended
        // behind the expected frames.
        EXPECT_EQ(left.substr(0, c.after.size()), c.after) << c.before;
    }
}

TEST_F(CompressedQueueTest, BuffersAfterResetAndWhenDrained) {
    CompressedQueue q(pool_);
    // A new queue starts out waiting for a key frame, so a leading P is dropped.
    EXPECT_EQ(push(q, 'P'), CompressedQueue::PushResult::Dropped);  // waits for a key frame
    fill(q, "IP");
    // With the default buffering threshold, two queued frames do not yet start delivery; the third
    // frame does.
    EXPECT_EQ(q.pop(), nullptr);  // still buffering
    fill(q, "P");
    EXPECT_EQ(drain(q), "IPP");
    // With threshold 0, a single frame is delivered as soon as it is queued.
    q.setBufferingThreshold(0);
    fill(q, "P");
    EXPECT_EQ(drain(q), "P");
    q.reset();
    EXPECT_EQ(q.count(), 0);
    // reset both empties the queue and returns it to waiting for a key frame.
    EXPECT_EQ(push(q, 'P'), CompressedQueue::PushResult::Dropped);
}

TEST(PacingTest, TablesAtTwentyFiveAndTenFramesPerSecond) {
    PacingTable at25 = computePacingTable(25);
    EXPECT_EQ((std::vector<int>(at25.begin(), at25.begin() + 6)),
              (std::vector<int>{43, 42, 41, 40, 39, 37}));
    EXPECT_EQ((std::vector<int>(at25.end() - 3, at25.end())), (std::vector<int>{9, 9, 9}));
    PacingTable at10 = computePacingTable(10);
    EXPECT_EQ((std::vector<int>(at10.begin(), at10.begin() + 7)),
              (std::vector<int>{92, 80, 75, 70, 70, 70, 43}));
    EXPECT_EQ(at10[20], 43);
    // A rate of 0 and a rate of 40 produce identical tables, with 30 at index 3.
    EXPECT_EQ(computePacingTable(0), computePacingTable(40));  // both use 30 ms
    EXPECT_EQ(computePacingTable(0)[3], 30);
}

TEST(PacingTest, SequenceJumpsWaitWhileGoingBackNeverStalls) {
    // The delay is the interval times the forward sequence gap, counted in unsigned 32-bit steps.
    // From 100 to 103 that is 3 × 40 = 120. From 0xFFFFFFFF to 1 the gap is 2 after wrapping,
    // giving 80. A step back, including 1 to 0xFFFFFFFF, gives 0 rather than the cap. A gap of a
    // million is capped at 800 here.
    EXPECT_EQ(pacingDelayMs(40, 100, 101), 40);
    EXPECT_EQ(pacingDelayMs(40, 100, 103), 120);      // a jump of 3: three intervals
    EXPECT_EQ(pacingDelayMs(40, 100, 90), 0);         // went back
    EXPECT_EQ(pacingDelayMs(40, 0xFFFFFFFF, 1), 80);  // wrapped forward
    EXPECT_EQ(pacingDelayMs(40, 1, 0xFFFFFFFF), 0);   // wrapped back
    EXPECT_EQ(pacingDelayMs(40, 0, 1'000'000), 800);  // a far jump is capped
}

// Blocks are held back until three are queued, and the first one popped is then the oldest,
// sequence 0. After reset the same threshold applies again.
TEST(AudioQueueTest, DeliversOnlyOnceThreeBlocksWait) {
    AudioQueue q;
    AudioBlock block;
    block.length = 4;
    for (int i = 0; i < 2; ++i) {
        block.sequence = i;
        ASSERT_TRUE(q.push(block));
        EXPECT_EQ(q.pop(), nullptr);
    }
    block.sequence = 2;
    ASSERT_TRUE(q.push(block));
    AudioBlock* first = q.pop();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sequence, 0u);
    q.release(first);
    q.reset();
    ASSERT_TRUE(q.push(block));
    EXPECT_EQ(q.pop(), nullptr);
}

// Three pushes reach the delivery threshold. Popping them without release keeps those three
// buffers in use. kBuffers - 3 more pushes then occupy every remaining buffer, so the next push
// fails until the held blocks are released.
TEST(AudioQueueTest, DropsWhenEveryBufferIsInUse) {
    AudioQueue q;
    AudioBlock block;
    std::vector<AudioBlock*> held;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(q.push(block));
    for (int i = 0; i < 3; ++i)
        held.push_back(q.pop());
    for (int i = 0; i < AudioQueue::kBuffers - 3; ++i)
        ASSERT_TRUE(q.push(block));
    EXPECT_FALSE(q.push(block));
    for (AudioBlock* b : held)
        q.release(b);
    EXPECT_TRUE(q.push(block));
}

}  // namespace
}  // namespace vtl::netsource
