/*
 * Rebuilds a recording's event index, either from the frame data its AVI chunks carry or, lacking
 * that, by scanning the file for JPEG pictures and reading event flags from a block after each
 * picture's end marker. rebuildIndex checks that neither file is write-locked, picks the source of
 * events, and writes the index through replaceEventIndex, reporting percentages capped at 99 until
 * that write succeeds. IndexRebuildJob runs rebuildIndex over a list on a worker thread, folds
 * each file's percentage into one job figure, and publishes a copied Status under its mutex after
 * each change.
 */
#include "viewer/core/index_rebuild.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"
#include "platform/os/file_safety.h"

namespace vtl::viewer {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kHeaderSearchBytes = 256;
constexpr size_t kScanBlock = 64 * 1024;
// A start marker needs the four size bytes before it and itself; the blocks
// overlap by this much so that no marker or size is cut.
constexpr size_t kScanOverlap = 8;
constexpr uint32_t kMaxPictureBytes = 307200;
constexpr uint32_t kEndSearchBytes = 200;
constexpr size_t kInfoBlockBytes = 32;
constexpr size_t kInfoEventByte = 28;
constexpr size_t kInfoEventValid = 9;
constexpr uint8_t kInfoMotion = 0x80;
constexpr uint8_t kInfoInput = 0x02;

// Reads a little-endian 32-bit value.
uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Looks only at the first 256 bytes, or fewer in a short file, for the "avih" tag; the end pointer
// is four past the literal's start, so its terminating zero is not searched for.
bool hasMainHeader(const avi::ByteSource& source) {
    uint8_t head[kHeaderSearchBytes];
    const size_t n = std::min<uint64_t>(source.size(), kHeaderSearchBytes);
    if (!source.readAt(0, std::span(head, n))) return false;
    return std::search(head, head + n, "avih", "avih" + 4) != head + n;
}

// The event flags of the picture starting at `marker`, or 0.
uint8_t pictureFlags(const avi::ByteSource& source, uint64_t marker) {
    // The picture size is the little-endian word in the four bytes before the start marker, so a
    // marker in the first four bytes has no size and gets no flags.
    if (marker < 4) return 0;
    uint8_t sizeBytes[4];
    if (!source.readAt(marker - 4, sizeBytes)) return 0;
    const uint32_t size = le32(sizeBytes);
    if (size > kMaxPictureBytes || size < 2) return 0;
    // Only the last 200 bytes of the picture are searched for the end marker: with size 1000 the
    // window runs from marker+800 to marker+1000, while a picture of 200 bytes or less is searched
    // whole. The window is clipped at the end of the file.
    const uint64_t windowStart = marker + (size > kEndSearchBytes ? size - kEndSearchBytes : 0);
    const uint64_t windowEnd = std::min<uint64_t>(marker + size, source.size());
    if (windowEnd <= windowStart + 1) return 0;
    std::vector<uint8_t> window(windowEnd - windowStart);
    if (!source.readAt(windowStart, window)) return 0;
    for (size_t i = 0; i + 1 < window.size(); ++i) {
        // The first FF D9 end marker in the window is taken; the 32 bytes after it form the info
        // block, whose two-byte field at offsets 9 and 10 must read 1 for the event byte to count.
        if (window[i] != 0xFF || window[i + 1] != 0xD9) continue;
        uint8_t info[kInfoBlockBytes];
        if (!source.readAt(windowStart + i + 2, info)) return 0;
        const uint8_t event = info[kInfoEventByte];
        const unsigned valid = info[kInfoEventValid] | info[kInfoEventValid + 1] << 8;
        if (valid != 1) return 0;
        return static_cast<uint8_t>(((event & kInfoInput) ? avi::kEventDigitalInput : 0) +
                                    ((event & kInfoMotion) ? avi::kEventMotion : 0));
    }
    return 0;
}

}  // namespace

// Every FF D8 start marker counts as one frame, numbered in file order, and only frames with
// non-zero flags get a record. A failed read or a false return from progress ends the scan with
// what was found so far.
avi::DerivedEvents scanJpegEvents(const avi::ByteSource& source,
                                  const std::function<bool(uint64_t offset)>& progress) {
    avi::DerivedEvents out;
    std::vector<uint8_t> block(kScanBlock);
    // Markers before this offset were counted in the previous block.
    uint64_t counted = 0;
    for (uint64_t at = 0; at < source.size();) {
        if (progress && !progress(at)) break;
        const size_t n = std::min<uint64_t>(block.size(), source.size() - at);
        if (!source.readAt(at, std::span(block.data(), n))) break;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (block[i] != 0xFF || block[i + 1] != 0xD8 || at + i < counted) continue;
            const uint8_t flags = pictureFlags(source, at + i);
            if (flags != 0) out.records.push_back({out.frames, flags});
            ++out.frames;
        }
        // With 65536-byte blocks, the first block sets counted to 65535 and the next starts at
        // 65528, so markers at 65528 to 65534 are skipped as already counted, while one at 65535,
        // whose second byte was cut off, is checked now.
        counted = at + n - 1;
        if (at + n >= source.size()) break;
        at += n - kScanOverlap;
    }
    return out;
}

RebuildResult rebuildIndex(const fs::path& recording, const RebuildProgress& progress) {
    RebuildResult result;
    const fs::path index = avi::indexPathFor(recording);
    // A recording or index still open for writing is left alone and reported as EBUSY.
    if (os::probeWriteLock(recording) == os::LockProbe::Locked ||
        os::probeWriteLock(index) == os::LockProbe::Locked) {
        result.error = EBUSY;
        return result;
    }
    int error = 0;
    auto source = avi::FileSource::open(recording, error);
    if (!source) {
        result.error = error;
        return result;
    }
    // At least 1, so the percentage never divides by zero.
    const uint64_t size = std::max<uint64_t>(source->size(), 1);
    int lastPercent = -1;
    // Calls progress only when the percentage changes; once it returns false, every later call
    // returns false as well, which stops either scan.
    auto reached = [&](uint64_t offset) {
        const int percent = static_cast<int>(std::min<uint64_t>(offset * 100 / size, 99));
        if (percent != lastPercent) {
            lastPercent = percent;
            if (progress && !progress(percent)) result.cancelled = true;
        }
        return !result.cancelled;
    };
    avi::DerivedEvents events;
    if (hasMainHeader(*source)) {
        const avi::UnfinishedScan scan = avi::scanUnfinished(*source, reached);
        // Frame data counts as present when any video chunk carries extra data.
        result.fromFrameData = std::any_of(scan.items.begin(), scan.items.end(), [](auto& item) {
            return item.chunk.id == avi::kChunkVideo && item.extra.has_value();
        });
        if (result.fromFrameData) {
            events = avi::deriveEvents(scan);
        } else if (!result.cancelled) {
            events = scanJpegEvents(*source, reached);
        }
    }
    // A file without a main header gets an empty index of our format, so it
    // is not looked at again on every listing.
    if (result.cancelled) return result;
    // The recording is closed before the index file is replaced.
    source.reset();
    result.error = avi::replaceEventIndex(index, events.frames, events.records);
    result.frames = events.frames;
    result.records = events.records.size();
    // 100 is reported only after the index was written without error.
    if (result.error == 0 && progress) progress(100);
    return result;
}

bool IndexRebuildJob::start(std::vector<fs::path> recordings, Notify notify) {
    {
        std::lock_guard lock(mutex_);
        status_ = Status{};
        status_.total = recordings.size();
        notify_ = std::move(notify);
    }
    return worker_.start("vtl-index", [this, list = std::move(recordings)](std::stop_token stop) {
        // The worker updates its own copy of the status; the shared copy changes only through
        // publish.
        Status status = this->status();
        for (const auto& recording : list) {
            if (stop.stop_requested()) break;
            const size_t done = status.done;
            auto result = rebuildIndex(recording, [&](int percent) {
                // Folds finished files and the current file's share into one figure: with 4 files,
                // 1 done and the current one at 50, it is (100 + 50) / 4 = 37.
                const int whole = static_cast<int>((done * 100 + percent) / status.total);
                if (whole != status.percent) {
                    status.percent = whole;
                    publish(status);
                }
                return !stop.stop_requested();
            });
            status.results.push_back(result);
            ++status.done;
        }
        // A file stopped partway still counts as done, so the percentage reaches 100 only when
        // every file in the list was attempted.
        if (status.done == status.total) status.percent = 100;
        status.finished = true;
        publish(status);
    });
}

IndexRebuildJob::Status IndexRebuildJob::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// The callback is copied under the lock and called after releasing it, so it can call status()
// without waiting on this lock.
void IndexRebuildJob::publish(const Status& status) {
    Notify notify;
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        notify = notify_;
    }
    if (notify) notify();
}

}  // namespace vtl::viewer
