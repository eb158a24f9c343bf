// The latest-picture slot between a renderer's pin thread and the UI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/graph/memory_allocator.h"
#include "platform/graph/qt/latest_frame.h"

namespace vtl::qt::renderers {
namespace {

TEST(LatestFrame, OneRepaintIsPendingAtATimeAndOnlyWhenWanted) {
    LatestFrame slot;
    EXPECT_EQ(slot.latest(), nullptr);
    // Without wantRepaint, publish returns false and leaves no repaint pending, so the next
    // publish that wants one gets true.
    EXPECT_FALSE(slot.publish(slot.spare(), false)) << "no owner: nothing to repaint";
    EXPECT_TRUE(slot.publish(slot.spare(), true));
    EXPECT_FALSE(slot.publish(slot.spare(), true)) << "one repaint already posted";
    EXPECT_FALSE(slot.publish(slot.spare(), true));
    slot.repaintTaken();
    EXPECT_TRUE(slot.publish(slot.spare(), true));
    slot.repaintFailed();
    EXPECT_TRUE(slot.publish(slot.spare(), true)) << "a post that failed is tried again";
    // Six publishes, each taking the next sequence number from 1, so the latest carries 6.
    EXPECT_EQ(slot.latest()->sequence, 6u);
}

TEST(LatestFrame, ReusesPicturesButNeverOneAReaderStillHolds) {
    LatestFrame slot;
    auto first = slot.spare();
    Picture* a = first.get();
    slot.publish(std::move(first), false);
    // The first picture is replaced with no reader holding it, so publish keeps it as the spare
    // and spare() hands it back.
    slot.publish(slot.spare(), false);  // `a` becomes the spare
    auto reused = slot.spare();
    EXPECT_EQ(reused.get(), a) << "a steady stream allocates nothing";
    slot.publish(std::move(reused), false);

    // `held` is a second reference, so when the next publish replaces this picture its use count
    // is two and it is not made the spare.
    const auto held = slot.latest();  // a painter holds `a`
    slot.publish(slot.spare(), false);
    auto next = slot.spare();
    EXPECT_NE(next.get(), held.get());
    // It was published third and still carries that number, so it was not refilled.
    EXPECT_EQ(held->sequence, 3u) << "what a reader holds is never refilled";
}

// References to a sample beyond the caller's own.
uint32_t othersHolding(graph::Sample* sample) {
    // Release returns the count including the test's own ComPtr; subtracting one leaves what the
    // slot or a painter holds.
    sample->AddRef();
    return sample->Release() - 1;
}

TEST(LatestFrame, AReplacedSampleGoesBackAtOnceUnlessAReaderHoldsIt) {
    auto allocator = com::makeObject<graph::MemoryAllocator>();
    graph::AllocatorProperties props{3, 64, 1, 0}, granted;
    ASSERT_EQ(allocator->SetProperties(props, &granted), com::S_OK);
    ASSERT_EQ(allocator->Commit(), com::S_OK);
    com::ComPtr<graph::Sample> samples[3];
    // All three buffers are taken before the slot sees any, so the counts below reflect only the
    // test, the slot and a painter.
    for (auto& s : samples)
        ASSERT_EQ(allocator->GetBuffer(s.put()), com::S_OK);

    LatestFrame slot;
    auto show = [&](graph::Sample* sample) {
        auto picture = slot.spare();
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        picture->hold(sample, data, 64);
        slot.publish(std::move(picture), true);
    };
    show(samples[0].get());
    EXPECT_EQ(othersHolding(samples[0].get()), 1u) << "the latest picture holds its sample";
    show(samples[1].get());
    EXPECT_EQ(othersHolding(samples[0].get()), 0u) << "replaced: given back at once";

    auto painting = slot.latest();  // a painter holds samples[1]
    show(samples[2].get());
    EXPECT_EQ(othersHolding(samples[1].get()), 1u) << "still painted";
    EXPECT_EQ(painting->data, [&] {
        uint8_t* d = nullptr;
        samples[1]->GetPointer(&d);
        return d;
    }()) << "the painter reads the sample's own bytes: no copy";
    painting.reset();
    EXPECT_EQ(othersHolding(samples[1].get()), 0u) << "the painter's release gives it back";
    EXPECT_EQ(othersHolding(samples[2].get()), 1u);
    allocator->Decommit();
}

TEST(LatestFrame, ConcurrentReadersSeeWholePictures) {
    LatestFrame slot;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            auto picture = slot.spare();
            const std::vector<uint8_t> bytes(64, uint8_t(i));
            picture->copyFrom(bytes.data(), bytes.size());
            slot.publish(std::move(picture), true);
            // Clearing the pending repaint every seventh picture lets later publishes ask again,
            // so both paths run while readers are active.
            if (i % 7 == 0) slot.repaintTaken();
        }
        done = true;
    });
    uint64_t previous = 0;
    while (!done) {
        if (auto picture = slot.latest()) {
            // Sequence numbers only grow, so a reader must never see an older picture after a
            // newer one.
            ASSERT_GE(picture->sequence, previous);
            previous = picture->sequence;
            // Each picture is 64 copies of one byte; a mix would mean a picture was refilled while
            // this reader held it.
            for (size_t i = 0; i < picture->size; ++i)
                ASSERT_EQ(picture->data[i], picture->data[0]);
        }
    }
    writer.join();
}

}  // namespace
}  // namespace vtl::qt::renderers
