/*
 * Rebuilds a recording whose header area was never written, then brings its event index in line
 * with it. repairRecording drives the path: it refuses locked, complete or unknown files, scans
 * the chunks after the header area, infers the video and audio descriptions from the frame data,
 * builds the header area and an "idx1", and checks by size and inode that the file did not change
 * meanwhile. The recording and the event index are both written to a ".repair" file beside the
 * target and renamed over it through createBeside and replaceWith. describeVideo fills one
 * key-frame flag per video chunk in scan order, and buildIdx1 consumes them in that order.
 */
#include "formats/avi/avi_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "formats/avi/avi_header.h"
#include "formats/avi/codec_probe.h"
#include "formats/avi/file_sink.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"
#include "platform/media/fourcc.h"
#include "platform/os/file_safety.h"

namespace vtl::avi {
namespace fs = std::filesystem;
namespace {

// How much of the recording is read to recognise its streams.
constexpr size_t kProbeChunks = 64;
// The codec probe reads this much of each video chunk. The key-frame test reads kKeyPrefixBytes,
// the size probe takes up to kSizeProbeFrames frames of at most kMaxProbeFrameBytes each, and
// kAudioSampleBlocks audio blocks are sampled.
constexpr size_t kProbePrefixBytes = 4096;
constexpr size_t kKeyPrefixBytes = 1024;
constexpr size_t kMaxProbeFrameBytes = 4 << 20;
constexpr size_t kSizeProbeFrames = 12;
constexpr size_t kAudioSampleBlocks = 32;
constexpr size_t kCopyBlockBytes = 1 << 20;

RepairReport outcome(RepairOutcome kind, std::string message, int error = 0) {
    RepairReport report;
    report.outcome = kind;
    report.message = std::move(message);
    report.error = error;
    return report;
}

RepairReport failure(const std::string& what, int error) {
    return outcome(RepairOutcome::Failed, what + ": " + std::strerror(error), error);
}

// Uses only the first and last stamps and needs at least two, with the last one later; 1,000,000
// and 3,500,000 microseconds give 2.5 seconds.
std::optional<double> spanSeconds(const std::vector<uint64_t>& timesUs) {
    if (timesUs.size() < 2 || timesUs.back() <= timesUs.front()) return std::nullopt;
    return double(timesUs.back() - timesUs.front()) / 1e6;
}

std::optional<StreamDescription> describeVideo(const ByteSource& source, const UnfinishedScan& scan,
                                               std::vector<bool>& keyFrames, std::string& why) {
    std::vector<const UnfinishedScan::Item*> video;
    for (const auto& item : scan.items) {
        if (item.chunk.id == kChunkVideo) video.push_back(&item);
    }
    if (video.empty()) {
        // Nothing to describe; a header that says so is all an empty
        // recording needs.
        return StreamDescription::video(0, 0, 0, 0, 0);
    }
    uint32_t fourcc = 0;
    // The codec is that of the first of up to 64 video chunks whose prefix detectVideoCodec
    // recognises.
    for (size_t i = 0; i < video.size() && i < kProbeChunks && fourcc == 0; ++i) {
        fourcc = detectVideoCodec(readChunk(source, video[i]->chunk, kProbePrefixBytes));
    }
    if (fourcc == 0) {
        why = "the video frames are of no codec this tool knows";
        return std::nullopt;
    }
    keyFrames.clear();
    std::vector<std::vector<uint8_t>> sizeProbe;
    for (const auto* item : video) {
        const bool key = isKeyFrameData(fourcc, readChunk(source, item->chunk, kKeyPrefixBytes));
        keyFrames.push_back(key);
        // Collection starts at the first key frame and then takes each following frame, key or
        // not, until 12 are held.
        if ((key || !sizeProbe.empty()) && sizeProbe.size() < kSizeProbeFrames) {
            sizeProbe.push_back(readChunk(source, item->chunk, kMaxProbeFrameBytes));
        }
    }
    auto size = decodePictureSize(fourcc, sizeProbe);
    if (!size) {
        why = "the picture size cannot be read from the " + media::fourccText(fourcc) + " frames";
        return std::nullopt;
    }
    std::vector<uint64_t> times;
    uint64_t videoBytes = 0;
    // Only frames carrying an extra record give a time stamp, but every frame's bytes count
    // towards the bit rate.
    for (const auto* item : video) {
        if (item->extra) times.push_back(item->extra->timeUs());
        videoBytes += item->chunk.size;
    }
    const auto rate = frameRateFromTimes(times);
    const auto seconds = spanSeconds(times);
    uint32_t bitrate = 0;
    if (seconds) {
        // For example, 5,000,000 bytes over 2.5 seconds gives 16,000,000 bits per second; the
        // value is capped at the uint32 maximum before the cast.
        bitrate = static_cast<uint32_t>(std::min<double>(double(videoBytes) * 8 / *seconds,
                                                         std::numeric_limits<uint32_t>::max()));
    }
    return StreamDescription::video(fourcc, rate.value_or(0), bitrate, size->width, size->height);
}

StreamDescription describeAudio(const ByteSource& source, const UnfinishedScan& scan) {
    std::vector<std::vector<uint8_t>> sample;
    std::vector<uint64_t> times;
    uint64_t bytesBeforeLast = 0;
    uint64_t lastSize = 0;
    for (const auto& item : scan.items) {
        if (item.chunk.id != kChunkAudio) continue;
        if (sample.size() < kAudioSampleBlocks)
            sample.push_back(readChunk(source, item.chunk, 1 << 16));
        if (item.extra) times.push_back(item.extra->timeUs());
        // lastSize is added only when the next block arrives, so with blocks of 512, 512 and 300
        // bytes the sum ends at 1024.
        bytesBeforeLast += lastSize;
        lastSize = item.chunk.size;
    }
    // The time stamps mark where blocks start, so the span from the first to
    // the last holds every block but the last.
    return guessAudio(sample, bytesBeforeLast, spanSeconds(times));
}

std::vector<uint8_t> buildIdx1(const UnfinishedScan& scan, const std::vector<bool>& keyFrames) {
    std::vector<uint8_t> out;
    out.reserve(8 + scan.items.size() * kIndexEntrySize);
    ByteWriter w(out);
    // An 8-byte chunk header, then one 16-byte entry per scanned item, extra chunks included.
    // Audio is always flagged key, video takes the next keyFrames flag, and extra chunks get 0.
    w.u32(kTagIdx1).u32(static_cast<uint32_t>(scan.items.size() * kIndexEntrySize));
    size_t video = 0;
    for (const auto& item : scan.items) {
        uint32_t flags = 0;
        if (item.chunk.id == kChunkVideo) {
            flags = keyFrames[video++] ? kIndexFlagKeyFrame : 0;
        } else if (item.chunk.id == kChunkAudio) {
            flags = kIndexFlagKeyFrame;
        }
        // Offsets count from the "movi" tag at 4104, which is the list's header offset plus 8; a
        // chunk whose header is at 4108 gets offset 4.
        const auto offset =
            static_cast<uint32_t>(item.chunk.headerOffset() - (kMoviListOffset + 8));
        w.u32(item.chunk.id).u32(flags).u32(offset).u32(item.chunk.size);
    }
    return out;
}

fs::path besidePath(const fs::path& path) {
    fs::path temp = path;
    temp += ".repair";
    return temp;
}

// Creates the file that will replace `target`, clearing the remains of an
// earlier repair that died (nobody holds their lock any more).
std::unique_ptr<FdFileSink> createBeside(const fs::path& temp, int& error) {
    auto sink = FdFileSink::create(temp, CreateMode::Exclusive, error);
    // A leftover temp file is removed only when nobody holds a write lock on it, and creation is
    // retried once; if it is locked, the result is null with EEXIST.
    if (!sink && error == EEXIST && os::probeWriteLock(temp) == os::LockProbe::Unlocked) {
        ::unlink(temp.c_str());
        sink = FdFileSink::create(temp, CreateMode::Exclusive, error);
    }
    return sink;
}

// Syncs the directory so the rename itself is on disk; a bare file name means the current
// directory.
int syncFolder(const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    os::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// Writes `sink` through, gives it the owner and mode of `target` and renames it over
// `target`.
int replaceWith(FdFileSink& sink, const fs::path& temp, const fs::path& target,
                const struct stat& original) {
    // Data is synced before the rename, so the name never points at unwritten bytes. The file is
    // closed and the folder synced only after the rename.
    if (int error = sink.sync(); error != 0) return error;
    // The repaired file belongs to whoever owned the original; only a
    // privileged repair can (and needs to) hand it back.
    if (::getuid() == 0) (void)!::chown(temp.c_str(), original.st_uid, original.st_gid);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    if (::chmod(temp.c_str(), original.st_mode & 07777) != 0) return errno;
    if (::rename(temp.c_str(), target.c_str()) != 0) return errno;
    if (int error = sink.close(); error != 0) return error;
    return syncFolder(target);
}

int writeRepairedCopy(const ByteSource& source, const UnfinishedScan& scan,
                      const std::array<uint8_t, kHeaderAreaSize>& header,
                      const std::vector<uint8_t>& idx1, const fs::path& path,
                      const struct stat& original) {
    const fs::path temp = besidePath(path);
    int error = 0;
    auto sink = createBeside(temp, error);
    if (!sink) return error;
    auto write = [&](uint64_t at, const uint8_t* data, size_t size) {
        const iovec part{const_cast<uint8_t*>(data), size};
        return sink->writeAt(at, {&part, 1});
    };
    error = write(0, header.data(), header.size());
    std::vector<uint8_t> block(kCopyBlockBytes);
    // Bytes from 4108 up to chunksEnd are copied verbatim, so every chunk keeps the offset the
    // scan saw and the idx1 offsets hold; anything past the last accepted chunk is left out.
    for (uint64_t at = kHeaderAreaSize; error == 0 && at < scan.chunksEnd;) {
        const size_t n = std::min<uint64_t>(block.size(), scan.chunksEnd - at);
        if (!source.readAt(at, std::span(block.data(), n))) {
            error = EIO;
            break;
        }
        error = write(at, block.data(), n);
        at += n;
    }
    // The idx1 goes right after the last chunk, and only when there are chunks, matching
    // counts.hasIndex.
    if (error == 0 && scan.items.size() > 0)
        error = write(scan.chunksEnd, idx1.data(), idx1.size());
    if (error == 0) error = replaceWith(*sink, temp, path, original);
    if (error != 0) sink->discard();
    return error;
}

// Brings the event index to the recording's frame count. Records already
// there are kept unless the index is missing, damaged or has fewer records
// than the frames' event bytes show (its writer died first).
int repairEventIndex(const fs::path& recording, const UnfinishedScan& scan, bool& written) {
    const fs::path path = indexPathFor(recording);
    const DerivedEvents derived = deriveEvents(scan);
    const uint32_t frame = derived.frames;
    std::vector<EventRecord> records = derived.records;
    std::optional<EventIndex> existing;
    int error = 0;
    auto source = FileSource::open(path, error);
    // A missing index is simply created. An existing one is left alone while another process holds
    // its write lock.
    if (!source && error != ENOENT) return error;  // there, but not ours to replace blindly
    if (source) {
        if (os::probeWriteLock(path) == os::LockProbe::Locked) return EBUSY;
        existing = readEventIndex(*source);
    }
    // Existing records are trusted only with the current version and no partial record. Records at
    // or past the frame count are dropped, and the rest win if there are at least as many as
    // derived ones. With 100 frames, 3 derived records and existing records at 10, 50, 99 and 120,
    // three are kept and the file is rewritten.
    if (existing && existing->version == kIndexVersion && existing->trailingBytes == 0) {
        std::vector<EventRecord> kept;
        for (const auto& r : existing->records) {
            if (r.frame < frame) kept.push_back(r);
        }
        if (kept.size() >= derived.records.size()) {
            if (existing->frameCount == frame && kept.size() == existing->records.size()) {
                return 0;  // already right
            }
            records = std::move(kept);
        }
    }
    // An existing index lends its owner and mode to the new file.
    error = replaceEventIndex(path, frame, records, source ? path : fs::path());
    if (error == 0) written = true;
    return error;
}

}  // namespace

bool holdsWholeVideoFrame(const ByteSource& source) {
    const AviCheck check = inspectAvi(source);
    switch (check.state) {
        case AviState::Complete: {
            if (!check.info.movi) return true;
            bool found = false;
            const ChunkRef& movi = *check.info.movi;
            walkChunks(source, movi.dataOffset + 4, movi.dataOffset + movi.size,
                       [&](const ChunkRef& chunk) {
                           // "##dc" and "##db" are video in any AVI.
                           const uint32_t kind = chunk.id >> 16;
                           // Shifting by 16 keeps the last two characters of the little-endian id,
                           // so "00dc" and "01db" both match whatever the stream number; the walk
                           // stops at the first match.
                           found = kind == (kChunkVideo >> 16) || kind == ('d' | ('b' << 8));
                           return !found;
                       });
            return found;
        }
        case AviState::Unfinished:
            return scanUnfinished(source).videoChunks > 0;
        case AviState::Unknown:
            break;
    }
    // Otherwise size alone decides: room for the header area plus one chunk header, 4116 bytes.
    return source.size() >= kHeaderAreaSize + 8;
}

// Every video chunk counts as a frame. Only frames whose extra has nonzero event flags get a
// record, numbered from 0 in scan order.
DerivedEvents deriveEvents(const UnfinishedScan& scan) {
    DerivedEvents out;
    for (const auto& item : scan.items) {
        if (item.chunk.id != kChunkVideo) continue;
        const uint8_t flags = item.extra ? eventFlags(item.extra->event) : 0;
        if (flags != 0) out.records.push_back({out.frames, flags});
        ++out.frames;
    }
    return out;
}

int replaceEventIndex(const fs::path& path, uint32_t frames,
                      const std::vector<EventRecord>& records, const fs::path& like) {
    // Without `like`, the new file gets mode 0644 and the current user and group.
    struct stat original {};
    original.st_mode = 0644;
    original.st_uid = ::getuid();
    original.st_gid = ::getgid();
    if (!like.empty()) ::stat(like.c_str(), &original);
    std::vector<uint8_t> bytes;
    const auto header = indexHeader(frames);
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (const auto& r : records) {
        const auto record = indexRecord(r.frame, r.flags);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    const fs::path temp = besidePath(path);
    int error = 0;
    auto sink = createBeside(temp, error);
    if (!sink) return error;
    const iovec part{bytes.data(), bytes.size()};
    error = sink->writeAt(0, {&part, 1});
    if (error == 0) error = replaceWith(*sink, temp, path, original);
    if (error != 0) sink->discard();
    return error;
}

UnfinishedScan scanUnfinished(const ByteSource& source,
                              const std::function<bool(uint64_t offset)>& progress) {
    UnfinishedScan scan;
    scan.chunksEnd = kHeaderAreaSize;
    scan.moviSize = kEmptyMoviSize;
    constexpr uint64_t kRiffLimit = std::numeric_limits<uint32_t>::max();
    // The frame or audio block the next "02ex" belongs to.
    std::optional<size_t> lastFrame;
    uint64_t nextReport = 0;
    // The scan ends at the first chunk that is not one of ours, at a chunk that would push the
    // RIFF size past the uint32 limit, or when progress returns false. Progress is reported at
    // most once per MiB.
    walkChunks(source, kHeaderAreaSize, source.size(), [&](const ChunkRef& chunk) {
        if (progress && chunk.dataOffset >= nextReport) {
            if (!progress(chunk.dataOffset)) return false;
            nextReport = chunk.dataOffset + (1 << 20);
        }
        if (chunk.id != kChunkVideo && chunk.id != kChunkAudio && chunk.id != kChunkExtra)
            return false;
        // The movi size up to this chunk's end: a first chunk with 100 data bytes at 4108 ends at
        // 4216, which gives 112, the 4-byte tag plus 108.
        const uint64_t movi = chunk.end() - (kMoviListOffset + 8);
        const uint64_t entries = scan.items.size() + 1;
        // This sum is the repaired file's RIFF size: the movi list ends at 4104 plus movi, and the
        // idx1 adds 8 plus 16 bytes per entry, less the first 8 bytes of the file.
        if (kMoviListOffset + movi + 8 + kIndexEntrySize * entries > kRiffLimit) return false;
        UnfinishedScan::Item item{chunk, std::nullopt};
        if (chunk.id == kChunkExtra) {
            // An extra attaches to the item just before it. lastFrame is then reset, so a second
            // extra in a row is kept as an item but attached to nothing.
            if (lastFrame && chunk.size >= FrameExtra::kSize) {
                uint8_t bytes[FrameExtra::kSize];
                if (source.readAt(chunk.dataOffset, bytes)) {
                    scan.items[*lastFrame].extra = FrameExtra::decode(bytes);
                }
            }
            lastFrame.reset();
        } else {
            chunk.id == kChunkVideo ? ++scan.videoChunks : ++scan.audioChunks;
            if (chunk.id == kChunkAudio) scan.audioBytes += chunk.size;
        }
        scan.items.push_back(item);
        if (chunk.id != kChunkExtra) lastFrame = scan.items.size() - 1;
        // Updated only for accepted chunks, so a rejected or partial chunk leaves both at the last
        // accepted one.
        scan.chunksEnd = chunk.end();
        scan.moviSize = static_cast<uint32_t>(movi);
        return true;
    });
    return scan;
}

RepairReport repairRecording(const fs::path& path) {
    int error = 0;
    auto source = FileSource::open(path, error);
    if (!source) return failure("cannot open", error);
    if (os::probeWriteLock(path) == os::LockProbe::Locked) {
        return outcome(RepairOutcome::InUse, "still being written");
    }
    const AviCheck check = inspectAvi(*source);
    if (check.state == AviState::Complete) return outcome(RepairOutcome::Complete, "complete");
    if (check.state == AviState::Unknown) {
        return outcome(RepairOutcome::NotRepairable,
                       "not an unfinished recording (" + check.reason + ")");
    }
    struct stat before {};
    // Taken from the open descriptor, so the later stat by path detects both growth and a file
    // replaced under the same name.
    if (::fstat(source->fd(), &before) != 0) return failure("cannot read", errno);

    const UnfinishedScan scan = scanUnfinished(*source);
    RepairReport report;
    std::vector<bool> keyFrames;
    std::string why;
    report.video = describeVideo(*source, scan, keyFrames, why);
    if (!report.video) return outcome(RepairOutcome::NotRepairable, why);
    if (scan.audioChunks > 0) report.audio = describeAudio(*source, scan);

    HeaderCounts counts;
    counts.videoChunks = scan.videoChunks;
    // The scan keeps the whole file within the uint32 limit, so the audio byte count fits.
    counts.audioBytes = static_cast<uint32_t>(scan.audioBytes);
    counts.moviSize = scan.moviSize;
    counts.indexEntries = static_cast<uint32_t>(scan.items.size());
    counts.hasIndex = !scan.items.empty();
    const auto header = buildHeaderArea(*report.video, report.audio, counts);
    const auto idx1 = buildIdx1(scan, keyFrames);

    // A writer that takes no lock could still be appending; never replace a
    // file that moved under us.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) return failure("cannot read", errno);
    if (now.st_size != before.st_size || now.st_ino != before.st_ino) {
        return outcome(RepairOutcome::InUse, "changed while being repaired");
    }
    error = writeRepairedCopy(*source, scan, header, idx1, path, before);
    if (error != 0) return failure("cannot write the repaired file", error);

    report.outcome = RepairOutcome::Repaired;
    report.videoFrames = scan.videoChunks;
    report.audioBlocks = scan.audioChunks;
    report.droppedBytes = source->size() - scan.chunksEnd;
    report.message = "repaired";
    // Runs only after the recording is replaced. A failure here sets the message and error, but
    // the outcome stays Repaired.
    error = repairEventIndex(path, scan, report.indexWritten);
    if (error != 0) {
        report.message =
            std::string("the event index could not be updated: ") + std::strerror(error);
        report.error = error;
    }
    return report;
}

}  // namespace vtl::avi
