// The manager's storage side: the disk check and its gauge, the running-out
// warning and the resumption of recordings after a full disk, the channel
// drive check, the folder texts and the two stores. Disk-full cases that
// need a real file system run on a private tmpfs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/profile.h"
#include "manager/core/storage_location.h"
#include "manager/core/storage_monitor.h"
#include "manager/core/tests/test_support.h"
#include "platform/os/testing/private_tmpfs.h"
#include "spacemgr/core/disk_rule.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;
// Multiplier from megabytes to bytes; the fake space query returns bytes.
constexpr uint64_t kMb = uint64_t(1) << 20;

// Records each call as a string, in order, so tests can compare the whole sequence; onStop runs
// inside stop, which lets a test look at files or counters at the moment the space manager is
// stopped.
class FakeSpaceManager : public SpaceManagerControl {
  public:
    void ensureRunning() override { calls.push_back("start"); }
    bool running() override { return true; }
    void stop(StopReason reason) override {
        calls.push_back(reason == StopReason::Shutdown ? "stop shutdown" : "stop settings");
        if (onStop) onStop();
    }
    std::vector<std::string> calls;
    std::function<void()> onStop;
};

// Reports the channels in waiting as ended by a full disk; a resume moves the channel from waiting
// to resumed, so a later check finds nothing left to resume.
class FakeRecordings : public DiskFullRecordings {
  public:
    std::vector<ChannelRef> endedByDiskFull() override { return waiting; }
    bool resumeRecording(const ChannelRef& channel) override {
        resumed.push_back(channel);
        std::erase(waiting, channel);
        return true;
    }
    // For channel {0, 1} this gives "Node0 CH 1", the prefix seen in the resumed-recording
    // information text.
    std::string channelLabel(const ChannelRef& c) override {
        return "Node" + std::to_string(c.position) + " CH " + std::to_string(c.channel);
    }
    std::vector<ChannelRef> waiting;
    std::vector<ChannelRef> resumed;
};

// Sizes in megabytes that the fake space query turns into bytes.
struct Drive {
    uint64_t totalMb;
    uint64_t freeMb;
};

class StorageMonitorTest : public ::testing::Test {
  protected:
    // Drive D maps to a scratch folder. The space query answers only for letter D and only while a
    // drive is set, so an empty optional stands for a failed query.
    StorageMonitorTest()
        : monitor(spaceManager, os::DriveMap::fromEntries({{"D", scratch.path().string()}}, "/"),
                  texts, clock) {
        StorageConfig config;
        config.driveName = "D:\\";
        config.saveFolder = "D:\\save";
        monitor.setConfig(config);
        monitor.setRecordings(&recordings);
        monitor.setSpaceQuery([this](char letter) -> std::optional<os::DriveSpace> {
            if (letter != 'D' || !drive) return std::nullopt;
            return os::DriveSpace{drive->freeMb * kMb, drive->totalMb * kMb};
        });
    }
    // One monitor tick: sets what the drive reports, moves the clock on by one tick interval, then
    // runs the check, so counts over several checks follow real tick spacing.
    StorageCheck check(std::optional<Drive> now) {
        drive = now;
        clock.advance(StorageMonitor::kTickMs);
        return monitor.checkDisk();
    }
    // setConfig takes a whole config, so the current one is copied and only the threshold index is
    // changed.
    void setThresholdIndex(int index) {
        StorageConfig config = monitor.config();
        config.thresholdIndex = index;
        monitor.setConfig(config);
    }

    testing::TempFolder scratch;
    FakeSpaceManager spaceManager;
    FakeRecordings recordings;
    TextLookup texts;
    os::ManualClock clock{1'765'800'000'000};
    // Declared after the members it is built from, so those exist before the monitor's constructor
    // runs.
    StorageMonitor monitor;
    std::optional<Drive> drive;
};

// At index 0 a 100000 MB drive with 5119 MB free is full and with 5120 MB free is not, so that
// boundary is 5120 MB free. The percent used is cut down rather than rounded: 94881 of 100000
// gives "94%". 5119 MB shows as "5.00GB" because 4.999 GB rounds to two decimals. At index 3, 100
// MB free is full on a 30720 MB drive but not on a 30719 MB one. A drive of size zero is still
// known but has an empty percent text.
TEST_F(StorageMonitorTest, DiskRuleGaugeAndFreeText) {
    struct Case {
        int index;
        Drive drive;
        bool full;
        const char* percent;
        const char* freeText;
    };
    const Case cases[] = {
        {0, {100000, 5119}, true, "94%", "  5.00GB\n Free"},
        {0, {100000, 5120}, false, "94%", "  5.00GB\n Free"},
        {3, {4000, 10}, false, "99%", " 10MB\n Free"},
        {1, {4000, 0}, false, "100%", " 0MB\n Free"},
        {3, {30719, 100}, false, "99%", " 100MB\n Free"},
        {3, {30720, 100}, true, "99%", " 100MB\n Free"},
        {1, {0, 0}, false, "", " 0MB\n Free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.drive.totalMb) + " " +
                     std::to_string(c.drive.freeMb));
        setThresholdIndex(c.index);
        const StorageCheck result = check(c.drive);
        EXPECT_EQ(result.diskFull, c.full);
        EXPECT_EQ(monitor.diskFull(), c.full);
        EXPECT_EQ(result.gauge.red, c.full);
        EXPECT_TRUE(result.gauge.known);
        EXPECT_EQ(result.gauge.rangeMb, c.drive.totalMb);
        // The gauge value is the space used, total minus free.
        EXPECT_EQ(result.gauge.valueMb, c.drive.totalMb - c.drive.freeMb);
        EXPECT_EQ(result.gauge.percentText, c.percent);
        EXPECT_EQ(result.gauge.freeText, c.freeText);
        EXPECT_EQ(result.gauge.driveName, "D:\\");
    }
    // Every check first makes sure the space manager runs, without waiting.
    EXPECT_EQ(spaceManager.calls, std::vector<std::string>(std::size(cases), "start"));
}

// A full result from the previous check must not outlive a failed query; the gauge then shows no
// value and is not red.
TEST_F(StorageMonitorTest, FailedQueryIsNotFullAndShowsNoValue) {
    setThresholdIndex(0);
    ASSERT_TRUE(check(Drive{100000, 10}).diskFull);
    const StorageCheck result = check(std::nullopt);
    EXPECT_FALSE(result.diskFull);
    EXPECT_FALSE(monitor.diskFull());
    EXPECT_FALSE(result.gauge.known);
    EXPECT_FALSE(result.gauge.red);
    EXPECT_EQ(result.gauge.percentText, "");
    EXPECT_EQ(result.gauge.freeText, "");
    EXPECT_EQ(result.gauge.driveName, "D:\\");
    // The space manager is started on every check, the failed one included.
    EXPECT_EQ(spaceManager.calls.size(), 2u);

    // A drive name without a drive letter fails the same way.
    StorageConfig config = monitor.config();
    // An empty drive name gives no letter to query, so the gauge is unknown even though the fake
    // would answer for D.
    config.driveName = "";
    monitor.setConfig(config);
    EXPECT_FALSE(check(Drive{100000, 10}).gauge.known);
}

// The gauge text switches to gigabytes with two decimals at 1024 MB; the options line stays in
// megabytes with three decimals up to 10239 MB and switches to gigabytes at 10240 MB.
TEST(StorageTexts, FreeSpaceTexts) {
    EXPECT_EQ(gaugeFreeText(1023), " 1023MB\n Free");
    EXPECT_EQ(gaugeFreeText(1024), "  1.00GB\n Free");
    EXPECT_EQ(gaugeFreeText(1536), "  1.50GB\n Free");
    EXPECT_EQ(optionsFreeSpaceLine(10239 * kMb), "10239.000 MB Available");
    EXPECT_EQ(optionsFreeSpaceLine(10240 * kMb), "10.00 GB Available");
    EXPECT_EQ(optionsFreeSpaceLine(kMb / 2), "0.500 MB Available");
}

TEST_F(StorageMonitorTest, ShortageWarnsOnceAfterFourChecksWithoutRoom) {
    // A drive smaller than the threshold is never full by the rule; with
    // nothing recording the headroom is its 16 MB minimum.
    recordings.waiting = {{0, 1}};
    // All six values are below the 16 MB headroom; the gauge turns red only on the fourth check in
    // a row without room, and the box comes with it.
    const uint64_t frees[] = {10, 9, 9, 8, 7, 7};
    std::vector<bool> red;
    int boxes = 0;
    for (uint64_t freeMb : frees) {
        const StorageCheck result = check(Drive{4000, freeMb});
        EXPECT_FALSE(result.diskFull);
        EXPECT_EQ(result.effectiveThresholdMb, 16u);
        red.push_back(result.gauge.red);
        if (result.box) {
            ++boxes;
            EXPECT_EQ(*result.box,
                      "Recording space is running out: about 0 minutes left at the current rate");
        }
    }
    EXPECT_EQ(red, (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(recordings.resumed.empty());

    // Room rising starts a new count; the same shortage does not box again.
    EXPECT_FALSE(check(Drive{4000, 12}).gauge.red);
    // Three more checks at 12 MB make four without a rise, so the gauge is red again (checked
    // below), but the same shortage gives no second box.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(check(Drive{4000, 12}).box);
    EXPECT_TRUE(monitor.lastCheck().gauge.red);

    // Once the drive has room the shortage is over, the channel records
    // again, and a later shortage boxes again.
    const StorageCheck relieved = check(Drive{4000, 100});
    EXPECT_FALSE(relieved.gauge.red);
    EXPECT_EQ(recordings.resumed, (std::vector<ChannelRef>{{0, 1}}));
    EXPECT_EQ(relieved.information,
              std::vector<std::string>{"Node0 CH 1: recording resumed after the disk was full"});
    // With a new waiting channel, the first three checks at 5 MB only count, and the fourth one
    // boxes.
    recordings.waiting = {{2, 3}};
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(check(Drive{4000, 5}).box);
    EXPECT_TRUE(check(Drive{4000, 5}).box);
}

// No channel is waiting, so the gauge still turns red but no box is shown.
TEST_F(StorageMonitorTest, NothingRecordingMeansNoBox) {
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(check(Drive{4000, 5}).box);
    EXPECT_TRUE(monitor.lastCheck().gauge.red);
}

TEST_F(StorageMonitorTest, ResumesOnlyWithRoomAndWhenAllowed) {
    // Index 0 makes 5120 MB the boundary, so 5000 MB free is still full and nothing may resume.
    setThresholdIndex(0);
    recordings.waiting = {{0, 1}, {0, 2}, {3, 4}};
    check(Drive{100000, 5000});
    EXPECT_TRUE(recordings.resumed.empty());

    StorageConfig config = monitor.config();
    config.resumeAfterDiskFull = false;
    monitor.setConfig(config);
    // There is room now, but resuming is switched off.
    check(Drive{100000, 6000});
    EXPECT_TRUE(recordings.resumed.empty());

    config.resumeAfterDiskFull = true;
    monitor.setConfig(config);
    const StorageCheck result = check(Drive{100000, 6000});
    EXPECT_EQ(recordings.resumed.size(), 3u);
    EXPECT_EQ(result.information.size(), 3u);
    // The fake emptied its waiting list, so the next check has nothing to report.
    EXPECT_TRUE(check(Drive{100000, 6000}).information.empty());
}

TEST(StorageSettingsKeys, ReadFromTheSettingsFile) {
    testing::TempFolder folder;
    const fs::path ini = folder / "Vantrel.ini";
    StorageConfig config;
    // With no settings file, the defaults are 300 seconds of headroom and resuming on.
    loadSpaceManagerKeys(ini, config);
    EXPECT_EQ(config.headroomSeconds, 300);
    EXPECT_TRUE(config.resumeAfterDiskFull);
    testing::writeFile(ini, "[SpaceManager]\nHeadroomSeconds=30\nResumeAfterDiskFull=0\n");
    loadSpaceManagerKeys(ini, config);
    EXPECT_EQ(config.headroomSeconds, 30);
    EXPECT_FALSE(config.resumeAfterDiskFull);
}

// ---------------------------------------------------------------------------
// On a real tmpfs.

struct TmpfsOutcome {
    bool mounted = false;
    char failure[200] = {};
    bool ramDiskRefused = false;
    bool fixedAccepted = false;
    bool missingRefused = false;
    // Stays -1 until a red gauge is seen.
    int redAt = -1;
    uint64_t freeAtRed = 0;
    int boxes = 0;
    int minutes = -1;
    uint64_t threshold = 0;
};

// Each channel owns 4 bytes of saveDrives, with channel 1 at offset 0 and channel 2 at offset 4; a
// root such as "R:\\" fills 3 of them.
void setSaveDrive(NodeRecord& record, int channel, std::string_view root) {
    std::memcpy(record.saveDrives.data() + (channel - 1) * 4, root.data(), root.size());
}

TEST(StorageOnTmpfs, ChannelDriveAndShortageWithAWriter) {
    testing::TempFolder folder;
    const fs::path mountPoint = folder / "mnt";
    fs::create_directories(mountPoint);
    // The body runs through resultOfChild, and its outcome is checked for presence before any
    // field is read.
    const auto outcome = os::testing::resultOfChild([&] {
        TmpfsOutcome out;
        std::string why;
        // If the private mount cannot be made, the reason is passed out and the test is skipped.
        if (!os::testing::mountPrivateTmpfs(mountPoint, "256m", &why)) {
            std::snprintf(out.failure, sizeof out.failure, "%s", why.c_str());
            return out;
        }
        out.mounted = true;
        TextLookup texts;

        // The channel drive check: a RAM disk, the same with an override, a
        // letter whose folder is gone.
        NodeRecord record;
        setSaveDrive(record, 1, "R:\\");
        setSaveDrive(record, 2, "F:\\");
        setSaveDrive(record, 3, "M:\\");
        // R and F point at the same mount, but only F has the "fixed" type override; M points at a
        // folder that does not exist.
        const auto drives = os::DriveMap::fromEntries({{"R", mountPoint.string()},
                                                       {"F", mountPoint.string()},
                                                       {"FType", "fixed"},
                                                       {"M", (mountPoint / "gone").string()}},
                                                      "/");
        out.ramDiskRefused = checkChannelDrive(record, 1, drives, texts) == "Not Available Disk";
        out.fixedAccepted = !checkChannelDrive(record, 2, drives, texts);
        out.missingRefused = checkChannelDrive(record, 3, drives, texts) == "Not Available Disk";

        // A writer holding its lock grows a recording by 2 MB/s while
        // nothing else can be deleted.
        os::ManualClock clock{1'765'800'000'000};
        // The growing file goes under the first of the day folders that recentDayFolders gives for
        // the clock's time.
        const std::string day = spacemgr::recentDayFolders(clock.wallSeconds())[0];
        const fs::path dayFolder = mountPoint / "save" / day;
        fs::create_directories(dayFolder);
        const int fd = ::open((dayFolder / "10.0.0.1-80-1-20251215_120000.tmp").c_str(),
                              O_WRONLY | O_CREAT, 0644);
        // Without the file or its lock, the outcome keeps its defaults and the expectations below
        // fail.
        if (fd < 0 || os::lockForWriting(fd) != 0) return out;

        FakeSpaceManager spaceManager;
        FakeRecordings recordings;
        StorageMonitor monitor(spaceManager, drives, texts, clock);
        StorageConfig config;
        config.saveFolder = "F:\\save";
        config.driveName = "F:\\";
        config.headroomSeconds = 30;
        monitor.setConfig(config);
        monitor.setRecordings(&recordings);
        // One 11 MB chunk is written per tick, which is the 2 MB/s growth rate.
        const std::string chunk(11 * kMb, 'v');  // 5.5 s at 2 MB/s
        // 26 ticks of 11 MB make 286 MB, more than the 256 MB mount, so the drive fills during the
        // run.
        for (int tick = 0; tick < 26; ++tick) {
            const StorageCheck result = monitor.checkDisk();
            if (result.gauge.red && out.redAt < 0) {
                out.redAt = tick;
                out.threshold = result.effectiveThresholdMb;
                out.freeAtRed = result.freeMb;
            }
            if (result.box) {
                ++out.boxes;
                // Pulls the minute count out of the box text.
                std::sscanf(result.box->c_str(), "Recording space is running out: about %d",
                            &out.minutes);
            }
            // Until the drive is full; then its writes fail.
            (void)!::write(fd, chunk.data(), chunk.size());
            clock.advance(StorageMonitor::kTickMs);
        }
        ::close(fd);
        return out;
    });
    ASSERT_TRUE(outcome);
    if (!outcome->mounted) GTEST_SKIP() << outcome->failure;
    EXPECT_TRUE(outcome->ramDiskRefused);
    EXPECT_TRUE(outcome->fixedAccepted);
    EXPECT_TRUE(outcome->missingRefused);
    // 2 MB/s × 30 s; free sank below it at every check since, four times.
    EXPECT_NEAR(double(outcome->threshold), 60.0, 3.0);
    EXPECT_GE(outcome->redAt, 4);
    // At least two more chunks went in between free space first falling below 60 MB and the fourth
    // check, so free space at red is below 60 − 2×11 = 38 MB.
    EXPECT_LT(outcome->freeAtRed, 60u - 2 * 11u);
    EXPECT_EQ(outcome->boxes, 1);
    // The box came with the gauge: free ÷ 2 MB/s, a few seconds, so 0 minutes.
    EXPECT_EQ(outcome->minutes, 0);
}

// Channel 3 and channel 5 were never given a drive, and channel 2 names Q, which the map does not
// have.
TEST(ChannelDrive, UnmappedOrEmptySaveDriveIsRefused) {
    testing::TempFolder folder;
    TextLookup texts;
    const auto drives = os::DriveMap::fromEntries({{"D", folder.path().string()}}, "/");
    NodeRecord record;
    setSaveDrive(record, 1, "D:\\");
    setSaveDrive(record, 2, "Q:\\");
    EXPECT_EQ(checkChannelDrive(record, 3, drives, texts), "Not Available Disk");
    EXPECT_EQ(checkChannelDrive(record, 2, drives, texts), "Not Available Disk");
    EXPECT_EQ(checkChannelDrive(record, 5, drives, texts), "Not Available Disk");
}

// ---------------------------------------------------------------------------
// Folder texts and the stores.

TEST(FolderText, AcceptedAndRefused) {
    // Only D is mapped.
    const auto drives = os::DriveMap::fromEntries({{"D", "/srv/d"}}, "/suite");
    using E = FolderTextError;
    struct Case {
        std::string text;
        E error;
    };
    // 259 characters ("D:\\" plus 256) is the longest text accepted. Spaces around a name are
    // trimmed before the dot rule applies, so " rec . " counts as ending in a dot. A drive needs
    // the ":\\" form, so "D:rec" is refused. A lowercase "c:" is accepted even though the map has
    // no C.
    const std::vector<Case> cases = {
        {"D:\\ rec \\ cam", E::None},
        {"D:\\rec\\a.b", E::None},
        {"c:\\save", E::None},
        {"D:\\", E::None},
        {"D:\\" + std::string(256, 'r'), E::None},  // 259
        {"D:\\" + std::string(257, 'r'), E::TooLong},
        {"", E::Empty},
        {"D:\\.rec", E::Dot},
        {"D:\\rec.", E::Dot},
        {"D:\\ rec . \\", E::Dot},
        {"D:\\a\\..\\..\\b", E::Dot},
        {"D:\\a\\ . \\b", E::Dot},
        {"..", E::NoDrive},
        {"rec", E::NoDrive},
        {"Q:\\rec", E::NoDrive},
        {"D:rec", E::NoDrive},
        {"D:\\a/b", E::BadCharacter},
        {"D:\\a*b", E::BadCharacter},
        {"D:\\a\tb", E::BadCharacter},
        {"D:\\a\"b", E::BadCharacter},
        {"D:\\a|b", E::BadCharacter},
        {"D:\\a<b>", E::BadCharacter},
        {"D:\\a?", E::BadCharacter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkFolderText(c.text, drives), c.error) << c.text;

    TextLookup texts;
    // Each error maps to the message the user sees, here the built-in texts.
    EXPECT_EQ(folderTextMessage(E::BadCharacter, texts),
              "Can not use the following characters as a file name :\n\n        /:*?\"<>|");
    EXPECT_EQ(folderTextMessage(E::Empty, texts), "New Folder is empty...");
    EXPECT_EQ(folderTextMessage(E::NoDrive, texts), "Not Available Disk");
}

// Spaces around each name are trimmed, and doubled or trailing separators are dropped before the
// fixed date folders and file name are appended; with no names left, only that tail remains.
TEST(FolderText, ExampleIsRebuiltFromTheCleanedText) {
    EXPECT_EQ(exampleRecordingPath("D:\\ rec \\\\ cam\\"),
              "D:\\rec\\cam\\2005\\12\\06\\_FILENAME_.avi");
    EXPECT_EQ(exampleRecordingPath("c:\\save"), "c:\\save\\2005\\12\\06\\_FILENAME_.avi");
    EXPECT_EQ(exampleRecordingPath(" \\ "), "2005\\12\\06\\_FILENAME_.avi");
    EXPECT_EQ(exampleRecordingPath(""), "2005\\12\\06\\_FILENAME_.avi");
}

class StorageStoreTest : public ::testing::Test {
  protected:
    // The save callback counts each call and returns saveError through the comma operator.
    StorageStoreTest()
        : store{spaceManager, folder / "Vantrel.ini", nodeSettings, saveFolder,
                [this] { return ++saves, saveError; }} {
        // Written in the body, after the store has been built, so the file holds the old root
        // before each test runs.
        testing::writeFile(folder / "Vantrel.ini", "[SAVE_FOLDER]\nSAVE_FOLDER=c:\\save\n");
    }
    testing::TempFolder folder;
    FakeSpaceManager spaceManager;
    NodeFileSettings nodeSettings;
    std::string saveFolder = "c:\\save";
    int saves = 0;
    int saveError = 0;
    // Members are built in declaration order, so everything passed to the store is constructed
    // before it.
    StorageStore store;
};

TEST_F(StorageStoreTest, LocationStoredAsTypedWithTheSpaceManagerStopped) {
    std::string rootWhileStopped;
    // Reads the settings file at the moment of stopping: it must still hold the old root, which
    // shows the new one is written only after the stop.
    spaceManager.onStop = [&] {
        rootWhileStopped =
            common::readProfileString(folder / "Vantrel.ini", "SAVE_FOLDER", "SAVE_FOLDER")
                .value_or("");
    };
    EXPECT_EQ(applyStorageLocation(store, "D:\\ rec \\ cam"), 0);
    EXPECT_EQ(rootWhileStopped, "c:\\save");
    // A location change stops with the shutdown reason and then starts again.
    EXPECT_EQ(spaceManager.calls, (std::vector<std::string>{"stop shutdown", "start"}));
    EXPECT_EQ(saveFolder, "D:\\ rec \\ cam");
    EXPECT_EQ(nodeSettings.driveName, "D:\\");
    // The dump prints "section|key|value" lines, and the value is stored exactly as typed, spaces
    // included.
    EXPECT_NE(testing::checkProfile("dump " + (folder / "Vantrel.ini").string())
                  .find("SAVE_FOLDER|SAVE_FOLDER|D:\\ rec \\ cam"),
              std::string::npos)
        << testing::checkProfile("dump " + (folder / "Vantrel.ini").string());
}

TEST_F(StorageStoreTest, FailedWriteKeepsTheOldRoot) {
    fs::remove(folder / "Vantrel.ini");
    // A directory in the file's place makes the write fail.
    fs::create_directory(folder / "Vantrel.ini");  // cannot be replaced by a file
    EXPECT_NE(applyStorageLocation(store, "D:\\rec"), 0);
    EXPECT_EQ(saveFolder, "c:\\save");
    EXPECT_EQ(nodeSettings.driveName, "C:\\");
    // The space manager is started again even when the write failed.
    EXPECT_EQ(spaceManager.calls, (std::vector<std::string>{"stop shutdown", "start"}));
}

TEST_F(StorageStoreTest, RecordStorageSavedBetweenStopAndStart) {
    int savesWhileStopped = -1;
    spaceManager.onStop = [&] { savesWhileStopped = saves; };
    EXPECT_EQ(applyRecordStorage(store, {3, 0, 2}), 0);
    // No save had happened when stop ran, and exactly one followed, so the save comes after the
    // stop and before the start.
    EXPECT_EQ(savesWhileStopped, 0);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(nodeSettings.timerInterval, 3);
    EXPECT_EQ(nodeSettings.deleteUnit, 0);
    EXPECT_EQ(nodeSettings.storageLimit, 2);
    EXPECT_EQ(spaceManager.calls, (std::vector<std::string>{"stop settings", "start"}));
    saveError = ENOSPC;
    // The save callback's error code is returned unchanged.
    EXPECT_EQ(applyRecordStorage(store, {0, 1, 1}), ENOSPC);
}

}  // namespace
}  // namespace vtl::manager
