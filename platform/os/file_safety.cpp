/*
 * Lists and deletes inside one recording root. Every path is reached by openat from a descriptor
 * opened once at open(), and symlinks below the root are never followed. openParent walks a
 * relative path one component at a time, asking the NameFilter about each folder, and returns the
 * parent descriptor and the leaf name. removeFile, removeEmptyFolder, list and removeTree build on
 * it, and removeTree recurses through removeChildren. Writers are respected through whole-file OFD
 * write locks: a file whose lock cannot be taken is reported or counted as locked and kept.
 */
#include "platform/os/file_safety.h"

#include "platform/os/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include <vector>

namespace vtl::os {
namespace fs = std::filesystem;
namespace {

// Deep enough for any recording tree; stops a hostile tree from exhausting
// descriptors or the stack.
constexpr int kMaxDepth = 16;
// How many entries a listing reads between two looks at its cancel check.
constexpr size_t kCancelCheckEvery = 256;

// A start and length of 0 cover the whole file however large it grows; the same description serves
// for both setting and querying the lock.
struct flock wholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;  // must be 0 for OFD locks
    return lock;
}

// Rejects anything that could leave the current folder or that names more than one component.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Probes the lock on an open file: a write lock we could not get means a
// writer holds it.
LockProbe probeFd(int fd) {
    // F_OFD_GETLK leaves l_type as F_UNLCK when no other open file description holds a conflicting
    // lock, and otherwise describes the lock it found.
    struct flock lock = wholeFileWriteLock();
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return LockProbe::Error;
    return lock.l_type == F_UNLCK ? LockProbe::Unlocked : LockProbe::Locked;
}

}  // namespace

// Does not wait: returns 0 or the errno, EAGAIN or EACCES when another description holds the lock.
// The lock lasts as long as this open file description.
int lockForWriting(int fd) {
    struct flock lock = wholeFileWriteLock();
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

LockProbe probeWriteLock(const fs::path& path) {
    // O_NOFOLLOW makes a symlink fail rather than probing its target, and O_NONBLOCK keeps the
    // open from waiting on a FIFO.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return errno == ENOENT ? LockProbe::Missing : LockProbe::Error;
    return probeFd(fd.get());
}

// Fails with EEXIST instead of overwriting when `to` exists; returns 0 or the errno.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                            : errno;
}

std::optional<RecordingRoot> RecordingRoot::open(const fs::path& root) {
    std::error_code ec;
    // The root is resolved once. Later work goes through fd_, so renaming or replacing the root
    // path afterwards does not change where it acts.
    fs::path resolved = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return RecordingRoot(std::move(resolved), fd);
}

// The source is left with -1, so only one object ever closes the descriptor.
RecordingRoot::RecordingRoot(RecordingRoot&& other) noexcept
    : root_(std::move(other.root_)), fd_(other.fd_) {
    other.fd_ = -1;
}

RecordingRoot& RecordingRoot::operator=(RecordingRoot&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        root_ = std::move(other.root_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RecordingRoot::~RecordingRoot() {
    if (fd_ >= 0) ::close(fd_);
}

// Example: "2005/12/06/cam1.dat" opens 2005, 12 and 06 in turn, asking the filter about each as a
// folder, and returns the descriptor of 06 with leaf "cam1.dat". The caller owns the returned
// descriptor and must check the leaf itself. On -1, `why` is Missing only when a folder on the way
// is absent, and Refused otherwise.
int RecordingRoot::openParent(std::string_view relative, const NameFilter& filter,
                              std::string& leaf, DeleteResult& why) const {
    why = {DeleteOutcome::Refused, 0};
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        std::string_view part = relative.substr(start, slash - start);
        if (!isPlainName(part)) return -1;  // "", ".", ".." or an absolute path
        parts.push_back(part);
        start = slash + 1;
    }
    if (parts.empty()) return -1;

    // The walk starts from a duplicate, so replacing and closing the current level never closes
    // fd_.
    UniqueFd dir(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string name(parts[i]);
        if (filter && !filter(name, true)) return -1;
        int next =
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // ELOOP/ENOTDIR: a symlink or a file on the way.
            if (errno == ENOENT) why = {DeleteOutcome::Missing, ENOENT};
            return -1;
        }
        dir.reset(next);
    }
    leaf = std::string(parts.back());
    return dir.release();
}

DeleteResult RecordingRoot::removeFile(std::string_view relative, const NameFilter& filter) const {
    DeleteResult why;
    std::string leaf;
    UniqueFd dir(openParent(relative, filter, leaf, why));
    if (dir.get() < 0) return why;
    if (filter && !filter(leaf, false)) return {DeleteOutcome::Refused, 0};

    struct stat st {};
    if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? DeleteResult{DeleteOutcome::Missing, ENOENT}
                               : DeleteResult{DeleteOutcome::Failed, errno};
    }
    // Only regular files are removed; a symlink, folder or device under the name is refused
    // untouched.
    if (!S_ISREG(st.st_mode)) return {DeleteOutcome::Refused, 0};

    // Take the writers' lock ourselves while unlinking, so a writer that holds
    // it keeps its file and one that comes later finds the name gone.
    UniqueFd file(::openat(dir.get(), leaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // The lock stays held through `file` until it closes after unlinkat.
    if (file.get() >= 0) {
        if (int err = lockForWriting(file.get()); err != 0) {
            return err == EAGAIN || err == EACCES ? DeleteResult{DeleteOutcome::Locked, err}
                                                  : DeleteResult{DeleteOutcome::Failed, err};
        }
    } else {
        // Read-only files can still be probed.
        UniqueFd readOnly(
            ::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (readOnly.get() < 0) return {DeleteOutcome::Failed, errno};
        // Any probe result other than Unlocked, including an error, is reported as Locked.
        if (probeFd(readOnly.get()) != LockProbe::Unlocked) return {DeleteOutcome::Locked, EAGAIN};
    }
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0) return {DeleteOutcome::Failed, errno};
    return {DeleteOutcome::Deleted, 0};
}

// Gives nothing when the folder cannot be reached, fails the filter, or the cancel check fires.
// Entries come in readdir order, without "." and "..".
std::optional<std::vector<RecordingRoot::Entry>> RecordingRoot::list(
    std::string_view relative, const NameFilter& filter, ListDetail detail,
    const std::function<bool()>& cancelled) const {
    UniqueFd folder;
    if (relative.empty()) {
        // A fresh open: a duplicate would share (and move) the root's offset.
        folder.reset(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        DeleteResult why;
        std::string leaf;
        UniqueFd parent(openParent(relative, filter, leaf, why));
        if (parent.get() < 0 || (filter && !filter(leaf, true))) return std::nullopt;
        folder.reset(
            ::openat(parent.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (folder.get() < 0) return std::nullopt;
    DIR* dir = ::fdopendir(folder.get());
    if (!dir) return std::nullopt;
    // Once fdopendir succeeds, closedir closes the descriptor, so UniqueFd gives it up; if
    // fdopendir fails, UniqueFd still closes it.
    const int fd = folder.release();
    std::vector<Entry> entries;
    while (dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        // The check runs when the count reaches 255, 511 and so on, so a shorter listing never
        // calls it.
        if (cancelled && entries.size() % kCancelCheckEvery == kCancelCheckEvery - 1 &&
            cancelled()) {
            ::closedir(dir);
            return std::nullopt;
        }
        Entry entry;
        entry.name = std::string(name);
        unsigned char type = item->d_type;
        struct stat st {};
        // With Kinds, d_type is used when the file system supplies it, and inode and size stay
        // unset. Other details, or DT_UNKNOWN, need an fstatat; if that fails, the entry's kind is
        // Other.
        if (detail != ListDetail::Kinds || type == DT_UNKNOWN) {
            type = DT_UNKNOWN;
            if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
                entry.inode = st.st_ino;
                entry.sizeBytes = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
            }
        }
        entry.kind = type == DT_DIR   ? Entry::Kind::Folder
                     : type == DT_REG ? Entry::Kind::File
                                      : Entry::Kind::Other;
        if (entry.kind == Entry::Kind::File && detail == ListDetail::SizesAndLocks) {
            UniqueFd file(
                ::openat(fd, item->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            // A file that cannot be opened, or whose probe fails, is also marked write-locked.
            entry.writeLocked = file.get() < 0 || probeFd(file.get()) != LockProbe::Unlocked;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

DeleteResult RecordingRoot::removeEmptyFolder(std::string_view relative,
                                              const NameFilter& filter) const {
    DeleteResult why;
    std::string leaf;
    UniqueFd parent(openParent(relative, filter, leaf, why));
    if (parent.get() < 0) return why;
    if (filter && !filter(leaf, true)) return {DeleteOutcome::Refused, 0};
    struct stat st {};
    if (::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? DeleteResult{DeleteOutcome::Missing, ENOENT}
                               : DeleteResult{DeleteOutcome::Failed, errno};
    if (!S_ISDIR(st.st_mode)) return {DeleteOutcome::Refused, 0};
    // AT_REMOVEDIR fails on a folder that still has entries, so this never removes any contents.
    if (::unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) != 0)
        return {DeleteOutcome::Failed, errno};
    return {DeleteOutcome::Deleted, 0};
}

// Returns only counts: a missing path gives all zeros, while a refused path or filter adds one to
// skippedRefused.
TreeDeleteStats RecordingRoot::removeTree(std::string_view relative,
                                          const NameFilter& filter) const {
    TreeDeleteStats stats;
    DeleteResult why;
    std::string leaf;
    UniqueFd parent(openParent(relative, filter, leaf, why));
    if (parent.get() < 0) {
        if (why.outcome == DeleteOutcome::Refused) ++stats.skippedRefused;
        return stats;
    }
    if (filter && !filter(leaf, true)) {
        ++stats.skippedRefused;
        return stats;
    }
    UniqueFd dir(
        ::openat(parent.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        if (errno != ENOENT) ++stats.skippedRefused;
        return stats;
    }
    // The folder is removed only when everything inside went; otherwise the rmdir fails and
    // nothing is counted.
    removeChildren(dir.release(), filter, stats, 1);
    if (::unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) == 0) ++stats.foldersDeleted;
    return stats;
}

// Takes ownership of dirFd.
void RecordingRoot::removeChildren(int dirFd, const NameFilter& filter, TreeDeleteStats& stats,
                                   int depth) const {
    // The descriptor is closed here when fdopendir fails, keeping the promise to take ownership of
    // it.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        ++stats.failures;
        return;
    }
    // All names are read before any deletion, so unlinking does not disturb the readdir stream.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        // An entry that vanished, or cannot be stat'ed, is skipped without being counted.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Subfolders at depth 16 or deeper are left in place and counted as refused; this
            // bounds the recursion and the number of open descriptors.
            if (depth >= kMaxDepth || (filter && !filter(name, true))) {
                ++stats.skippedRefused;
                continue;
            }
            int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ++stats.failures;
                continue;
            }
            removeChildren(child, filter, stats, depth + 1);
            if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) ++stats.foldersDeleted;
            continue;
        }
        if (!S_ISREG(st.st_mode) || (filter && !filter(name, false))) {
            ++stats.skippedRefused;
            continue;
        }
        UniqueFd file(::openat(fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (file.get() < 0) {
            ++stats.failures;
            continue;
        }
        // A file that another description has locked for writing is kept and counted; our own lock
        // holds until `file` closes after the unlink.
        if (lockForWriting(file.get()) != 0) {
            ++stats.skippedLocked;
            continue;
        }
        if (::unlinkat(fd, name.c_str(), 0) == 0) {
            ++stats.filesDeleted;
            // The size comes from the fstatat before the open, so it is the file's size at that
            // moment.
            stats.bytesDeleted += static_cast<uint64_t>(st.st_size);
        } else {
            ++stats.failures;
        }
    }
    ::closedir(dir);
}

}  // namespace vtl::os
