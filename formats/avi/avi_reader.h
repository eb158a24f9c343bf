#pragma once
// Reading recordings and event indexes back: for the repair, the tests and
// the viewer. Every length comes from a file on disk and may be anything, so
// nothing is read outside the bytes that are really there and no count is
// trusted beyond what the file can hold.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/unique_fd.h"

namespace vtl::avi {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Fills `out` from `offset`; false when the bytes are not all there.
    virtual bool readAt(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) const override;

  private:
    std::span<const uint8_t> bytes_;
};

class FileSource final : public ByteSource {
  public:
    // Null with `error` set when the file cannot be opened or is not a
    // regular file.
    static std::unique_ptr<FileSource> open(const std::filesystem::path& path, int& error);
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, std::span<uint8_t> out) const override;
    int fd() const { return fd_.get(); }

  private:
    FileSource(os::UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
    os::UniqueFd fd_;
    uint64_t size_;
};

struct ChunkRef {
    uint32_t id = 0;
    uint64_t dataOffset = 0;  // file offset of the chunk's data
    uint32_t size = 0;
    uint64_t headerOffset() const { return dataOffset - 8; }
    // Where the next chunk starts (after the pad byte of an odd size).
    uint64_t end() const { return dataOffset + size + (size & 1); }
};

// Visits the whole chunks (header, data and pad byte all present) laid end
// to end in [begin, end). Stops before the first chunk that does not fit, or
// after `visit` returns false. Returns the offset where walking stopped.
uint64_t walkChunks(const ByteSource& source, uint64_t begin, uint64_t end,
                    const std::function<bool(const ChunkRef&)>& visit);

// Reads the data of `chunk`, at most `limit` bytes of it.
std::vector<uint8_t> readChunk(const ByteSource& source, const ChunkRef& chunk,
                               size_t limit = SIZE_MAX);

struct AviStreamInfo {
    uint32_t type = 0;  // "vids" or "auds"
    uint32_t handler = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t length = 0;
    uint32_t sampleSize = 0;
    std::vector<uint8_t> format;  // the "strf" data
};

struct AviIndexEntry {
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct AviInfo {
    uint32_t riffSize = 0;
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t streamCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<AviStreamInfo> streams;
    std::optional<ChunkRef> movi;  // data: the "movi" tag, then the chunks
    std::optional<ChunkRef> idx1;
};

enum class AviState {
    Complete,    // a consistent RIFF file with its movi list
    Unfinished,  // our layout with the header area never written: repairable
    Unknown,     // neither: not ours to touch
};

struct AviCheck {
    AviState state = AviState::Unknown;
    std::string reason;  // why the file is not complete
    AviInfo info;        // filled for complete files
};

AviCheck inspectAvi(const ByteSource& source);

// The entries of an "idx1" chunk (as many as it holds whole).
std::vector<AviIndexEntry> readIndexEntries(const ByteSource& source, const ChunkRef& idx1);

struct EventRecord {
    uint32_t frame = 0;
    uint8_t flags = 0;
};

struct EventIndex {
    uint8_t version = 0;
    uint32_t frameCount = 0;
    std::vector<EventRecord> records;
    uint32_t trailingBytes = 0;  // bytes after the last whole record
};

// Null when the file is shorter than the header.
std::optional<EventIndex> readEventIndex(const ByteSource& source);

}  // namespace vtl::avi
