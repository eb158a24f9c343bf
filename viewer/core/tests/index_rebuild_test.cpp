// Rebuilt event indexes: equal to the writer's own, from the frame data or
// the pictures' information blocks, and never while a writer holds the file.

#include "viewer/core/index_rebuild.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"
#include "formats/avi/tests/test_media.h"
#include "platform/os/file_safety.h"
#include "platform/os/unique_fd.h"
#include "viewer/core/recording_browser.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;
using avi::test::readFile;

class IndexRebuildTest : public ::testing::Test {
  protected:
    // Each test gets its own recording tree, named after the test.
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(IndexRebuildTest, RebuiltIndexEqualsTheWritersOnAnyChannel) {
    // For both channels, the writer's own index is kept as the reference, deleted, rebuilt by a
    // job and compared byte for byte.
    for (int channel : {1, 2}) {
        test::RecordingPlan plan;
        plan.channel = channel;
        plan.frames = 40;
        plan.audio = true;
        plan.motionFrames = {10, 11, 12};
        const fs::path recording = tree.add(plan);
        const fs::path index = avi::indexPathFor(recording);
        const auto original = readFile(index);
        // Three motion frames give three records after the header.
        ASSERT_EQ(original.size(), avi::kIndexHeaderSize + 3 * avi::kIndexRecordSize);
        EXPECT_EQ(checkIndex(recording), IndexState::Current);
        fs::remove(index);
        EXPECT_EQ(checkIndex(recording), IndexState::Rebuild);

        // Listed before the rebuild, with the rebuild asked for.
        RecordingBrowser browser;
        ASSERT_TRUE(browser.setRoot("D:\\save", tree.drives()));
        // Default filters and generation 1. A step of 100 handles every entry of the day.
        DayListing listing = browser.listDay({2005, 12, 6}, {}, 1);
        listing.step(100);
        auto listed = listing.takeListed();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].rebuildIndex);

        IndexRebuildJob job;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> seen;
        bool finished = false;
        // The callback locks the mutex before touching seen and finished, because the test thread
        // waits on them.
        ASSERT_TRUE(job.start({recording}, [&] {
            const auto status = job.status();
            std::lock_guard lock(mutex);
            seen.push_back(status.percent);
            finished = status.finished;
            changed.notify_all();
        }));
        {
            std::unique_lock lock(mutex);
            // The wait lasts at most 20 s. The predicate also covers a notification sent before
            // the wait began.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
        }
        // The job is joined before its final status and the index file are read.
        job.join();
        const auto status = job.status();
        EXPECT_EQ(status.percent, 100);
        EXPECT_EQ(seen.back(), 100);
        ASSERT_EQ(status.results.size(), 1u);
        EXPECT_TRUE(status.results[0].fromFrameData);
        EXPECT_EQ(status.results[0].frames, 40u);
        EXPECT_EQ(readFile(index), original) << "channel " << channel;
        // Both files are removed, so the next channel's day listing holds a single recording.
        fs::remove(recording);
        fs::remove(index);
    }
}

TEST_F(IndexRebuildTest, IndexOfAnotherFormatIsReplacedButHeldFilesStay) {
    test::RecordingPlan plan;
    plan.frames = 12;
    plan.motionFrames = {3};
    const fs::path recording = tree.add(plan);
    const fs::path index = avi::indexPathFor(recording);
    const auto original = readFile(index);
    // This 41-byte index starts with version byte 1. checkIndex reports Rebuild for it, so 1 is
    // not the current version.
    std::ofstream(index, std::ios::binary | std::ios::trunc) << '\x01' << std::string(40, '\0');
    EXPECT_EQ(checkIndex(recording), IndexState::Rebuild);
    {
        // While this write lock is held, checkIndex says Untouchable and rebuildIndex refuses with
        // EBUSY, leaving the 41-byte index untouched.
        os::UniqueFd writer(::open(recording.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_EQ(os::lockForWriting(writer.get()), 0);
        EXPECT_EQ(checkIndex(recording), IndexState::Untouchable);
        EXPECT_EQ(rebuildIndex(recording).error, EBUSY);
        EXPECT_EQ(fs::file_size(index), 41u);
    }
    // Once the scope has released the lock, the rebuild restores the writer's exact index and
    // leaves no .repair file behind.
    const auto result = rebuildIndex(recording);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(readFile(index), original);
    EXPECT_FALSE(fs::exists(fs::path(index.string() + ".repair")));
}

// A recording whose frames carry no "02ex": pictures with the camera's
// 32-byte information block after the end marker, as the cameras send them.
std::vector<uint8_t> pictureWithInfo(uint8_t event, size_t fill) {
    // The picture is a JPEG start marker, fill bytes and an end marker. It is followed by the
    // 32-byte block, with byte 9 set to 1 and the event in byte 28.
    std::vector<uint8_t> picture{0xFF, 0xD8};
    picture.resize(2 + fill, 0x11);
    picture.push_back(0xFF);
    picture.push_back(0xD9);
    std::vector<uint8_t> info(32, 0);
    info[9] = 1;
    info[28] = event;
    picture.insert(picture.end(), info.begin(), info.end());
    return picture;
}

TEST_F(IndexRebuildTest, PictureScanFindsEveryFrameOnceAcrossBlocks) {
    const fs::path file = tree.root() / "10.0.0.1-80-1-20051206_100000-20051206_100500.avi";
    std::vector<uint8_t> bytes(12, 0);
    // A RIFF AVI header with zero sizes, then an hdrl LIST holding an avih chunk.
    std::memcpy(bytes.data(), "RIFF\0\0\0\0AVI ", 12);
    const char head[] = "LIST\x10\0\0\0hdrlavih\0\0\0\0";
    bytes.insert(bytes.end(), head, head + sizeof head - 1);
    const uint8_t events[] = {0, 0x80, 0, 0x02, 0x82, 0x40};
    // Sizes chosen so that markers land on both sides of block edges.
    size_t fill = 65536 - 60;
    for (uint8_t event : events) {
        auto picture = pictureWithInfo(event, fill);
        const uint32_t size = uint32_t(picture.size());
        const uint8_t header[8] = {'0',
                                   '0',
                                   'd',
                                   'c',
                                   uint8_t(size),
                                   uint8_t(size >> 8),
                                   uint8_t(size >> 16),
                                   uint8_t(size >> 24)};
        bytes.insert(bytes.end(), header, header + 8);
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        // A chunk of odd size gets one pad byte, as RIFF requires.
        if (size & 1) bytes.push_back(0);
        // The fills run 65476, 100, 65100, 100, 65100, 100, so pictures straddle the 64 KiB block
        // edges.
        fill = fill > 40000 ? 100 : fill + 65000;
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    const auto result = rebuildIndex(file);
    ASSERT_EQ(result.error, 0);
    EXPECT_FALSE(result.fromFrameData);
    // The expected records count frames from 0. Events 0x80, 0x02 and 0x82 at frames 1, 3 and 4
    // give flags 16, 1 and 17, while 0x40 at frame 5 gives no record.
    EXPECT_EQ(result.frames, 6u);
    int error = 0;
    auto source = avi::FileSource::open(avi::indexPathFor(file), error);
    ASSERT_TRUE(source);
    const auto index = avi::readEventIndex(*source);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->version, 2);
    EXPECT_EQ(index->frameCount, 6u);
    ASSERT_EQ(index->records.size(), 3u);
    EXPECT_EQ(index->records[0].frame, 1u);
    EXPECT_EQ(index->records[0].flags, 16);
    EXPECT_EQ(index->records[1].frame, 3u);
    EXPECT_EQ(index->records[1].flags, 1);
    EXPECT_EQ(index->records[2].frame, 4u);
    EXPECT_EQ(index->records[2].flags, 17);
}

// Bytes with no RIFF structure still get a header-only index, which checkIndex then counts as
// Current.
TEST_F(IndexRebuildTest, FileWithoutMainHeaderGetsAnEmptyIndex) {
    const fs::path file = tree.root() / "10.0.0.1-80-1-20051206_100000-20051206_100500.avi";
    std::ofstream(file) << std::string(1000, 'z');
    const auto result = rebuildIndex(file);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.frames, 0u);
    EXPECT_EQ(readFile(avi::indexPathFor(file)).size(), avi::kIndexHeaderSize);
    EXPECT_EQ(checkIndex(file), IndexState::Current);
}

}  // namespace
}  // namespace vtl::viewer
