#pragma once
// Where the writers put their bytes. The real sink is a file created for one
// recording and write-locked while it is open; tests put a sink in front of it
// that fails on cue, to show what a full disk or a lost share does.

#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/os/unique_fd.h"

namespace vtl::avi {

class FileSink {
  public:
    virtual ~FileSink() = default;
    // Writes all of `parts` starting at `offset`. Returns 0 or the errno; on
    // failure any part of the bytes may have reached the file.
    virtual int writeAt(uint64_t offset, std::span<const iovec> parts) = 0;
    virtual int truncate(uint64_t length) = 0;
    virtual int sync() = 0;
    // Closes the file. Returns 0 or the errno of the last write-back.
    virtual int close() = 0;
    // Closes and removes a file this sink created, when nothing worth keeping
    // made it in.
    virtual void discard() = 0;
};

enum class CreateMode {
    Exclusive,  // fail with EEXIST when the file is there
    Replace,    // empty an existing file (unless another writer holds it)
};

class FdFileSink final : public FileSink {
  public:
    // Creates `path` and takes the write lock on it. Null with `error` set.
    static std::unique_ptr<FdFileSink> create(const std::filesystem::path& path, CreateMode mode,
                                              int& error);
    ~FdFileSink() override;

    int writeAt(uint64_t offset, std::span<const iovec> parts) override;
    int truncate(uint64_t length) override;
    int sync() override;
    int close() override;
    void discard() override;

  private:
    FdFileSink(std::filesystem::path path, os::UniqueFd fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    os::UniqueFd fd_;
};

// Writes all of `parts` at `offset` through pwritev, resuming after short
// writes. Returns 0 or the errno.
int writeFullyAt(int fd, uint64_t offset, std::span<const iovec> parts);

}  // namespace vtl::avi
