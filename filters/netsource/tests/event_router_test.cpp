#include "filters/netsource/event_router.h"
#include "filters/netsource/tests/frame_types.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::netsource {
namespace {

class EventRouterTest : public ::testing::Test {
  protected:
    void push(char type, uint32_t seconds, uint8_t eventByte = 0, uint32_t microseconds = 0) {
        FrameBuffer* f = pool_.get(10);
        f->header.frameType = type;
        f->header.seconds = seconds;
        f->header.microseconds = microseconds;
        f->header.eventByte = eventByte;
        router_.pushVideo(f);
        pool_.release(f);
    }
    // What the recorder thread would write now.
    std::vector<uint32_t> popAll() {
        std::vector<uint32_t> seconds;
        while (FrameBuffer* f = router_.popVideo()) {
            seconds.push_back(f->header.seconds);
            router_.releaseVideo(f);
        }
        return seconds;
    }
    std::string popTypes() {
        return testing::drainTypes([&] { return router_.popVideo(); },
                                   [&](FrameBuffer* f) { router_.releaseVideo(f); });
    }

    FramePool pool_;
    EventRouter router_{pool_};
};

TEST_F(EventRouterTest, MotionRecordsFromTheLastKeyFrameToTheFirstKeyFrameAfterPostRecord) {
    router_.configure({false, true, 0, 5});
    router_.reset();
    std::vector<uint32_t> recorded;
    // One frame a second, a key frame every third second, motion at 1000 s.
    for (uint32_t s = 995; s <= 1012; ++s) {
        push(s % 3 == 0 ? 'I' : 'P', s, s == 1000 ? 0xE0 : 0);
        for (uint32_t r : popAll())
            recorded.push_back(r);
    }
    EXPECT_EQ(recorded, (std::vector<uint32_t>{999, 1000, 1001, 1002, 1003, 1004}));
    EXPECT_EQ(router_.videoState(), EventRouter::State::Waiting);
}

TEST_F(EventRouterTest, ANewTriggerMovesTheStopTimeAndDigitalInputUsesItsOwnSeconds) {
    router_.configure({true, true, 2, 5});
    router_.reset();
    std::vector<uint32_t> recorded;
    for (uint32_t s = 999; s <= 1012; ++s) {
        uint8_t event = s == 1000 ? 0x08 : (s == 1001 ? 0x08 : 0);
        push(s % 2 == 0 ? 'I' : 'P', s, event);
        for (uint32_t r : popAll())
            recorded.push_back(r);
    }
    // Input at 1000 and again at 1001 (post 2 s): stop at the first key frame at 1003 or later.
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1000, 1001, 1002, 1003}));
}

TEST_F(EventRouterTest, ContinuousModeRecordsEverythingFromTheFirstKeyFrame) {
    router_.configure({});
    router_.reset();
    push('P', 1);
    push('I', 2);
    push('B', 2);
    push('P', 3);
    EXPECT_EQ(popTypes(), "IBP");
}

TEST_F(EventRouterTest, QueueThinsBThenPAndRefusesWhenFull) {
    router_.configure({});
    router_.reset();
    push('I', 1);
    for (int i = 0; i < 54; ++i)
        push('P', 1);
    push('B', 1);  // 56 queued
    push('P', 1);  // at 56: the oldest B goes
    EXPECT_EQ(router_.videoQueued(), 56);
    push('P', 1);
    push('P', 1);  // 58
    push('I', 1);  // at 58 with no B: P frames up to the next key frame go
    EXPECT_EQ(popTypes(), "II");

    router_.reset();
    push('I', 1);
    for (int i = 0; i < 56; ++i)
        push('P', 1);
    push('B', 1);  // at 57, with no B to drop: 58 queued
    push('P', 1);  // at 58 the oldest B goes first
    EXPECT_EQ(router_.videoQueued(), 58);
    EXPECT_EQ(popTypes(), "I" + std::string(57, 'P'));
}

TEST_F(EventRouterTest, FullQueueOfPFramesWaitsForAKeyFrame) {
    router_.configure({});
    router_.reset();
    push('I', 1);
    for (int i = 0; i < 57; ++i)
        push('P', 1);
    // At 58 without a B frame everything after the key frame goes, and the
    // queue then waits for a key frame.
    push('P', 1);
    EXPECT_EQ(router_.videoQueued(), 1);
    push('P', 1);
    push('B', 1);
    EXPECT_EQ(router_.videoQueued(), 1);
    push('I', 2);
    push('P', 2);
    EXPECT_EQ(popTypes(), "IIP");
}

TEST_F(EventRouterTest, AudioStartsSixtyMillisecondsBeforeTheRecordedVideo) {
    router_.configure({});
    router_.reset();
    router_.setAudioAttached(true);
    AudioBlock block;
    block.length = 8;
    const uint32_t times[][2] = {{9, 900000}, {9, 999000}, {10, 10000}, {10, 50000}};
    for (const auto& t : times) {
        block.seconds = t[0];
        block.microseconds = t[1];
        router_.pushAudio(block);
    }
    push('I', 10, 0, 30000);  // audio from 9.970000 on belongs to it
    EXPECT_EQ(popAll().size(), 1u);
    std::vector<uint32_t> micros;
    while (AudioBlock* b = router_.popAudio()) {
        micros.push_back(b->microseconds);
        router_.releaseAudio(b);
    }
    EXPECT_EQ(micros, (std::vector<uint32_t>{999000, 10000, 50000}));
}

TEST_F(EventRouterTest, DetachedAudioIsNotQueued) {
    router_.configure({});
    router_.reset();
    AudioBlock block;
    for (int i = 0; i < 5; ++i)
        router_.pushAudio(block);
    EXPECT_EQ(router_.audioQueued(), 0);
    router_.setAudioAttached(true);
    for (int i = 0; i < 25; ++i)
        router_.pushAudio(block);
    EXPECT_EQ(router_.audioQueued(), EventRouter::kAudioQueued);
}

}  // namespace
}  // namespace vtl::netsource
