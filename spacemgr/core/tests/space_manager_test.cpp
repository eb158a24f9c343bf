// The space manager on real file systems: a tmpfs of its own in a private
// namespace (a forked child mounts it), filled with a recording tree, and a
// second process holding or writing a recording the way a recorder does.

#include "spacemgr/core/space_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/profile.h"
#include "platform/os/testing/private_tmpfs.h"
#include "spacemgr/core/disk_rule.h"

namespace vtl::spacemgr {
namespace {
namespace fs = std::filesystem;

// Sizes here are MiB, matching the division by kBytesPerMb that produces the manager's MB figures.
constexpr size_t kMb = size_t(1) << 20;
const std::string kPrefix = "10.0.0.1-80-1-";

// Writes in blocks of at most 1 MB; the final block is cut to whatever remains.
void writeFile(const fs::path& path, size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string block(std::min(bytes, kMb), 'r');
    for (size_t done = 0; done < bytes; done += block.size())
        out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
}

// A second process that locks `files` as a recorder does and, with a rate,
// appends to the first at that many bytes per second, until `stop` ends it.
class Recorder {
  public:
    // The child locks every file, reports through the ready pipe, then appends bytesPerSecond/10
    // bytes to the first file every 100 ms. It exits when the control pipe signals, which happens
    // when the parent closes its end. The parent blocks until the child is ready.
    Recorder(std::vector<fs::path> files, size_t bytesPerSecond) {
        int ready[2], control[2];
        // If a pipe cannot be made, there is no child, and ready() stays false.
        if (::pipe(ready) != 0 || ::pipe(control) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only the parent's end may keep the control pipe open, or its
            // closing would never be seen.
            ::close(ready[0]);
            ::close(control[1]);
            std::vector<int> fds;
            for (const fs::path& file : files) {
                const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND, 0644);
                // _exit closes the ready pipe without writing to it, so the parent's read sees end
                // of file and ready() reports false.
                if (fd < 0 || os::lockForWriting(fd) != 0) ::_exit(1);
                fds.push_back(fd);
            }
            (void)!::write(ready[1], "r", 1);
            const std::string chunk(bytesPerSecond / 10, 'w');
            const auto start = std::chrono::steady_clock::now();
            for (int tick = 1;; ++tick) {
                pollfd wait{control[0], POLLIN, 0};
                // Each deadline is counted from the start, so a late tick does not push back the
                // ones after it.
                const auto due = start + std::chrono::milliseconds(100 * tick);
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    due - std::chrono::steady_clock::now());
                // Any event on the control pipe ends the child, including the hang-up when the
                // parent's end closes. An overdue tick polls with a zero timeout.
                if (::poll(&wait, 1, int(std::max<int64_t>(left.count(), 0))) != 0) ::_exit(0);
                // A rate of 0 gives an empty chunk, so the child only holds the locks.
                if (!chunk.empty()) (void)!::write(fds[0], chunk.data(), chunk.size());
            }
        }
        ::close(ready[1]);
        ::close(control[0]);
        control_ = control[1];
        char byte = 0;
        ready_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    // Closing the control end tells the child to exit, and waitpid then waits for it to finish.
    ~Recorder() {
        if (control_ >= 0) ::close(control_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    int control_ = -1;
    bool ready_ = false;
};

// Checks inside the child note their first failure for the parent.
struct ChildChecks {
    bool mounted = false;
    char failure[240] = {};
    // Only the first failure is kept, cut to fit the 240-byte buffer.
    void check(bool ok, const std::string& what) {
        if (!ok && failure[0] == 0) std::snprintf(failure, sizeof failure, "%s", what.c_str());
    }
};

// Returns -1 for an absent item. An ordering check that involves a missing item can therefore
// still pass, since -1 sorts first.
int64_t indexOf(const std::vector<std::string>& list, const std::string& item) {
    auto found = std::find(list.begin(), list.end(), item);
    return found == list.end() ? -1 : found - list.begin();
}

struct TreeOutcome : ChildChecks {
    uint64_t freeBefore[3] = {}, freeAfter[3] = {}, threshold[3] = {};
};

// The 5200 MB tmpfs holds about 142 MB of files, about 10 + 4 × 20 + 40 + 10 + 2, which leaves
// roughly 5058 MB free against a 5120 MB threshold. Turn 0 deletes about 72 MB, from the 2025 day
// through x.avi. Each later turn adds a 20 MB filler from outside the tree. Turn 1 then empties
// 12/14's recording and 12/15's y.avi. Turn 2 finds only y.idx left before the locked recording
// blocks it.
TreeOutcome runTree(const fs::path& mountPoint) {
    TreeOutcome out;
    std::string why;
    if (!os::testing::mountPrivateTmpfs(mountPoint, "5200m", &why)) {
        out.check(false, why);
        return out;
    }
    out.mounted = true;
    const fs::path root = mountPoint / "save";
    const fs::path victim = mountPoint / "outside/victim.avi";
    // These names have no extension: both .avi and .idx are appended below.
    const std::string oldDay = "2025/12/31/" + kPrefix + "20251231_230000-20251231_235500";
    const std::string snapshot = "2025_BMP/12/31/" + kPrefix + "20251231_230500.bmp";
    const std::string a = "2026/12/13/" + kPrefix + "20261213_080000-20261213_080500";
    const std::string b = "2026/12/13/" + kPrefix + "20261213_070000-20261213_070500";
    const std::string x = "2026/12/14/" + kPrefix + "20261214_090000-20261214_090500";
    const std::string link = "2026/12/14/" + kPrefix + "20261214_050000-20261214_050500.avi";
    const std::string y = "2026/12/15/" + kPrefix + "20261215_090000-20261215_090500";
    // The live recording's .tmp and .idx are held locked for the whole run by a Recorder that
    // writes nothing.
    const std::string live = "2026/12/15/" + kPrefix + "20261215_100000";
    for (const auto& [name, mb] : std::vector<std::pair<std::string, size_t>>{
             {oldDay, 10}, {a, 20}, {b, 20}, {x, 20}, {y, 20}}) {
        writeFile(root / (name + ".avi"), mb * kMb);
        writeFile(root / (name + ".idx"), 1024);
    }
    writeFile(root / snapshot, kMb);
    writeFile(root / ("2026/11/30/" + kPrefix + "20261130_100000-20261130_100500.idx"), 1024);
    writeFile(root / ("2026/11/30/" + kPrefix + "20261130_100100.bmp"), kMb);
    writeFile(root / "2026/12/14/notes.txt", 1024);
    writeFile(victim, 40 * kMb);
    fs::create_symlink(victim, root / link);
    writeFile(root / (live + ".tmp"), 10 * kMb);
    writeFile(root / (live + ".idx"), 1024);
    // The oldest day looks newest on disk and the newest oldest.
    const auto now = fs::file_time_type::clock::now();
    // As in the cleaner tests, the disk times run opposite to the day names.
    fs::last_write_time(root / "2026/12/13", now + std::chrono::hours(1));
    fs::last_write_time(root / "2026/12/15", now - std::chrono::hours(24 * 9000));

    Recorder recorder({root / (live + ".tmp"), root / (live + ".idx")}, 0);
    out.check(recorder.ready(), "the recorder could not lock its files");

    SpaceManagerSettings settings;
    settings.thresholdMb = thresholdMb(0);
    os::SystemClock clock;
    SpaceManager manager(root, settings, clock);
    std::vector<std::string> gone;
    manager.setObserver([&](const std::string& relative) { gone.push_back(relative); });
    StopFlag stop;
    auto exists = [&](const std::string& relative) {
        return fs::exists(fs::symlink_status(root / relative));
    };

    for (int turn = 0; turn < 3; ++turn) {
        // Filling the drive from outside the tree brings it below the
        // threshold again for the next turn.
        if (turn > 0)
            writeFile(mountPoint / "outside" / ("filler" + std::to_string(turn)), 20 * kMb);
        const SpaceManager::Turn t = manager.checkOnce(stop);
        out.freeBefore[turn] = t.freeMbBefore;
        out.freeAfter[turn] = t.freeMbAfter;
        out.threshold[turn] = t.thresholdMb;
        out.check(t.checked && t.thresholdMb == 5120,
                  "turn " + std::to_string(turn) + " threshold");
        out.check(t.freeMbBefore < 5120, "turn " + std::to_string(turn) + " began full");
        if (turn < 2) {
            // Deletions of at most 20 MB each mean the turn stops just past 5120, below 5140.
            out.check(t.freeMbAfter >= 5120 && t.freeMbAfter < 5140 && !t.nothingLeft,
                      "turn " + std::to_string(turn) + " stopped once the threshold was met");
        }
        if (turn == 0) {
            out.check(indexOf(gone, oldDay + ".avi") == 0, "the oldest day goes first");
            out.check(indexOf(gone, "2025/") < indexOf(gone, snapshot), "\"_BMP\" after its year");
            out.check(indexOf(gone, snapshot) < indexOf(gone, "2026/11/30/"),
                      "the snapshot year before the next year");
            out.check(indexOf(gone, "2026/11/") >= 0, "the emptied month folder went");
            out.check(indexOf(gone, "2026/11/30/") < indexOf(gone, b + ".avi") &&
                          indexOf(gone, b + ".avi") < indexOf(gone, a + ".avi"),
                      "b (07:00) before a (08:00)");
            // The 20 MB x.avi is the deletion that takes free space from about 5110 to about 5130.
            out.check(gone.back() == x + ".avi", "the last deletion met the threshold");
            out.check(!exists("2026/12/13") && exists(y + ".avi"), "12/13 went, 12/15 stayed");
        }
        if (turn == 1) {
            out.check(!exists(y + ".avi") && !exists(x + ".idx"), "12/14 emptied, then 12/15");
            // notes.txt and the symlink do not match the recording pattern, so 12/14 can never be
            // emptied.
            out.check(exists("2026/12/14/notes.txt") && exists(link), "foreign names stay");
        }
        if (turn == 2) {
            out.check(t.nothingLeft && t.freeMbAfter < 5120, "nothing left to delete");
            out.check(!exists(y + ".idx"), "12/15's leftovers went");
            const auto& stuck = manager.cleaner()->stuckFolders();
            // Every folder that still holds a kept or locked item must be recorded as stuck.
            for (const char* folder : {"2026/12/14", "2026/12/15", "2026/12", "2026"})
                out.check(stuck.count(folder) == 1, std::string("stuck: ") + folder);
        }
    }
    out.check(exists(live + ".tmp") && exists(live + ".idx"), "the locked recording stays");
    out.check(fs::file_size(victim) == 40 * kMb, "the symlink's target stays");
    out.check(fs::is_directory(root) && exists("2026/12"), "the root stays");
    return out;
}

// runTree runs in a forked child, which mounts its own tmpfs there. When the mount fails, the test
// is skipped and reports the reason. The per-turn figures are printed for inspection.
TEST(SpaceManagerTest, DeletesOldestFirstOnARealDrive) {
    char pattern[] = "/tmp/vtl-spacemgr-XXXXXX";
    const fs::path mountPoint = ::mkdtemp(pattern);
    const auto result = os::testing::resultOfChild([&] { return runTree(mountPoint); });
    fs::remove_all(mountPoint);
    ASSERT_TRUE(result) << "the child died";
    if (!result->mounted) GTEST_SKIP() << result->failure;
    EXPECT_STREQ(result->failure, "");
    for (int turn = 0; turn < 3; ++turn)
        std::printf("turn %d: %llu MB free before, %llu after, threshold %llu MB\n", turn,
                    (unsigned long long)result->freeBefore[turn],
                    (unsigned long long)result->freeAfter[turn],
                    (unsigned long long)result->threshold[turn]);
}

struct HeadroomOutcome : ChildChecks {
    static constexpr int kTurns = 20;
    uint64_t threshold[kTurns] = {}, freeAfter[kTurns] = {};
    // Counts the 2026/01 recordings that are still there after the last turn.
    int daysLeft = 0;
};

// 256 MB with 192 MB of old recordings and a recorder writing 2 MB/s:
// with "HeadroomSeconds" 30 the space manager keeps about 60 MB free.
HeadroomOutcome runHeadroom(const fs::path& mountPoint) {
    HeadroomOutcome out;
    std::string why;
    // Eight days of 24 MB, 192 MB in all, on 256 MB leave about 64 MB free. The configured
    // threshold of 10240 MB is larger than the drive, so the effective threshold is the headroom
    // alone: 2 MB/s × 30 s = 60 MB.
    if (!os::testing::mountPrivateTmpfs(mountPoint, "256m", &why)) {
        out.check(false, why);
        return out;
    }
    out.mounted = true;
    const fs::path root = mountPoint / "save";
    for (int day = 1; day <= 8; ++day) {
        char name[96];
        std::snprintf(name, sizeof name, "2026/01/%.2d/%s202601%.2d_080000-202601%.2d_090000.avi",
                      day, kPrefix.c_str(), day, day);
        writeFile(root / name, 24 * kMb);
    }
    os::SystemClock clock;
    const std::string today = recentDayFolders(clock.wallSeconds())[0];
    // The file sits in today's folder because recentDayFolders limits the estimator's sampling to
    // today's and yesterday's folders. The date inside the name plays no part in that.
    const fs::path live = root / today / (kPrefix + "20261215_100000.tmp");
    fs::create_directories(live.parent_path());
    Recorder recorder({live}, 2 * kMb);
    out.check(recorder.ready(), "the recorder could not lock its file");

    SpaceManagerSettings settings;
    settings.thresholdMb = thresholdMb(1);
    settings.headroomSeconds = 30;
    SpaceManager manager(root, settings, clock);
    StopFlag stop;
    // 20 turns about 500 ms apart give the recorder roughly 10 s, about 20 MB of writing. After
    // the first few turns, once the rate has settled, each turn should delete just enough.
    for (int turn = 0; turn < HeadroomOutcome::kTurns; ++turn) {
        stop.waitForStop(500);
        const SpaceManager::Turn t = manager.checkOnce(stop);
        out.threshold[turn] = t.thresholdMb;
        out.freeAfter[turn] = t.freeMbAfter;
        if (turn >= 4) {
            out.check(t.thresholdMb >= 50 && t.thresholdMb <= 70,
                      "turn " + std::to_string(turn) + ": headroom near 2 MB/s × 30 s");
            // One recording is 24 MB, so free space after a turn can exceed the threshold by up to
            // about that much.
            out.check(t.freeMbAfter >= t.thresholdMb && t.freeMbAfter <= t.thresholdMb + 26,
                      "turn " + std::to_string(turn) + ": freed to the headroom, not beyond");
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(root / "2026/01"))
        if (entry.path().extension() == ".avi") ++out.daysLeft;
    // Some days must go to keep the headroom, but never all of them: 3 to 7 of the 8 remain.
    out.check(out.daysLeft >= 3 && out.daysLeft <= 7, "old days deleted, but only as needed");
    return out;
}

TEST(SpaceManagerTest, KeepsHeadroomForTheRecordingRate) {
    char pattern[] = "/tmp/vtl-headroom-XXXXXX";
    const fs::path mountPoint = ::mkdtemp(pattern);
    const auto result = os::testing::resultOfChild([&] { return runHeadroom(mountPoint); });
    fs::remove_all(mountPoint);
    ASSERT_TRUE(result) << "the child died";
    if (!result->mounted) GTEST_SKIP() << result->failure;
    EXPECT_STREQ(result->failure, "");
    std::string trace;
    for (int turn = 0; turn < HeadroomOutcome::kTurns; ++turn)
        trace += std::to_string(result->freeAfter[turn]) + "/" +
                 std::to_string(result->threshold[turn]) + " ";
    std::printf("free/threshold MB per check: %s; %d old days left\n", trace.c_str(),
                result->daysLeft);
}

TEST(SpaceManagerTest, SettingsAndRoot) {
    char pattern[] = "/tmp/vtl-spacecfg-XXXXXX";
    const fs::path suite = ::mkdtemp(pattern);
    // An empty suite folder gives the defaults: "save", 10240 MB and 300 seconds.
    SpaceManagerSettings settings = loadSettings(suite);
    EXPECT_EQ(settings.rootText, "save");
    EXPECT_EQ(settings.thresholdMb, 10240u);
    EXPECT_EQ(settings.headroomSeconds, 300);

    ASSERT_EQ(common::writeProfileString(suite / "PekManager.ini", "SAVE_FOLDER", "SAVE_FOLDER",
                                         "D:\\old"),
              0);
    EXPECT_EQ(loadSettings(suite).rootText, "D:\\old");
    // An empty SAVE_FOLDER in Vantrel.ini falls back to PekManager.ini's value.
    ASSERT_EQ(common::writeProfileString(suite / "Vantrel.ini", "SAVE_FOLDER", "SAVE_FOLDER", ""),
              0);
    EXPECT_EQ(loadSettings(suite).rootText, "D:\\old");
    ASSERT_EQ(common::writeProfileString(suite / "Vantrel.ini", "SAVE_FOLDER", "SAVE_FOLDER",
                                         "c:\\video"),
              0);
    ASSERT_EQ(common::writeProfileInt(suite / "Vantrel.ini", "SpaceManager", "HeadroomSeconds", 30),
              0);
    // Index 0 from the four zero bytes gives 5120 MB.
    const uint8_t index0[4] = {0, 0, 0, 0};
    ASSERT_EQ(common::writeProfileBlock(suite / "NodeInfo.mni", "public", "storage limit", index0),
              0);
    settings = loadSettings(suite);
    EXPECT_EQ(settings.rootText, "c:\\video");
    EXPECT_EQ(settings.thresholdMb, 5120u);
    EXPECT_EQ(settings.headroomSeconds, 30);
    // A damaged block reads as absent.
    ASSERT_EQ(
        common::writeProfileString(suite / "NodeInfo.mni", "public", "storage limit", "0000000001"),
        0);
    EXPECT_EQ(loadSettings(suite).thresholdMb, 10240u);
    fs::remove_all(suite);

    // Going by the results below, drive C maps to /suite and D to /srv/d.
    const os::DriveMap drives = os::DriveMap::fromEntries({{"D", "/srv/d"}}, "/suite");
    EXPECT_EQ(resolveRoot("save", drives), fs::path("/suite/save"));
    EXPECT_EQ(resolveRoot("", drives), fs::path("/suite/save"));
    EXPECT_EQ(resolveRoot("\\rec", drives), fs::path("/suite/rec"));
    EXPECT_EQ(resolveRoot("c:\\video", drives), fs::path("/suite/video"));
    EXPECT_EQ(resolveRoot("d:\\rec\\", drives), fs::path("/srv/d/rec"));
    // An unmapped drive letter, or a ".." that climbs out of a drive, gives no root at all.
    EXPECT_EQ(resolveRoot("Q:\\rec", drives), std::nullopt);
    EXPECT_EQ(resolveRoot("C:\\..\\etc", drives), std::nullopt);
    EXPECT_EQ(resolveRoot("..\\etc", drives), std::nullopt);
}

}  // namespace
}  // namespace vtl::spacemgr
