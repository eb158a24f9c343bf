/*
 * Appends each frame to the movi list as a data chunk followed by its "02ex" chunk, keeps two idx1
 * entries per pair in memory, and on finish() writes idx1 after the movi list, truncates, writes
 * the header area at offset 0 and syncs. Audio pairs wait in heldAudio_ until the next write that
 * reaches the file; moviSize_ counts them already, while writtenMoviSize_ counts only what is on
 * disk. A failed write truncates back to that point and dropUnwritten() removes the entries and
 * counters past it, so the index in memory always describes the file. After finish() all writes
 * return EBADF.
 */
#include "formats/avi/avi_writer.h"

#include <cerrno>
#include <limits>

#include "formats/avi/riff.h"

namespace vtl::avi {
namespace {

// The largest value a 32-bit RIFF size field holds; writePair keeps the finished file, movi plus
// idx1, within it.
constexpr uint64_t kRiffLimit = std::numeric_limits<uint32_t>::max();

iovec part(const void* data, size_t size) {
    // The const_cast is needed only because iovec's base pointer is not const; the sinks read from
    // it.
    return iovec{const_cast<void*>(data), size};
}

}  // namespace

AviWriter::Opened AviWriter::open(const std::filesystem::path& path, const StreamDescription& video,
                                  const std::optional<StreamDescription>& audio) {
    int error = 0;
    auto sink = FdFileSink::create(path, CreateMode::Exclusive, error);
    if (!sink) return {nullptr, error};
    return open(std::move(sink), video, audio);
}

AviWriter::Opened AviWriter::open(std::unique_ptr<FileSink> sink, const StreamDescription& video,
                                  const std::optional<StreamDescription>& audio) {
    // Refused before anything is written, and the sink is discarded so no zero-header file is left
    // behind.
    if (audio && audio->wave && audio->wave->extra.size() > kMaxWaveExtraBytes) {
        sink->discard();
        return {nullptr, EINVAL};
    }
    // Zeros fill the header area, so the movi list begins at its fixed offset and the file reads
    // as unfinished until finish() overwrites them.
    static const std::array<uint8_t, kHeaderAreaSize> kZeros{};
    const iovec zeros = part(kZeros.data(), kZeros.size());
    if (int error = sink->writeAt(0, {&zeros, 1}); error != 0) {
        sink->discard();
        return {nullptr, error};
    }
    return {std::unique_ptr<AviWriter>(new AviWriter(std::move(sink), video, audio)), 0};
}

AviWriter::AviWriter(std::unique_ptr<FileSink> sink, const StreamDescription& video,
                     const std::optional<StreamDescription>& audio)
    : sink_(std::move(sink)), video_(video), audio_(audio) {}

AviWriter::~AviWriter() {
    close();
}

int AviWriter::writeVideo(std::span<const uint8_t> data, FrameType type, const FrameExtra& extra) {
    return writePair(kChunkVideo, isKeyFrame(type) ? kIndexFlagKeyFrame : 0, data, extra);
}

int AviWriter::writeAudio(std::span<const uint8_t> data, const FrameExtra& extra) {
    FrameExtra audioExtra = extra;
    audioExtra.event = 0;
    // Audio blocks are always indexed as key frames.
    return writePair(kChunkAudio, kIndexFlagKeyFrame, data, audioExtra);
}

int AviWriter::writePair(uint32_t id, uint32_t flags, std::span<const uint8_t> data,
                         const FrameExtra& extra) {
    if (!sink_ || finished_) return EBADF;
    const uint64_t dataChunk = 8 + paddedSize(data.size());
    const uint64_t extraChunk = 8 + paddedSize(FrameExtra::kSize);
    // RIFF sizes are 32 bits: refuse a frame that would make them wrap, so the
    // file stays one that readers can trust.
    const uint64_t newMovi = uint64_t{moviSize_} + dataChunk + extraChunk;
    const uint64_t newEntries = uint64_t{entryCount_} + 2;
    // Counts the movi list with this pair, the idx1 header and two more entries, so the later
    // finish() cannot overflow a size field either.
    if (kMoviListOffset + newMovi + 8 + kIndexEntrySize * newEntries > kRiffLimit) return EFBIG;

    const auto size = static_cast<uint32_t>(data.size());
    uint8_t head[8];
    putLe32(head, id);
    putLe32(head + 4, size);
    // The pad byte of the data chunk, then the whole "02ex" chunk with its pad.
    uint8_t tail[1 + 8 + FrameExtra::kSize + 1] = {};
    // For an odd data size the zero pad byte comes first and "02ex" starts one byte later;
    // tailBytes then covers both.
    const size_t padBytes = data.size() & 1;
    uint8_t* extraChunkBytes = tail + padBytes;
    putLe32(extraChunkBytes, kChunkExtra);
    putLe32(extraChunkBytes + 4, FrameExtra::kSize);
    const auto extraBytes = extra.encode();
    std::copy(extraBytes.begin(), extraBytes.end(), extraChunkBytes + 8);
    const size_t tailBytes = padBytes + static_cast<size_t>(extraChunk);

    // Audio is kept while the held bytes plus this pair fit in kHeldAudioBytes; a video frame, or
    // audio that would overflow, writes everything held plus this pair in one call.
    const bool hold =
        id == kChunkAudio && heldAudio_.size() + 8 + data.size() + tailBytes <= kHeldAudioBytes;
    if (hold) {
        heldAudio_.insert(heldAudio_.end(), head, head + sizeof head);
        heldAudio_.insert(heldAudio_.end(), data.begin(), data.end());
        heldAudio_.insert(heldAudio_.end(), tail, tail + tailBytes);
    } else {
        // Held audio goes first so the file order matches the order of the idx1 entries already
        // appended.
        const iovec parts[] = {part(heldAudio_.data(), heldAudio_.size()), part(head, sizeof head),
                               part(data.data(), data.size()), part(tail, tailBytes)};
        if (int error = writeParts(parts); error != 0) return error;
    }
    // Offsets in idx1 count from the movi list, so the new chunk sits at the movi size before it;
    // its "02ex" follows dataChunk bytes later.
    const uint32_t dataOffset = moviSize_;
    appendEntry(id, flags, dataOffset, size);
    appendEntry(kChunkExtra, 0, static_cast<uint32_t>(dataOffset + dataChunk), FrameExtra::kSize);
    moviSize_ = static_cast<uint32_t>(newMovi);
    // A held pair advances only moviSize_; writtenMoviSize_ catches up when flush() or the next
    // written pair puts it on disk.
    if (!hold) writtenMoviSize_ = moviSize_;
    if (id == kChunkVideo) {
        ++videoChunks_;
    } else {
        ++audioChunks_;
        audioBytes_ += size;
    }
    return 0;
}

int AviWriter::writeParts(std::span<const iovec> parts) {
    // The file offset just past the last chunk known to be whole on disk.
    const uint64_t at = kMoviListOffset + 8 + uint64_t{writtenMoviSize_};
    const int error = sink_->writeAt(at, parts);
    // Cleared either way: on success the bytes are in the file, on failure dropUnwritten() forgets
    // their entries.
    heldAudio_.clear();
    if (error != 0) {
        // Take back whatever part reached the file, and the held blocks with it.
        sink_->truncate(at);
        dropUnwritten();
    }
    return error;
}

int AviWriter::flush() {
    if (!sink_) return EBADF;
    if (heldAudio_.empty()) return 0;
    const iovec held = part(heldAudio_.data(), heldAudio_.size());
    const int error = writeParts({&held, 1});
    // On failure writeParts has already rolled moviSize_ back to writtenMoviSize_.
    if (error == 0) writtenMoviSize_ = moviSize_;
    return error;
}

void AviWriter::dropUnwritten() {
    // Entries lie in offset order, so walking back from the end removes exactly those at or past
    // writtenMoviSize_; when the count falls to a multiple of 1000 the emptied last block goes,
    // e.g. 1001 to 1000 pops the block that held only entry 1000.
    while (entryCount_ > 0) {
        const uint8_t* e =
            entries_.back()->data() + ((entryCount_ - 1) % kEntriesPerBlock) * kIndexEntrySize;
        if (getLe32(e + 8) < writtenMoviSize_) break;
        if (getLe32(e) == kChunkVideo) {
            --videoChunks_;
        } else if (getLe32(e) == kChunkAudio) {
            --audioChunks_;
            audioBytes_ -= getLe32(e + 12);
        }
        --entryCount_;
        if (entryCount_ % kEntriesPerBlock == 0) entries_.pop_back();
    }
    moviSize_ = writtenMoviSize_;
}

void AviWriter::appendEntry(uint32_t id, uint32_t flags, uint32_t offset, uint32_t size) {
    // Entry 1000 opens a second block at slot 0.
    if (entryCount_ % kEntriesPerBlock == 0) entries_.push_back(std::make_unique<EntryBlock>());
    uint8_t* e = entries_.back()->data() + (entryCount_ % kEntriesPerBlock) * kIndexEntrySize;
    putLe32(e, id);
    putLe32(e + 4, flags);
    putLe32(e + 8, offset);
    putLe32(e + 12, size);
    ++entryCount_;
}

int AviWriter::writeIndex(uint64_t at) {
    uint8_t head[8];
    putLe32(head, kTagIdx1);
    putLe32(head + 4, entryCount_ * kIndexEntrySize);
    std::vector<iovec> parts;
    parts.reserve(entries_.size() + 1);
    parts.push_back(part(head, sizeof head));
    // The last block may be partly filled; only its used entries are written.
    uint32_t left = entryCount_;
    for (const auto& block : entries_) {
        const uint32_t n = std::min(left, kEntriesPerBlock);
        parts.push_back(part(block->data(), size_t{n} * kIndexEntrySize));
        left -= n;
    }
    return sink_->writeAt(at, parts);
}

int AviWriter::finish() {
    if (!sink_) return EBADF;
    if (finished_) return 0;
    // Held audio must enter the movi list before idx1 is placed after it; result keeps the first
    // error while every later step still runs.
    int result = flush();
    const uint64_t moviEnd = kMoviListOffset + 8 + uint64_t{moviSize_};
    HeaderCounts counts;
    counts.videoChunks = videoChunks_;
    counts.audioBytes = audioBytes_;
    counts.moviSize = moviSize_;
    uint64_t end = moviEnd;
    // A failed idx1 leaves hasIndex false and end at the movi end, so the truncation removes what
    // part of it was written and the header claims no index.
    if (entryCount_ > 0) {
        const int error = writeIndex(moviEnd);
        if (result == 0) result = error;
        if (error == 0) {
            counts.hasIndex = true;
            counts.indexEntries = entryCount_;
            end += 8 + uint64_t{kIndexEntrySize} * entryCount_;
        }
    }
    // Cuts off a partly written "idx1" or the remains of a failed write.
    int error = sink_->truncate(end);
    if (result == 0) result = error;

    // The header goes last, so the file keeps its zero header, and stays repairable, until movi
    // and idx1 are in place.
    const auto area = buildHeaderArea(video_, audio_, counts);
    const iovec header = part(area.data(), area.size());
    error = sink_->writeAt(0, {&header, 1});
    if (result == 0) result = error;
    error = sink_->sync();
    if (result == 0) result = error;
    // Set even after an error: a second finish() returns 0 and writes return EBADF.
    finished_ = true;
    return result;
}

int AviWriter::close() {
    if (!sink_) return 0;
    // Unfinished files are repaired from what they hold: keep the audio too.
    if (!finished_) flush();
    int error = sink_->close();
    // Later close() calls return 0 and every other call returns EBADF.
    sink_.reset();
    return error;
}

}  // namespace vtl::avi
