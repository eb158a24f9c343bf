/*
 * Writes a file through a POSIX descriptor opened with mode 0644 and locked for writing before
 * use. Every write goes through writeFullyAt, which repeats pwritev at explicit offsets until all
 * parts are written, so no shared file position is involved. Each method returns 0 or an errno,
 * and EBADF once the descriptor is closed.
 */
#include "formats/avi/file_sink.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/os/file_safety.h"

namespace vtl::avi {

int writeFullyAt(int fd, uint64_t offset, std::span<const iovec> parts) {
    std::vector<iovec> pending(parts.begin(), parts.end());
    size_t first = 0;
    while (first < pending.size()) {
        // At most IOV_MAX parts go into one call; the remainder is sent in later passes.
        const int count = static_cast<int>(std::min<size_t>(pending.size() - first, IOV_MAX));
        ssize_t written = ::pwritev(fd, pending.data() + first, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write of zero bytes would loop forever, so it is reported as EIO.
        if (written == 0) return EIO;
        offset += static_cast<uint64_t>(written);
        auto left = static_cast<size_t>(written);
        // A short write skips the parts written whole and trims the split one: with parts of 8 and
        // 100 bytes and 50 written, the second part starts 42 bytes in with 58 left.
        while (first < pending.size() && left >= pending[first].iov_len) {
            left -= pending[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pending[first].iov_base = static_cast<uint8_t*>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    return 0;
}

std::unique_ptr<FdFileSink> FdFileSink::create(const std::filesystem::path& path, CreateMode mode,
                                               int& error) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == CreateMode::Exclusive) flags |= O_EXCL;
    os::UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd) {
        error = errno;
        return nullptr;
    }
    // Lock before emptying, so a file another writer still holds is left
    // untouched.
    error = os::lockForWriting(fd.get());
    // Only Replace empties the file, and only once the lock is held.
    if (error == 0 && mode == CreateMode::Replace && ::ftruncate(fd.get(), 0) != 0) error = errno;
    if (error != 0) {
        // Under Exclusive the file was created by this call, so it is removed; a file opened with
        // Replace is left as it was.
        if (mode == CreateMode::Exclusive) ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<FdFileSink>(new FdFileSink(path, std::move(fd)));
}

FdFileSink::~FdFileSink() {
    close();
}

int FdFileSink::writeAt(uint64_t offset, std::span<const iovec> parts) {
    if (!fd_) return EBADF;
    return writeFullyAt(fd_.get(), offset, parts);
}

int FdFileSink::truncate(uint64_t length) {
    if (!fd_) return EBADF;
    return ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int FdFileSink::sync() {
    if (!fd_) return EBADF;
    return ::fsync(fd_.get()) == 0 ? 0 : errno;
}

int FdFileSink::close() {
    if (!fd_) return 0;
    // The descriptor is gone whatever close says; its error still matters
    // (a write-back that failed on a network share).
    return ::close(fd_.release()) == 0 ? 0 : errno;
}

void FdFileSink::discard() {
    if (!fd_) return;
    // Removed while still locked, so no deleter can see a half-made file.
    ::unlink(path_.c_str());
    close();
}

}  // namespace vtl::avi
