#pragma once
// File-safety helpers shared by every recorder and every deleter.
//
// A writer holds an open-file-description write lock on each recording or
// index file while it is open; a deleter probes for that lock and leaves a
// locked file alone. Finishing renames never replace an existing file. All
// deletion of recordings goes through RecordingRoot, which is confined to one
// folder and never follows a symbolic link.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::os {

// Takes the OFD write lock on the whole of `fd` (opened for writing) without
// waiting. Returns 0, or the errno (EAGAIN: someone else holds it). The lock
// goes away with the last descriptor of that open file.
int lockForWriting(int fd);

enum class LockProbe { Unlocked, Locked, Missing, Error };
// Is `path` write-locked by a writer? Never blocks and takes no lock.
LockProbe probeWriteLock(const std::filesystem::path& path);

// Renames `from` to `to` unless `to` exists. Returns 0 or the errno
// (EEXIST when the target exists).
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Chooses which names a deleter may touch inside the root.
using NameFilter = std::function<bool(std::string_view name, bool isFolder)>;

enum class DeleteOutcome {
    Deleted,
    Missing,  // nothing there
    Refused,  // outside the root, the root itself, a symlink, a bad or filtered-out name
    Locked,   // a writer holds the file
    Failed,   // the system refused (see errno in the result)
};

struct DeleteResult {
    DeleteOutcome outcome = DeleteOutcome::Failed;
    int error = 0;
};

struct TreeDeleteStats {
    uint64_t filesDeleted = 0;
    uint64_t foldersDeleted = 0;
    uint64_t bytesDeleted = 0;
    uint64_t skippedLocked = 0;
    uint64_t skippedRefused = 0;
    uint64_t failures = 0;
};

// One deleter confined to a folder. The root is resolved once, when opened;
// every later path is relative to it and walked component by component with
// O_NOFOLLOW, so a symlink anywhere on the way is refused rather than followed.
class RecordingRoot {
  public:
    static std::optional<RecordingRoot> open(const std::filesystem::path& root);
    RecordingRoot(RecordingRoot&& other) noexcept;
    RecordingRoot& operator=(RecordingRoot&& other) noexcept;
    RecordingRoot(const RecordingRoot&) = delete;
    RecordingRoot& operator=(const RecordingRoot&) = delete;
    ~RecordingRoot();

    const std::filesystem::path& path() const { return root_; }

    struct Entry {
        enum class Kind { File, Folder, Other };  // Other: symlinks, devices, sockets
        std::string name;
        Kind kind = Kind::Other;
        uint64_t sizeBytes = 0;
        uint64_t inode = 0;
        bool writeLocked = false;  // files only, when asked for
    };
    enum class ListDetail {
        Kinds,          // names and kinds only (sizes and inodes stay 0)
        Sizes,          // and sizes and inodes
        SizesAndLocks,  // and whether a writer holds each file
    };
    // The entries of the folder `relative` ("" is the root itself), without
    // "." and "..", in no particular order. Nothing when the folder cannot be
    // opened or a component is refused, as for deletion, or when `cancelled`
    // (asked every few hundred entries) says so.
    std::optional<std::vector<Entry>> list(std::string_view relative, const NameFilter& filter,
                                           ListDetail detail = ListDetail::Kinds,
                                           const std::function<bool()>& cancelled = {}) const;

    // Removes the folder `relative` when it is empty; never the root.
    DeleteResult removeEmptyFolder(std::string_view relative, const NameFilter& filter) const;

    // Deletes one file given relative to the root ("2026/12/15/ch01.avi").
    // Every component, folders included, must pass `filter`.
    DeleteResult removeFile(std::string_view relative, const NameFilter& filter) const;

    // Deletes the files under the folder `relative` that pass `filter`,
    // recursing into folders that pass it, and removes folders left empty
    // (the folder itself too when it ends up empty). Never the root itself.
    TreeDeleteStats removeTree(std::string_view relative, const NameFilter& filter) const;

  private:
    RecordingRoot(std::filesystem::path root, int fd) : root_(std::move(root)), fd_(fd) {}
    // Opens the folder holding the last component; sets `leaf`. -1 on refusal.
    int openParent(std::string_view relative, const NameFilter& filter, std::string& leaf,
                   DeleteResult& why) const;
    void removeChildren(int dirFd, const NameFilter& filter, TreeDeleteStats& stats,
                        int depth) const;

    std::filesystem::path root_;
    int fd_ = -1;
};

}  // namespace vtl::os
