// Recording through a full disk on a real tmpfs: four channels record MPEG-4
// into the recording tree until the drive is full and their writers fail,
// the space manager deletes the oldest day, and the next storage check starts
// all four again. Every segment on both sides of the gap must be complete
// and play without errors (ffprobe, ffmpeg).

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>

#include "common/recording_name.h"
#include "formats/avi/avi_writer.h"
#include "formats/avi/tests/test_media.h"
#include "manager/core/storage_monitor.h"
#include "platform/os/file_safety.h"
#include "platform/os/testing/private_tmpfs.h"
#include "spacemgr/core/space_manager.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;
constexpr size_t kMb = size_t(1) << 20;
constexpr int kChannels = 4;
// The number of frames written to each channel after it resumes; the parent expects each resumed
// segment to hold exactly this many.
constexpr uint32_t kFramesAfterResume = 60;

// A space-manager control that does nothing, so the only deletion in the test is the explicit
// checkOnce call.
class NoSpaceManager : public SpaceManagerControl {
  public:
    void ensureRunning() override {}
    bool running() override { return true; }
    void stop(StopReason) override {}
};

// Converts wall seconds to the local RecordingTime that the segment names are built from.
common::RecordingTime localTime(int64_t wallSeconds) {
    std::time_t now = std::time_t(wallSeconds);
    std::tm local{};
    ::localtime_r(&now, &local);
    return common::recordingTimeFromTm(local);
}

// Four channels of one camera, recorded the way the recording manager does:
// a ".tmp" segment under the recording tree, renamed to its final name when
// it ends. A write that fails for lack of room ends the segment and leaves
// the channel waiting for the disk.
class Channels final : public DiskFullRecordings {
  public:
    Channels(const os::DriveMap& drives, const os::Clock& clock,
             const std::vector<media::EncodedFrame>& frames)
        : drives_(drives), clock_(clock), frames_(frames) {}

    // Builds the segment's base name from the fixed save folder, address, port, channel and the
    // clock's current time, maps D: to the real path, and opens an MPEG-4 writer at 25 fps,
    // 176×144. It returns false if any step fails and resets the frame count.
    bool start(int channel) {
        Segment& s = segments_[channel - 1];
        const auto base =
            common::basePath("D:\\save", "10.0.0.1", 80, channel, localTime(clock_.wallSeconds()));
        if (!base) return false;
        s.base = *base;
        const auto real = drives_.toRealPath(common::temporaryPath(s.base));
        if (!real) return false;
        fs::create_directories(real->parent_path());
        auto opened = avi::AviWriter::open(
            *real, avi::StreamDescription::video(media::makeFourcc("MP4S"), 25, 400'000, 176, 144),
            std::nullopt);
        s.writer = std::move(opened.writer);
        s.frames = 0;
        return s.writer != nullptr;
    }
    // One frame to channel `channel`; false when the segment ended on a full disk.
    bool record(int channel) {
        Segment& s = segments_[channel - 1];
        // Cycles through the encoded frames, so a segment can run longer than the sample.
        const auto& frame = frames_[s.frames % frames_.size()];
        // At 25 fps each frame is 40 000 µs, so frame 27 gives second 1 and offset 80 000.
        const avi::FrameExtra extra{s.frames, s.frames / 25, (s.frames % 25) * 40'000, 0};
        const int error = s.writer->writeVideo(frame.data, avi::FrameType(frame.frameType), extra);
        if (error == 0) {
            ++s.frames;
            return true;
        }
        // Any write error ends the segment and queues the channel at position 0 as waiting for the
        // disk.
        end(channel);
        waiting_.push_back({0, channel});
        return false;
    }
    bool end(int channel) {
        Segment& s = segments_[channel - 1];
        s.writer->finish();  // without room for "idx1" the file is complete all the same
        s.writer->close();
        s.writer.reset();
        const auto from = drives_.toRealPath(common::temporaryPath(s.base));
        const auto to =
            drives_.toRealPath(common::finishedVideoPath(s.base, localTime(clock_.wallSeconds())));
        // The finished name carries the end time. The rename refuses to replace an existing file,
        // so a name clash makes end return false.
        return from && to && os::renameNoReplace(*from, *to) == 0;
    }
    bool recording(int channel) const { return segments_[channel - 1].writer != nullptr; }

    std::vector<ChannelRef> endedByDiskFull() override { return waiting_; }
    bool resumeRecording(const ChannelRef& channel) override {
        if (!start(channel.channel)) return false;
        // Removed from the waiting list only after start succeeds, so a channel that fails to
        // restart is reported again at the next check.
        std::erase(waiting_, channel);
        return true;
    }
    std::string channelLabel(const ChannelRef& channel) override {
        return "CH " + std::to_string(channel.channel);
    }

  private:
    struct Segment {
        std::string base;
        std::unique_ptr<avi::AviWriter> writer;
        uint32_t frames = 0;
    };
    const os::DriveMap& drives_;
    const os::Clock& clock_;
    const std::vector<media::EncodedFrame>& frames_;
    Segment segments_[kChannels];
    std::vector<ChannelRef> waiting_;
};

// Results gathered in the child; failure keeps only the first message, and -1 marks a count that
// was never measured.
struct Outcome {
    bool mounted = false;
    char failure[200] = {};
    int endedByFullDisk = 0;
    int resumedWhileFull = -1;
    uint64_t deletions = 0;
    int oldDayFilesLeft = -1;
    int resumed = 0;
    int informationLines = 0;
    int copied = 0;
    void fail(const std::string& what) {
        if (failure[0] == 0) std::snprintf(failure, sizeof failure, "%s", what.c_str());
    }
};

Outcome recordThroughAFullDisk(const fs::path& mountPoint, const fs::path& copyTo,
                               const std::vector<media::EncodedFrame>& frames) {
    Outcome out;
    std::string why;
    // A 32 MB tmpfs, small enough for four channels to fill quickly.
    if (!os::testing::mountPrivateTmpfs(mountPoint, "32m", &why)) {
        out.fail(why);
        return out;
    }
    out.mounted = true;
    const fs::path root = mountPoint / "save";
    const fs::path oldDay = root / "2025/01/01";
    fs::create_directories(oldDay);
    // Four 5 MB files for the old day (20 MB), leaving about 12 MB for the new recordings. Their
    // names follow the address-port-channel-start-end form.
    for (int hour = 1; hour <= 4; ++hour) {
        const std::string start = "20250101_0" + std::to_string(hour) + "0000";
        const std::string end = "20250101_0" + std::to_string(hour) + "0500";
        std::FILE* file =
            std::fopen((oldDay / ("10.0.0.1-80-1-" + start + "-" + end + ".avi")).c_str(), "wb");
        const std::string block(kMb, 'o');
        for (int mb = 0; file && mb < 5; ++mb)
            std::fwrite(block.data(), 1, block.size(), file);
        if (file) std::fclose(file);
    }

    const os::DriveMap drives = os::DriveMap::fromEntries({{"D", mountPoint.string()}}, "/");
    // Starts from real wall time, so new segments are named under the current date and not under
    // the old day the space manager deletes.
    os::ManualClock clock(os::SystemClock().wallMs());
    Channels channels(drives, clock, frames);
    NoSpaceManager spaceManager;
    TextLookup texts;
    StorageMonitor monitor(spaceManager, drives, texts, clock);
    StorageConfig config;
    config.saveFolder = "D:\\save";
    config.driveName = "D:\\";
    monitor.setConfig(config);
    monitor.setRecordings(&channels);

    for (int c = 1; c <= kChannels; ++c)
        if (!channels.start(c)) out.fail("cannot start channel " + std::to_string(c));
    // Round robin until every channel's writer met the full disk.
    for (int round = 0; round < 200'000 && out.endedByFullDisk < kChannels; ++round)
        for (int c = 1; c <= kChannels; ++c)
            if (channels.recording(c) && !channels.record(c)) ++out.endedByFullDisk;
    clock.advance(StorageMonitor::kTickMs);

    // The first check runs while the drive is still full; resumedWhileFull counts channels no
    // longer waiting and is expected to be 0.
    monitor.checkDisk();
    out.resumedWhileFull = kChannels - int(channels.endedByDiskFull().size());

    spacemgr::SpaceManagerSettings settings;
    settings.rootText = "D:\\save";
    // The real space manager, run once with a stop flag that is never set, is expected to delete
    // the oldest day.
    spacemgr::SpaceManager cleaner(root, settings, clock);
    spacemgr::StopFlag neverStops;
    out.deletions = cleaner.checkOnce(neverStops).deletions;
    out.oldDayFilesLeft = 0;
    if (fs::exists(oldDay))
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(oldDay))
            ++out.oldDayFilesLeft;

    // After the deletion, this check should resume all four channels, with one information line
    // each.
    clock.advance(StorageMonitor::kTickMs);
    const StorageCheck check = monitor.checkDisk();
    out.informationLines = int(check.information.size());
    for (int c = 1; c <= kChannels; ++c) {
        if (!channels.recording(c)) continue;
        ++out.resumed;
        for (uint32_t n = 0; n < kFramesAfterResume; ++n)
            if (!channels.record(c)) out.fail("no room after the space manager ran");
    }
    // A minute later, so each resumed segment's finished name carries an end time after its start.
    clock.advance(60'000);
    for (int c = 1; c <= kChannels; ++c)
        if (channels.recording(c) && !channels.end(c)) out.fail("cannot finish a segment");

    // Every segment outside the old day, two per channel, is copied to copyTo for the parent to
    // probe.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".avi" &&
            entry.path().parent_path() != oldDay) {
            fs::copy_file(entry.path(), copyTo / entry.path().filename());
            ++out.copied;
        }
    return out;
}

TEST(DiskFullResume, FourChannelsResumeWithPlayableFilesOnBothSides) {
    const fs::path folder = avi::test::scratchFolder("disk_full_resume");
    const fs::path mountPoint = folder / "mnt";
    const fs::path copies = folder / "copies";
    fs::create_directories(mountPoint);
    fs::create_directories(copies);
    // Encoded before the fork: the child must not start threads.
    const auto frames = avi::test::encodeVideo("MP4S", 50, 176, 144, 50);
    ASSERT_FALSE(frames.empty());

    // The recording runs in a child process; the parent sees only the returned Outcome.
    const auto outcome = os::testing::resultOfChild(
        [&] { return recordThroughAFullDisk(mountPoint, copies, frames); });
    ASSERT_TRUE(outcome) << "the recording child died";
    // A tmpfs that cannot be mounted skips the test with the child's reason.
    if (!outcome->mounted) GTEST_SKIP() << outcome->failure;
    EXPECT_STREQ(outcome->failure, "");
    EXPECT_EQ(outcome->endedByFullDisk, kChannels);
    EXPECT_EQ(outcome->resumedWhileFull, 0);
    EXPECT_GE(outcome->deletions, 1u);
    EXPECT_EQ(outcome->oldDayFilesLeft, 0);
    EXPECT_EQ(outcome->resumed, kChannels);
    EXPECT_EQ(outcome->informationLines, kChannels);
    ASSERT_EQ(outcome->copied, 2 * kChannels);

    // Per channel: the segment the full disk ended, then the resumed one.
    std::map<int, std::vector<fs::path>> byChannel;
    for (const auto& entry : fs::directory_iterator(copies)) {
        const auto name = common::parseRecordingFileName(entry.path().filename().string());
        ASSERT_TRUE(name) << entry.path();
        byChannel[name->channel].push_back(entry.path());
    }
    ASSERT_EQ(byChannel.size(), size_t(kChannels));
    for (auto& [channel, files] : byChannel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        ASSERT_EQ(files.size(), 2u);
        // Names of one channel differ only in their times, so sorting is expected to put the
        // segment the full disk ended first.
        std::sort(files.begin(), files.end());
        for (size_t i = 0; i < files.size(); ++i) {
            const auto streams = avi::test::probeStreams(files[i]);
            ASSERT_EQ(streams.size(), 1u) << files[i];
            // The segment the full disk ended must hold more than 100 readable frames, and the
            // resumed one exactly kFramesAfterResume.
            const int read = std::atoi(streams[0].at("nb_read_frames").c_str());
            if (i == 0)
                EXPECT_GT(read, 100) << files[i];
            else
                EXPECT_EQ(read, int(kFramesAfterResume)) << files[i];
            EXPECT_EQ(avi::test::decodeErrors(files[i]), "") << files[i];
        }
    }
}

}  // namespace
}  // namespace vtl::manager
