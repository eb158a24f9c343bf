/*
 * Reads recordings and event indexes back through ByteSource, which either copies from a memory
 * span or reads with pread from a file whose size is fixed when it is opened. walkChunks is the
 * one loop over RIFF chunks. inspectAvi runs it on the top level, and parseHeaderList recurses
 * into nested lists to fill AviInfo. A file is Complete only when its RIFF size matches its length
 * and both a header list and a movi list are found. Otherwise unfinishedOrUnknown decides whether
 * our chunks follow the header area.
 */
#include "formats/avi/avi_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/avi/avi_header.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"

namespace vtl::avi {
namespace {

// A "strf" longer than this is not one we could make sense of anyway.
constexpr size_t kMaxFormatBytes = 4096;
// Nesting of lists inside the header list: "hdrl" holds "strl".
constexpr int kMaxListDepth = 4;

bool isOurChunk(uint32_t id) {
    return id == kChunkVideo || id == kChunkAudio || id == kChunkExtra;
}

// Copies the fixed "avih" fields from their byte offsets; a chunk under 40 bytes or a failed read
// leaves info untouched.
void parseMainHeader(const ByteSource& source, const ChunkRef& chunk, AviInfo& info) {
    uint8_t b[40];
    if (chunk.size < sizeof b || !source.readAt(chunk.dataOffset, b)) return;
    info.microSecPerFrame = getLe32(b);
    info.maxBytesPerSec = getLe32(b + 4);
    info.flags = getLe32(b + 12);
    info.totalFrames = getLe32(b + 16);
    info.streamCount = getLe32(b + 24);
    info.width = getLe32(b + 32);
    info.height = getLe32(b + 36);
}

// Walking starts past the 4-byte "strl" tag. One stream is pushed per list even when no "strh" or
// "strf" is found, so streams stays in list order.
void parseStreamList(const ByteSource& source, const ChunkRef& list, AviInfo& info) {
    AviStreamInfo stream;
    walkChunks(source, list.dataOffset + 4, list.dataOffset + list.size, [&](const ChunkRef& c) {
        if (c.id == kTagStrh && c.size >= 36) {
            uint8_t b[36];
            if (source.readAt(c.dataOffset, b)) {
                stream.type = getLe32(b);
                stream.handler = getLe32(b + 4);
                stream.scale = getLe32(b + 20);
                stream.rate = getLe32(b + 24);
                stream.length = getLe32(b + 32);
            }
            uint8_t s[4];
            // The sample size sits at offset 44, so it is read only from a header of 48 bytes or
            // more and stays 0 otherwise.
            if (c.size >= 48 && source.readAt(c.dataOffset + 44, s)) stream.sampleSize = getLe32(s);
        } else if (c.id == kTagStrf) {
            stream.format = readChunk(source, c, kMaxFormatBytes);
        }
        return true;
    });
    info.streams.push_back(std::move(stream));
}

// Lists that are not "strl" are entered recursively, at most kMaxListDepth levels deep. A list
// whose type cannot be read is skipped and walking goes on.
void parseHeaderList(const ByteSource& source, const ChunkRef& list, AviInfo& info, int depth) {
    if (depth > kMaxListDepth) return;
    walkChunks(source, list.dataOffset + 4, list.dataOffset + list.size, [&](const ChunkRef& c) {
        if (c.id == kTagAvih) {
            parseMainHeader(source, c, info);
        } else if (c.id == kTagList && c.size >= 4) {
            uint8_t t[4];
            if (!source.readAt(c.dataOffset, t)) return true;
            if (getLe32(t) == kTagStrl) {
                parseStreamList(source, c, info);
            } else {
                parseHeaderList(source, c, info, depth + 1);
            }
        }
        return true;
    });
}

// The header area never written, but chunks of ours right after it.
AviCheck unfinishedOrUnknown(const ByteSource& source, std::string reason) {
    AviCheck check;
    check.reason = std::move(reason);
    if (source.size() < kHeaderAreaSize) {
        check.reason += "; shorter than the header area";
        return check;
    }
    uint8_t b[4];
    // Unfinished needs either nothing after the header area or one of our chunk ids at offset
    // 4108. A file of exactly 4108 bytes is Unfinished; other files keep the Unknown default and
    // gain a reason.
    if (source.size() == kHeaderAreaSize ||
        (source.readAt(kHeaderAreaSize, b) && isOurChunk(getLe32(b)))) {
        check.state = AviState::Unfinished;
    } else {
        check.reason += "; no recording chunks after the header area";
    }
    return check;
}

}  // namespace

bool MemorySource::readAt(uint64_t offset, std::span<uint8_t> out) const {
    // Compared with the remaining length rather than with offset plus size, so no sum can wrap.
    // With 10 bytes, offset 8 and 4 wanted, 4 > 2 fails.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

std::unique_ptr<FileSource> FileSource::open(const std::filesystem::path& path, int& error) {
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = errno;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        return nullptr;
    }
    return std::unique_ptr<FileSource>(
        new FileSource(std::move(fd), static_cast<uint64_t>(st.st_size)));
}

bool FileSource::readAt(uint64_t offset, std::span<uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) return false;
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                            static_cast<off_t>(offset + done));
        // Retries after EINTR and repeats until the span is full. A zero return (end of file
        // reached early) or any other error fails the whole read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint64_t walkChunks(const ByteSource& source, uint64_t begin, uint64_t end,
                    const std::function<bool(const ChunkRef&)>& visit) {
    // A chunk counts only when its 8-byte header, its data and its pad byte all lie before the
    // clamped end; for example, a 5-byte chunk whose header is at 12 ends at 26.
    end = std::min(end, source.size());
    uint64_t at = begin;
    while (at < end && end - at >= 8) {
        uint8_t head[8];
        if (!source.readAt(at, head)) break;
        ChunkRef chunk{getLe32(head), at + 8, getLe32(head + 4)};
        if (chunk.end() > end) break;
        if (!visit(chunk)) return at;
        at = chunk.end();
    }
    return at;
}

std::vector<uint8_t> readChunk(const ByteSource& source, const ChunkRef& chunk, size_t limit) {
    // A limit lets callers read just a prefix. An empty vector stands for both an empty chunk and
    // a failed read.
    const size_t n = std::min<uint64_t>(chunk.size, limit);
    // Never allocate for bytes that are not in the file.
    if (chunk.dataOffset > source.size() || n > source.size() - chunk.dataOffset) return {};
    std::vector<uint8_t> data(n);
    if (!source.readAt(chunk.dataOffset, data)) return {};
    return data;
}

AviCheck inspectAvi(const ByteSource& source) {
    uint8_t head[12];
    if (!source.readAt(0, head)) return unfinishedOrUnknown(source, "too short for a RIFF header");
    if (getLe32(head) != kTagRiff || getLe32(head + 8) != kTagAvi) {
        return unfinishedOrUnknown(source, "no RIFF AVI header");
    }
    AviInfo info;
    info.riffSize = getLe32(head + 4);
    // The match must be exact, so both a truncated file and one with bytes appended go to
    // unfinishedOrUnknown.
    if (uint64_t{info.riffSize} + 8 != source.size()) {
        return unfinishedOrUnknown(source, "RIFF size does not match the file length");
    }
    bool sawHeader = false;
    // Walks from offset 12, past "RIFF", its size and "AVI ". A later movi or idx1 replaces an
    // earlier one, and an unreadable list type ends the walk.
    walkChunks(source, 12, source.size(), [&](const ChunkRef& c) {
        if (c.id == kTagList && c.size >= 4) {
            uint8_t t[4];
            if (!source.readAt(c.dataOffset, t)) return false;
            if (getLe32(t) == kTagHdrl) {
                sawHeader = true;
                parseHeaderList(source, c, info, 0);
            } else if (getLe32(t) == kTagMovi) {
                info.movi = c;
            }
        } else if (c.id == kTagIdx1) {
            info.idx1 = c;
        }
        return true;
    });
    if (!sawHeader || !info.movi) {
        return unfinishedOrUnknown(source, sawHeader ? "no movi list" : "no header list");
    }
    AviCheck check;
    check.state = AviState::Complete;
    check.info = std::move(info);
    return check;
}

std::vector<AviIndexEntry> readIndexEntries(const ByteSource& source, const ChunkRef& idx1) {
    std::vector<AviIndexEntry> entries;
    // Only whole entries count: a 40-byte idx1 gives 2 entries and its last 8 bytes are ignored.
    // The range is checked before reserve, so a damaged size cannot allocate.
    const uint32_t count = idx1.size / kIndexEntrySize;
    if (idx1.dataOffset > source.size() ||
        uint64_t{count} * kIndexEntrySize > source.size() - idx1.dataOffset) {
        return entries;
    }
    entries.reserve(count);
    uint8_t b[kIndexEntrySize * 256];
    // Reads 256 entries per call; a failed read returns the entries decoded so far.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(count - done, 256);
        if (!source.readAt(idx1.dataOffset + uint64_t{done} * kIndexEntrySize,
                           std::span(b, size_t{n} * kIndexEntrySize))) {
            break;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = b + i * kIndexEntrySize;
            entries.push_back({getLe32(e), getLe32(e + 4), getLe32(e + 8), getLe32(e + 12)});
        }
        done += n;
    }
    return entries;
}

std::optional<EventIndex> readEventIndex(const ByteSource& source) {
    uint8_t header[kIndexHeaderSize];
    if (!source.readAt(0, header)) return std::nullopt;
    EventIndex index;
    index.version = header[0];
    index.frameCount = getLe32(header + 1);
    // The header read above succeeded, so the size is at least kIndexHeaderSize and this
    // subtraction cannot wrap.
    const uint64_t body = source.size() - kIndexHeaderSize;
    const uint64_t count = body / kIndexRecordSize;
    index.trailingBytes = static_cast<uint32_t>(body % kIndexRecordSize);
    index.records.reserve(count);
    uint8_t record[kIndexRecordSize];
    for (uint64_t i = 0; i < count; ++i) {
        if (!source.readAt(kIndexHeaderSize + i * kIndexRecordSize, record)) break;
        index.records.push_back({getLe32(record), record[4]});
    }
    return index;
}

}  // namespace vtl::avi
