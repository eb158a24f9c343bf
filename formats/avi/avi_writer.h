#pragma once
// Writes one recording: the compressed frames as received, each followed by
// its 13 bytes of frame data, then "idx1", then the header area that was
// reserved at the start. Until finish() the header area is zero, which is how
// an unfinished recording is recognised (and repaired, see avi_repair.h).
//
// Every write either lands whole or leaves the file as it was before it, so
// after any error — a full disk, a lost share — finish() still produces a
// complete file holding every frame written before the error. A video frame
// is in the file (the kernel's hands) when writeVideo returns. Audio blocks
// ride along with the next video frame, saving a system call per block; if
// that write fails they are dropped with it (audioChunks() says what stays).
//
// One thread owns a writer; it takes no locks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/avi/avi_header.h"
#include "formats/avi/file_sink.h"
#include "formats/avi/stream_description.h"

namespace vtl::avi {

class AviWriter {
  public:
    struct Opened {
        std::unique_ptr<AviWriter> writer;
        int error = 0;  // errno when `writer` is null
    };

    // Creates `path` (never replacing an existing file) and holds the write
    // lock on it until close().
    static Opened open(const std::filesystem::path& path, const StreamDescription& video,
                       const std::optional<StreamDescription>& audio);
    static Opened open(std::unique_ptr<FileSink> sink, const StreamDescription& video,
                       const std::optional<StreamDescription>& audio);

    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // "00dc" then "02ex". Returns 0 or the errno; on error nothing was added.
    int writeVideo(std::span<const uint8_t> data, FrameType type, const FrameExtra& extra);
    // "01wb" then "02ex" (whose event byte is always 0).
    int writeAudio(std::span<const uint8_t> data, const FrameExtra& extra);
    // Hands held audio blocks to the file now. Returns 0 or the errno (the
    // blocks are then dropped).
    int flush();

    // The frame rate the header gives, for writers that learn it only while
    // recording; before finish().
    void setVideoFrameRate(uint8_t framesPerSecond) { video_.frameRate = framesPerSecond; }

    // Writes "idx1" and the header area and flushes the file to disk. When
    // "idx1" cannot be written the file is finished without it (still
    // complete) and the error is returned.
    int finish();
    // Releases the file (and its lock). A writer closed without finish()
    // leaves the header area zero.
    int close();

    uint32_t videoChunks() const { return videoChunks_; }
    uint32_t audioChunks() const { return audioChunks_; }
    uint32_t audioBytes() const { return audioBytes_; }
    uint32_t moviSize() const { return moviSize_; }
    uint32_t indexEntries() const { return entryCount_; }
    bool finished() const { return finished_; }

  private:
    static constexpr uint32_t kEntriesPerBlock = 1000;
    using EntryBlock = std::array<uint8_t, kEntriesPerBlock * kIndexEntrySize>;

    AviWriter(std::unique_ptr<FileSink> sink, const StreamDescription& video,
              const std::optional<StreamDescription>& audio);
    static constexpr size_t kHeldAudioBytes = 16 * 1024;

    int writePair(uint32_t id, uint32_t flags, std::span<const uint8_t> data,
                  const FrameExtra& extra);
    int writeParts(std::span<const iovec> parts);
    void appendEntry(uint32_t id, uint32_t flags, uint32_t offset, uint32_t size);
    // Forgets the chunks past what is in the file, after a failed write.
    void dropUnwritten();
    int writeIndex(uint64_t at);

    std::unique_ptr<FileSink> sink_;
    StreamDescription video_;
    std::optional<StreamDescription> audio_;
    // The idx1 entries, already in file form, in blocks of 1000 so the array
    // grows without copying what it holds.
    std::vector<std::unique_ptr<EntryBlock>> entries_;
    uint32_t entryCount_ = 0;
    uint32_t moviSize_ = kEmptyMoviSize;
    uint32_t writtenMoviSize_ = kEmptyMoviSize;  // what of the movi list is in the file
    std::vector<uint8_t> heldAudio_;             // whole "01wb"+"02ex" pairs not yet written
    uint32_t videoChunks_ = 0;
    uint32_t audioChunks_ = 0;
    uint32_t audioBytes_ = 0;
    bool finished_ = false;
};

}  // namespace vtl::avi
