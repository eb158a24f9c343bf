/*
 * Writes the event index. open puts a header with a zero count at offset 0, and addFrame counts
 * every frame and writes flagged ones as records after the header. close cuts the file to whole
 * records, rewrites the header with the final count, syncs and closes. records_ alone decides
 * where the next record goes, so a failed write leaves its slot to be reused.
 */
#include "formats/avi/index_writer.h"

#include <cerrno>

#include "formats/avi/riff.h"

namespace vtl::avi {

std::filesystem::path indexPathFor(const std::filesystem::path& recording) {
    // Only the last component counts: "/rec/cam.1/seg" must not become
    // "/rec/cam.idx".
    std::filesystem::path index = recording;
    // "/rec/cam.avi" becomes "/rec/cam.idx", and "/rec/cam" becomes "/rec/cam.idx" too.
    index.replace_extension(".idx");
    return index;
}

std::array<uint8_t, kIndexHeaderSize> indexHeader(uint32_t frameCount) {
    // Byte 0 is the version and bytes 1 to 4 hold the count, little-endian; the rest stays zero.
    std::array<uint8_t, kIndexHeaderSize> header{};
    header[0] = kIndexVersion;
    putLe32(header.data() + 1, frameCount);
    return header;
}

std::array<uint8_t, kIndexRecordSize> indexRecord(uint32_t frameNumber, uint8_t flags) {
    std::array<uint8_t, kIndexRecordSize> record{};
    putLe32(record.data(), frameNumber);
    record[4] = flags;
    return record;
}

IndexWriter::Opened IndexWriter::open(const std::filesystem::path& path) {
    int error = 0;
    auto sink = FdFileSink::create(path, CreateMode::Replace, error);
    if (!sink) return {nullptr, error};
    return open(std::move(sink));
}

IndexWriter::Opened IndexWriter::open(std::unique_ptr<FileSink> sink) {
    const auto header = indexHeader(0);
    const iovec part{const_cast<uint8_t*>(header.data()), header.size()};
    // A file whose header could not be written is removed rather than left behind.
    if (int error = sink->writeAt(0, {&part, 1}); error != 0) {
        sink->discard();
        return {nullptr, error};
    }
    return {std::unique_ptr<IndexWriter>(new IndexWriter(std::move(sink))), 0};
}

IndexWriter::~IndexWriter() {
    close();
}

int IndexWriter::addFrame(uint8_t flags) {
    if (!sink_) return EBADF;
    const uint32_t frameNumber = frameCount_++;
    if (flags == 0) return 0;
    const auto record = indexRecord(frameNumber, flags);
    const iovec part{const_cast<uint8_t*>(record.data()), record.size()};
    // The third record, with records_ at 2, starts at 33 + 2 × 17 = 67.
    const uint64_t at = kIndexHeaderSize + uint64_t{records_} * kIndexRecordSize;
    if (int error = sink_->writeAt(at, {&part, 1}); error != 0) {
        sink_->truncate(at);
        return error;
    }
    ++records_;
    return 0;
}

int IndexWriter::close() {
    if (!sink_) return 0;
    const auto header = indexHeader(frameCount_);
    const iovec part{const_cast<uint8_t*>(header.data()), header.size()};
    // Cuts off the remains of a record that failed half-way.
    int result = sink_->truncate(kIndexHeaderSize + uint64_t{records_} * kIndexRecordSize);
    // The first error is kept, but every later step still runs, so the file is always closed.
    if (int error = sink_->writeAt(0, {&part, 1}); result == 0) result = error;
    if (int error = sink_->sync(); result == 0) result = error;
    if (int error = sink_->close(); result == 0) result = error;
    sink_.reset();
    return result;
}

}  // namespace vtl::avi
