/*
 * Exercises SpaceCleaner on a temporary folder that holds a recording root "save" and a sibling
 * "outside" folder. The fixture's observer logs the relative path of each item deleted, and drain
 * calls deleteNext until NothingLeft. The cases cover ordering by names rather than disk times,
 * leftovers going with their day folder, items that must survive and the folders left stuck by
 * them, and a stop arriving mid-folder.
 */
#include "spacemgr/core/space_cleaner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace vtl::spacemgr {
namespace {
namespace fs = std::filesystem;

// A recording root with a folder beside it that must never be touched.
class SpaceCleanerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vtl-cleaner-XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer itself and returns that buffer. It is copied
        // into base_ before the buffer goes out of scope.
        base_ = ::mkdtemp(pattern);
        root_ = base_ / "save";
        outside_ = base_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
    }
    void TearDown() override {
        // Closing the descriptors releases the write locks before the tree is removed.
        for (int fd : locks_)
            ::close(fd);
        fs::remove_all(base_);
    }

    void touch(const std::string& relative, size_t bytes = 16) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << std::string(bytes, 'x');
    }
    // The descriptor stays open in locks_ until TearDown, so the file remains locked the way a
    // recorder's would be for the whole test.
    void lock(const std::string& relative) {
        const int fd = ::open((root_ / relative).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(os::lockForWriting(fd), 0);
        locks_.push_back(fd);
    }
    SpaceCleaner cleaner() {
        SpaceCleaner cleaner(*os::RecordingRoot::open(root_));
        cleaner.setObserver([this](const std::string& relative) { gone_.push_back(relative); });
        return cleaner;
    }
    // Deletes until nothing is left; a search that loops fails the test.
    void drain(SpaceCleaner& cleaner) {
        // The 200-step cap turns a search that never ends into a test failure instead of a hang.
        for (int step = 0; step < 200; ++step)
            if (cleaner.deleteNext(stop_) == CleanStep::NothingLeft) return;
        FAIL() << "the cleaner never ran out of work";
    }

    fs::path base_, root_, outside_;
    std::vector<int> locks_;
    std::vector<std::string> gone_;
    StopFlag stop_;
};

// kA and kB fall on the same day, with kB starting an hour earlier, at 07:00.
const std::string kA = "10.0.0.1-80-1-20051206_080000-20051206_080500.avi";
const std::string kB = "10.0.0.1-80-1-20051206_070000-20051206_070500.avi";

TEST_F(SpaceCleanerTest, OldestByNamesWhateverTheTimesOnDisk) {
    touch("2006/01/01/" + kA);
    touch("2005_BMP/12/31/10.0.0.1-80-1-20051231_120000.bmp");
    touch("2005/12/31/" + kA);
    touch("2005/11/01/" + kA);
    touch("2005/02/28/" + kA);
    touch("2005/02/28/" + kB);
    fs::create_directories(root_ / "old");  // not a tree folder: never entered
    // The newest day gets the oldest times and the other way round.
    const auto now = fs::file_time_type::clock::now();
    // The disk times run against the name order: the newest day is made oldest and 2005/02/28 is
    // pushed into the future. The expected order therefore proves that only names decide.
    fs::last_write_time(root_ / "2006", now - std::chrono::hours(24 * 365));
    fs::last_write_time(root_ / "2006/01/01", now - std::chrono::hours(24 * 365));
    fs::last_write_time(root_ / "old", now - std::chrono::hours(24 * 999));
    fs::last_write_time(root_ / "2005/02/28", now + std::chrono::hours(1));

    SpaceCleaner cleaner = this->cleaner();
    drain(cleaner);
    // Order in this list: days by their names; kB before kA; each folder right after its last
    // item; the year after its months. "2005_BMP" comes after "2005" and before 2006. "old" and
    // the root itself never appear.
    const std::vector<std::string> expected = {"2005/02/28/" + kB,
                                               "2005/02/28/" + kA,
                                               "2005/02/28/",
                                               "2005/02/",
                                               "2005/11/01/" + kA,
                                               "2005/11/01/",
                                               "2005/11/",
                                               "2005/12/31/" + kA,
                                               "2005/12/31/",
                                               "2005/12/",
                                               "2005/",
                                               "2005_BMP/12/31/10.0.0.1-80-1-20051231_120000.bmp",
                                               "2005_BMP/12/31/",
                                               "2005_BMP/12/",
                                               "2005_BMP/",
                                               "2006/01/01/" + kA,
                                               "2006/01/01/",
                                               "2006/01/",
                                               "2006/"};
    EXPECT_EQ(gone_, expected);
    EXPECT_TRUE(fs::is_directory(root_ / "old"));
    EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(SpaceCleanerTest, LeftoversGoWithTheirDayFolder) {
    touch("2005/12/06/" + kA);
    // The .idx and .tmp files have no finished recording of their own and are treated as leftovers
    // of the day.
    touch("2005/12/06/10.0.0.1-80-1-20051206_080000-20051206_080500.idx");
    touch("2005/12/06/10.0.0.1-80-1-20051206_090000.tmp");
    touch("2005/12/06/10.0.0.1-80-1-20051206_090000.idx");
    SpaceCleaner cleaner = this->cleaner();
    // The first step deletes the recording. The second removes all three leftovers at once (4
    // paths logged). The third removes the emptied day folder.
    EXPECT_EQ(cleaner.deleteNext(stop_), CleanStep::Deleted);
    EXPECT_EQ(gone_, std::vector<std::string>{"2005/12/06/" + kA});
    EXPECT_EQ(cleaner.deleteNext(stop_), CleanStep::Deleted);  // the three leftovers
    EXPECT_EQ(gone_.size(), 4u);
    EXPECT_EQ(cleaner.deleteNext(stop_), CleanStep::Deleted);  // then the folder
    EXPECT_EQ(gone_.back(), "2005/12/06/");
    drain(cleaner);
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(SpaceCleanerTest, WhatCannotGoIsLeftAndTheSearchEnds) {
    // The victim lies outside the root and is reachable only through the symlinks made below.
    fs::path victim = outside_ / "victim.avi";
    std::ofstream(victim) << "keep";
    touch("2005/12/30/" + kA);
    touch("2005/12/30/notes.txt");
    touch("2005/12/31/10.0.0.1-80-1-20051231_090000.tmp");
    touch("2005/12/31/10.0.0.1-80-1-20051231_090000.idx");
    lock("2005/12/31/10.0.0.1-80-1-20051231_090000.tmp");
    lock("2005/12/31/10.0.0.1-80-1-20051231_090000.idx");
    // A symlink named like a recording, and the "2004" folder symlink, must be neither followed
    // nor removed.
    fs::create_symlink(victim,
                       root_ / "2005/12/31/10.0.0.1-80-1-20051231_080000-20051231_080500.avi");
    fs::create_symlink(outside_, root_ / "2004");
    touch("2006/01/01/" + kB);
    lock("2006/01/01/" + kB);
    touch("2006/01/01/cam.avi");
    // A recording placed directly in the root is never deleted, so the root is never emptied.
    touch(kA);  // a recording in the root itself: the root is never emptied

    SpaceCleaner cleaner = this->cleaner();
    drain(cleaner);
    // Only the one unlocked recording with a proper name is deletable. Everything else is left in
    // place.
    EXPECT_EQ(gone_, std::vector<std::string>{"2005/12/30/" + kA});
    for (const char* kept :
         {"2005/12/30/notes.txt", "2005/12/31/10.0.0.1-80-1-20051231_090000.tmp",
          "2005/12/31/10.0.0.1-80-1-20051231_090000.idx",
          "2005/12/31/10.0.0.1-80-1-20051231_080000-20051231_080500.avi", "2006/01/01/cam.avi"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / kept))) << kept;
    EXPECT_TRUE(fs::exists(root_ / ("2006/01/01/" + kB)));
    EXPECT_TRUE(fs::exists(root_ / kA));
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::is_symlink(root_ / "2004"));
    // Each folder that still holds something is remembered as stuck, so the next call gives up at
    // once instead of walking the tree again.
    const std::set<std::string> stuck = {"2005", "2005/12", "2005/12/30", "2005/12/31",
                                         "2006", "2006/01", "2006/01/01"};
    // Asked again, the search ends at once with every dead end remembered.
    EXPECT_EQ(cleaner.deleteNext(stop_), CleanStep::NothingLeft);
    EXPECT_EQ(cleaner.stuckFolders(), stuck);
}

TEST_F(SpaceCleanerTest, StopsInTheMiddleOfEmptyingAFolder) {
    for (int i = 0; i < 40; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2005/12/06/10.0.0.1-80-1-20051206_08%.2d00.idx", i);
        touch(name);
    }
    SpaceCleaner cleaner(*os::RecordingRoot::open(root_));
    int deleted = 0;
    cleaner.setObserver([&](const std::string&) {
        // Stop is raised from inside the observer after the third deletion. Getting Stopped with
        // exactly 3 deletions shows that the cleaner checks the signal between single files.
        if (++deleted == 3) stop_.request();
    });
    EXPECT_EQ(cleaner.deleteNext(stop_), CleanStep::Stopped);
    EXPECT_EQ(deleted, 3);
}

}  // namespace
}  // namespace vtl::spacemgr
