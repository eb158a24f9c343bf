/*
 * Tests RecordingRoot, which opens a folder and then deletes, lists or removes folders only by
 * relative paths that stay inside it. It also tests the write-lock probe and a rename that never
 * replaces. Each case gets a temporary base holding the root "save", with a dated subtree, and a
 * sibling "outside" folder that symlinks can point to, so any escape would show as a changed
 * outside folder. Every RecordingRoot operation takes a name filter, and anyName lets every name
 * through.
 */
#include "platform/os/file_safety.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace vtl::os {
namespace {
namespace fs = std::filesystem;

// A root folder with an outside folder beside it, so escapes can be tried.
class SafeDeleteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vtl-safety-XXXXXX";
        base_ = ::mkdtemp(pattern);
        root_ = base_ / "save";
        outside_ = base_ / "outside";
        fs::create_directories(root_ / "2026" / "12" / "15");
        fs::create_directories(outside_);
    }
    void TearDown() override { fs::remove_all(base_); }

    static void touch(const fs::path& path, std::string_view text = "data") {
        std::ofstream(path) << text;
    }
    static bool anyName(std::string_view, bool) { return true; }

    fs::path base_, root_, outside_;
};

// Removing the same path again reports Missing rather than Failed.
TEST_F(SafeDeleteTest, DeletesPlainFilesInsideTheRoot) {
    touch(root_ / "2026/12/15/ch01.avi");
    auto root = RecordingRoot::open(root_);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->removeFile("2026/12/15/ch01.avi", anyName).outcome, DeleteOutcome::Deleted);
    EXPECT_FALSE(fs::exists(root_ / "2026/12/15/ch01.avi"));
    EXPECT_EQ(root->removeFile("2026/12/15/ch01.avi", anyName).outcome, DeleteOutcome::Missing);
}

TEST_F(SafeDeleteTest, RefusesEscapesSymlinksAndTheRoot) {
    touch(outside_ / "victim.avi");
    fs::create_symlink(outside_, root_ / "2026/link");                // folder leading out
    fs::create_symlink(outside_ / "victim.avi", root_ / "file.avi");  // file symlink
    auto root = RecordingRoot::open(root_);
    ASSERT_TRUE(root);
    // Each is refused: leaving by "..", an absolute path, passing through a symlinked folder, a
    // file that is itself a symlink, the root as "" or ".", and empty or "." components.
    const char* refused[] = {"../outside/victim.avi",
                             "/tmp/x",
                             "2026/link/victim.avi",
                             "file.avi",
                             "",
                             ".",
                             "2026//12",
                             "2026/./12"};
    for (const char* path : refused) {
        DeleteOutcome outcome = root->removeFile(path, anyName).outcome;
        EXPECT_TRUE(outcome == DeleteOutcome::Refused) << path;
    }
    EXPECT_TRUE(fs::exists(outside_ / "victim.avi"));
    // The file symlink is not removed either.
    EXPECT_TRUE(fs::is_symlink(root_ / "file.avi"));

    // The tree walk neither follows 2026/link into outside nor deletes it, and counts it as
    // refused.
    TreeDeleteStats stats = root->removeTree("2026", anyName);
    EXPECT_TRUE(fs::exists(outside_ / "victim.avi"));
    EXPECT_GE(stats.skippedRefused, 1u);  // the symlink was neither followed nor removed
    // A tree above the root deletes nothing, and the root itself survives.
    EXPECT_EQ(root->removeTree("..", anyName).filesDeleted, 0u);
    EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(SafeDeleteTest, NameFilterLimitsWhatIsTouched) {
    touch(root_ / "2026/12/15/ch01.avi");
    touch(root_ / "2026/12/15/notes.txt");
    auto root = RecordingRoot::open(root_);
    ASSERT_TRUE(root);
    // Folder names always pass; of the files only .avi and .idx ones do, so notes.txt stays and
    // removing it directly is Refused.
    auto recordings = [](std::string_view name, bool isFolder) {
        return isFolder || name.ends_with(".avi") || name.ends_with(".idx");
    };
    TreeDeleteStats stats = root->removeTree("2026", recordings);
    EXPECT_EQ(stats.filesDeleted, 1u);
    EXPECT_TRUE(fs::exists(root_ / "2026/12/15/notes.txt"));
    EXPECT_EQ(root->removeFile("2026/12/15/notes.txt", recordings).outcome, DeleteOutcome::Refused);
}

TEST_F(SafeDeleteTest, FilesUnderAWriteLockAreSkipped) {
    fs::path file = root_ / "2026/12/15/ch02.avi";
    touch(file);
    touch(root_ / "2026/12/15/ch03.avi");
    int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // lockForWriting returns 0 on success, after which a probe of the path sees Locked.
    ASSERT_EQ(lockForWriting(fd), 0);
    EXPECT_EQ(probeWriteLock(file), LockProbe::Locked);

    // The lock belongs to the open file, so another process sees it as well.
    pid_t child = ::fork();
    // The child's exit code carries its answer: 0 when it also sees Locked.
    if (child == 0) _exit(probeWriteLock(file) == LockProbe::Locked ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    auto root = RecordingRoot::open(root_);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->removeFile("2026/12/15/ch02.avi", anyName).outcome, DeleteOutcome::Locked);
    // The walk deletes the unlocked ch03 and skips ch02, counting it once.
    TreeDeleteStats stats = root->removeTree("2026", anyName);
    EXPECT_EQ(stats.skippedLocked, 1u);
    EXPECT_EQ(stats.filesDeleted, 1u);
    EXPECT_TRUE(fs::exists(file));

    ::close(fd);
    // Closing the descriptor drops the lock; after deletion the probe reports Missing.
    EXPECT_EQ(probeWriteLock(file), LockProbe::Unlocked);
    EXPECT_EQ(root->removeFile("2026/12/15/ch02.avi", anyName).outcome, DeleteOutcome::Deleted);
    EXPECT_EQ(probeWriteLock(file), LockProbe::Missing);
}

TEST_F(SafeDeleteTest, ListsWithoutFollowingAndRemovesOnlyEmptyFolders) {
    touch(root_ / "2026/12/15/ch01.avi", "12345");
    touch(root_ / "2026/12/15/ch02.tmp");
    fs::create_symlink(outside_, root_ / "2026/12/15/out");
    fs::create_symlink(outside_, root_ / "2026/12/link");
    const int fd = ::open((root_ / "2026/12/15/ch02.tmp").c_str(), O_RDWR);
    ASSERT_EQ(lockForWriting(fd), 0);
    auto root = RecordingRoot::open(root_);
    ASSERT_TRUE(root);

    // SizesAndLocks fills sizeBytes and writeLocked: ch01 holds "12345", so 5 bytes, and ch02.tmp
    // is locked through fd.
    auto entries = root->list("2026/12/15", anyName, RecordingRoot::ListDetail::SizesAndLocks);
    ASSERT_TRUE(entries);
    std::map<std::string, RecordingRoot::Entry> byName;
    for (auto& entry : *entries)
        byName[entry.name] = entry;
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName["ch01.avi"].kind, RecordingRoot::Entry::Kind::File);
    EXPECT_EQ(byName["ch01.avi"].sizeBytes, 5u);
    EXPECT_FALSE(byName["ch01.avi"].writeLocked);
    EXPECT_TRUE(byName["ch02.tmp"].writeLocked);
    // The symlink is listed as Other, not followed to the folder it points at.
    EXPECT_EQ(byName["out"].kind, RecordingRoot::Entry::Kind::Other);
    // The root holds only 2026; an identical second call still returns it, so each listing starts
    // afresh.
    EXPECT_EQ(root->list("", anyName)->size(), 1u);
    EXPECT_EQ(root->list("", anyName)->size(), 1u);  // listed again, from the start
    auto kinds = root->list("2026/12", anyName);
    ASSERT_TRUE(kinds);
    ASSERT_EQ(kinds->size(), 2u);
    for (auto& entry : *kinds)
        EXPECT_EQ(entry.kind, entry.name == "15" ? RecordingRoot::Entry::Kind::Folder
                                                 : RecordingRoot::Entry::Kind::Other);
    // Listing through a symlinked folder or above the root returns nothing.
    EXPECT_FALSE(root->list("2026/12/link", anyName));
    EXPECT_FALSE(root->list("..", anyName));

    // A non-empty folder gives Failed, not Refused: the path is acceptable but the removal is not.
    EXPECT_EQ(root->removeEmptyFolder("2026/12/15", anyName).outcome, DeleteOutcome::Failed);
    EXPECT_EQ(root->removeEmptyFolder("2026/12/link", anyName).outcome, DeleteOutcome::Refused);
    EXPECT_EQ(root->removeEmptyFolder("", anyName).outcome, DeleteOutcome::Refused);
    EXPECT_EQ(root->removeEmptyFolder("..", anyName).outcome, DeleteOutcome::Refused);
    fs::create_directories(root_ / "2026/11");
    EXPECT_EQ(root->removeEmptyFolder("2026/11", anyName).outcome, DeleteOutcome::Deleted);
    // Deleted once, then Missing.
    EXPECT_EQ(root->removeEmptyFolder("2026/11", anyName).outcome, DeleteOutcome::Missing);
    EXPECT_TRUE(fs::is_directory(outside_));
    ::close(fd);
}

TEST_F(SafeDeleteTest, RenameNeverReplaces) {
    touch(root_ / "a.tmp", "new");
    touch(root_ / "a.avi", "old");
    // With the target present the rename fails with EEXIST and the old contents stay.
    EXPECT_EQ(renameNoReplace(root_ / "a.tmp", root_ / "a.avi"), EEXIST);
    std::ifstream in(root_ / "a.avi");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    EXPECT_EQ(renameNoReplace(root_ / "a.tmp", root_ / "b.avi"), 0);
    EXPECT_TRUE(fs::exists(root_ / "b.avi"));
}

}  // namespace
}  // namespace vtl::os
