// The latest-picture slot between a renderer's pin thread and the UI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/graph/qt/latest_frame.h"

namespace vtl::qt::renderers {
namespace {

TEST(LatestFrame, OneRepaintIsPendingAtATimeAndOnlyWhenWanted) {
    LatestFrame slot;
    EXPECT_EQ(slot.latest(), nullptr);
    EXPECT_FALSE(slot.publish(slot.spare(), false)) << "no owner: nothing to repaint";
    EXPECT_TRUE(slot.publish(slot.spare(), true));
    EXPECT_FALSE(slot.publish(slot.spare(), true)) << "one repaint already posted";
    EXPECT_FALSE(slot.publish(slot.spare(), true));
    slot.repaintTaken();
    EXPECT_TRUE(slot.publish(slot.spare(), true));
    slot.repaintFailed();
    EXPECT_TRUE(slot.publish(slot.spare(), true)) << "a post that failed is tried again";
    EXPECT_EQ(slot.latest()->sequence, 6u);
}

TEST(LatestFrame, ReusesPicturesButNeverOneAReaderStillHolds) {
    LatestFrame slot;
    auto first = slot.spare();
    Picture* a = first.get();
    slot.publish(std::move(first), false);
    slot.publish(slot.spare(), false);  // `a` becomes the spare
    auto reused = slot.spare();
    EXPECT_EQ(reused.get(), a) << "a steady stream allocates nothing";
    slot.publish(std::move(reused), false);

    const auto held = slot.latest();  // a painter holds `a`
    slot.publish(slot.spare(), false);
    auto next = slot.spare();
    EXPECT_NE(next.get(), held.get());
    EXPECT_EQ(held->sequence, 3u) << "what a reader holds is never refilled";
}

TEST(LatestFrame, ConcurrentReadersSeeWholePictures) {
    LatestFrame slot;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            auto picture = slot.spare();
            picture->bytes.assign(64, uint8_t(i));
            slot.publish(std::move(picture), true);
            if (i % 7 == 0) slot.repaintTaken();
        }
        done = true;
    });
    uint64_t previous = 0;
    while (!done) {
        if (auto picture = slot.latest()) {
            ASSERT_GE(picture->sequence, previous);
            previous = picture->sequence;
            for (uint8_t b : picture->bytes)
                ASSERT_EQ(b, picture->bytes[0]);
        }
    }
    writer.join();
}

}  // namespace
}  // namespace vtl::qt::renderers
