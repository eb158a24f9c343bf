// The day-folder cleanup and the finishing renames on real recordings made
// by the suite's AVI writer, checked with ffprobe.

#include "manager/recording/segment_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "formats/avi/avi_reader.h"
#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/tests/test_media.h"
#include "platform/os/file_safety.h"
#include "platform/os/unique_fd.h"

namespace vtl::manager {
namespace {

namespace fs = std::filesystem;
using namespace vtl::avi;

// The day being cleaned. Its recordings live under root/2005/12/06.
const common::RecordingTime kDay{2005, 12, 6, 0, 0, 0};

class SegmentFilesTest : public ::testing::Test {
  protected:
    // A folder per case: cases may run side by side.
    SegmentFilesTest()
        : root(
              test::scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name())),
          day(root / "2005/12/06") {
        // The day folder is made up front, because the helper writes straight into it.
        fs::create_directories(day);
    }

    // A recording of ours cut off like a killed writer's: `frames` video
    // frames (or audio only), then the writer let go without finishing.
    fs::path unfinished(const std::string& name, int frames, int audioBlocks = 0) {
        // The media is static, so it is encoded once per test binary and reused by every call.
        static const auto video = test::encodeVideo("MP4S", 30, 176, 144, 10, 0);
        static const auto audio = test::encodeAudio("IPCM", 1, 8000, 600);
        const fs::path file = day / name;
        auto writer = AviWriter::open(
            file, StreamDescription::video(media::makeFourcc("MP4S"), 25, 400'000, 176, 144),
            StreamDescription::audio(kAudioImaAdpcm, 1, 4, 8000));
        // The index sits beside the video at indexPathFor(file). It gets one addFrame per video
        // frame, so its frame count matches the frames written.
        auto index = IndexWriter::open(indexPathFor(file));
        EXPECT_TRUE(writer.writer && index.writer);
        for (int i = 0; i < frames; ++i) {
            const FrameExtra extra{uint32_t(i), 1000, uint32_t(i * 40000), 0};
            EXPECT_EQ(writer.writer->writeVideo(video[size_t(i)].data,
                                                FrameType(video[size_t(i)].frameType), extra),
                      0);
            index.writer->addFrame(0);
        }
        for (int i = 0; i < audioBlocks; ++i)
            EXPECT_EQ(writer.writer->writeAudio(audio[size_t(i)], {}), 0);
        writer.writer->flush();
        writer.writer->close();
        index.writer->close();
        return file;
    }

    bool exists(const std::string& name) const { return fs::exists(day / name); }

    fs::path root;
    fs::path day;
};

// Of two audio-only recordings, the 131072-byte one is deleted along with its .idx, while the one
// a single byte larger stays. A smaller file with three video frames also stays. Deletion needs
// both no frame and a size at or below that bound.
TEST_F(SegmentFilesTest, SmallRecordingsWithoutAFrameGoThoseWithDataStay) {
    const std::string stem = "10.0.0.1-80-1-20051206_10";
    for (const auto& [name, size] : {std::pair{"0000-20051206_100500", uint64_t{131072}},
                                     std::pair{"1000-20051206_101500", uint64_t{131073}}}) {
        const fs::path tmp = unfinished(stem + name + ".tmp", 0, 500);
        // The size is set exactly, to sit on either side of the bound.
        fs::resize_file(tmp, size);
        // The file is renamed to a finished .avi name, so cleanup treats it as a completed
        // recording.
        fs::rename(tmp, day / (stem + name + ".avi"));
        std::ofstream(day / (stem + name + ".idx")) << "index";
    }
    unfinished(stem + "2000.tmp", 3);
    fs::rename(day / (stem + "2000.tmp"), day / (stem + "2000-20051206_102001.avi"));
    ASSERT_LT(fs::file_size(day / (stem + "2000-20051206_102001.avi")), 131072u);

    const CleanupStats stats = cleanDayFolder(root, kDay);
    EXPECT_EQ(stats.deleted, 1);
    EXPECT_FALSE(exists(stem + "0000-20051206_100500.avi"));
    EXPECT_FALSE(exists(stem + "0000-20051206_100500.idx"));
    EXPECT_TRUE(exists(stem + "1000-20051206_101500.avi"));
    EXPECT_TRUE(exists(stem + "1000-20051206_101500.idx"));
    EXPECT_TRUE(exists(stem + "2000-20051206_102001.avi"));
}

// A .tmp held under a write lock through another descriptor is skipped. A symlink with a finished
// name that points outside the folder is neither removed nor followed, and its target survives.
TEST_F(SegmentFilesTest, LockedFilesAndSymlinksAreLeftAlone) {
    const std::string locked = "10.0.0.1-80-2-20051206_100000.tmp";
    unfinished(locked, 0);
    os::UniqueFd fd(::open((day / locked).c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(os::lockForWriting(fd.get()), 0);
    const fs::path target = root / "elsewhere.avi";
    fs::copy_file(day / locked, target);
    fs::create_symlink(target, day / "10.0.0.1-80-3-20051206_100000-20051206_100500.avi");

    cleanDayFolder(root, kDay);
    EXPECT_TRUE(exists(locked));
    EXPECT_TRUE(fs::is_symlink(day / "10.0.0.1-80-3-20051206_100000-20051206_100500.avi"));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(SegmentFilesTest, AKilledWritersSegmentBecomesAPlayableRecording) {
    const std::string base = "10.0.0.1-80-4-20051206_110000";
    unfinished(base + ".tmp", 25, 40);
    // Its last frame's stamp is far from now, so the file's time names the end.
    // Made two minutes ago: the repair's own write must not name the end.
    const fs::path tmp = day / (base + ".tmp");
    fs::last_write_time(tmp, fs::last_write_time(tmp) - std::chrono::minutes(2));
    // The modification time is read before cleanup, so the expected end name comes from the
    // pre-repair time and not from the repair's own write.
    struct stat st {};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);

    const CleanupStats stats = cleanDayFolder(root, kDay);
    EXPECT_EQ(stats.repaired, 1);
    EXPECT_FALSE(exists(base + ".tmp"));
    fs::path finished;
    // The loop keeps the last .avi the iterator yields, which should be the only one: the repaired
    // recording.
    for (const auto& e : fs::directory_iterator(day))
        if (e.path().extension() == ".avi") finished = e.path();
    ASSERT_FALSE(finished.empty());
    auto parsed = common::parseRecordingFileName(finished.filename().string());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, common::RecordingFileKind::Finished);
    const std::time_t t = st.st_mtim.tv_sec;
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(parsed->end, common::recordingTimeFromTm(local));

    // ffprobe must read back all 25 video packets, and the repaired index must also count 25
    // frames.
    const auto streams = test::probeStreams(finished);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("codec_type"), "video");
    EXPECT_EQ(streams[0].at("nb_read_packets"), "25");
    fs::path index = finished;
    index.replace_extension(".idx");
    int error = 0;
    auto source = FileSource::open(index, error);
    ASSERT_TRUE(source) << error;
    auto events = readEventIndex(*source);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->frameCount, 25u);
}

// The video and the index are renamed independently. While the .tmp is locked, the video reports
// Locked but the index is still finished.
TEST_F(SegmentFilesTest, FinishingWaitsForTheWriterAndNeverOverwrites) {
    const fs::path base = day / "10.0.0.1-80-1-20051206_120000";
    const common::RecordingTime end{2005, 12, 6, 12, 5, 0};
    std::ofstream(base.string() + ".tmp") << "video";
    std::ofstream(base.string() + ".idx") << "index";
    {
        os::UniqueFd fd(::open((base.string() + ".tmp").c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_EQ(os::lockForWriting(fd.get()), 0);
        const FinishResult held = finishSegment(base, end);
        EXPECT_EQ(held.video, FinishOutcome::Locked);
        EXPECT_EQ(held.index, FinishOutcome::Finished);
    }
    // The lock is released when the block ends. A file already at the finished path then yields
    // TargetExists, leaving the .tmp in place and the other file untouched.
    std::ofstream(common::finishedVideoPath(base.string(), end)) << "someone else's";
    EXPECT_EQ(finishSegment(base, end).video, FinishOutcome::TargetExists);
    EXPECT_TRUE(fs::exists(base.string() + ".tmp"));
    std::ifstream other(common::finishedVideoPath(base.string(), end));
    std::string text;
    std::getline(other, text);
    EXPECT_EQ(text, "someone else's");
}

}  // namespace
}  // namespace vtl::manager
