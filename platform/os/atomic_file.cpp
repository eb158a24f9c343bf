/*
 * Replaces a file by writing "<target>.tmp": the data is written in full despite short writes,
 * flushed and closed, then renamed over the target, with optional retries through a replaceable
 * rename step. The temporary file is removed on any failure, and after a rename the parent folder
 * is synced. Every step reports 0 or an errno.
 */
#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace vtl::os {
namespace fs = std::filesystem;
namespace {

// Short writes resume where they stopped and EINTR retries; returns 0 or the errno of the failing
// write.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

int systemRename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The rename is only durable once the folder entry itself is on disk.
int syncFolder(const fs::path& folder) {
    // A bare file name has an empty parent path, which here means the current folder.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

}  // namespace

int replaceFileContents(const fs::path& target, std::string_view contents,
                        const ReplaceOptions& options) {
    fs::path temp = target;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int err = writeAll(fd, contents);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // A close error is kept only when no earlier step failed, so the first failure's errno is the
    // one returned.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) {
        const auto& rename = options.rename ? options.rename : systemRename;
        err = rename(temp, target);
        // renameRetries 2 allows up to three rename attempts, with retryDelay slept before each
        // retry.
        for (int attempt = 0; err != 0 && attempt < options.renameRetries; ++attempt) {
            std::this_thread::sleep_for(options.retryDelay);
            err = rename(temp, target);
        }
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    // The target is already replaced at this point; an error from the folder sync is still
    // returned.
    return syncFolder(target.parent_path());
}

}  // namespace vtl::os
