#pragma once
// The event index written beside a recording (".idx"): a 33-byte header with
// the number of video frames in the recording, then one 17-byte record per
// video frame during which motion or the digital input was active.
//
// One thread owns a writer; it takes no locks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "formats/avi/file_sink.h"

namespace vtl::avi {

inline constexpr uint8_t kIndexVersion = 2;
inline constexpr uint32_t kIndexHeaderSize = 33;
inline constexpr uint32_t kIndexRecordSize = 17;

inline constexpr uint8_t kEventDigitalInput = 1;
inline constexpr uint8_t kEventMotion = 16;

// Index flags of a streamer frame from its event byte: bit 0x08 is the
// digital input, bits 0xE0 are motion. Other sources map their own bits.
constexpr uint8_t eventFlags(uint8_t eventByte) {
    return static_cast<uint8_t>(((eventByte & 0x08) ? kEventDigitalInput : 0) +
                                ((eventByte & 0xE0) ? kEventMotion : 0));
}

// The index beside `recording`: its last component with the extension (from
// the last dot on) replaced by ".idx", or ".idx" appended when it has none.
std::filesystem::path indexPathFor(const std::filesystem::path& recording);

// The bytes of an index file header and record.
std::array<uint8_t, kIndexHeaderSize> indexHeader(uint32_t frameCount);
std::array<uint8_t, kIndexRecordSize> indexRecord(uint32_t frameNumber, uint8_t flags);

class IndexWriter {
  public:
    struct Opened {
        std::unique_ptr<IndexWriter> writer;
        int error = 0;
    };

    // Creates `path`, replacing an old file unless another writer holds it,
    // and holds the write lock on it until close().
    static Opened open(const std::filesystem::path& path);
    static Opened open(std::unique_ptr<FileSink> sink);

    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // Counts one video frame and records it when it has index flags
    // (kEventDigitalInput, kEventMotion). The frame is counted even when its
    // record could not be written, so the count stays equal to the
    // recording's frames.
    int addFrame(uint8_t flags);
    // Writes the final frame count, flushes and closes.
    int close();

    uint32_t frameCount() const { return frameCount_; }
    uint32_t records() const { return records_; }

  private:
    explicit IndexWriter(std::unique_ptr<FileSink> sink) : sink_(std::move(sink)) {}

    std::unique_ptr<FileSink> sink_;
    uint32_t frameCount_ = 0;
    uint32_t records_ = 0;
};

}  // namespace vtl::avi
