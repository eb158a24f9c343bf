/*
 * A graph filter that owns the recording's output file. The name is set while stopped, and the
 * file is created exclusively when the graph pauses from Stopped. The mux takes the file once
 * through TakeSink, and whatever is still held at Stop, because no mux took it, is closed then.
 * Samples on its input are accepted and dropped.
 */
#include "formats/avi/graph/file_writer.h"

#include "common/bounded_text.h"
#include "platform/graph/media_type.h"

namespace vtl::avi {
namespace {

constexpr size_t kMaxFileName = 4095;

class WriterInput final : public graph::InputPin {
  public:
    explicit WriterInput(graph::BaseFilter* filter) : InputPin(filter, "in") {}
    graph::Result CheckMediaType(const graph::MediaType& type) override {
        return type.majorType == graph::major::kStream ? com::S_OK : graph::E_TYPE_NOT_ACCEPTED;
    }
    graph::Result OnReceive(graph::Sample*) override { return com::S_OK; }
};

}  // namespace

FileWriter::FileWriter() : FilterWithInterfaces(kFileWriterClsid, kFileWriterName) {
    addPin(std::make_unique<WriterInput>(this));
}

Result FileWriter::SetFileName(const char* fileName) {
    // Null or empty names get E_POINTER; names are taken only while stopped, because the file is
    // created at pause.
    if (!fileName || !*fileName) return com::E_POINTER;
    if (state() != graph::FilterState::Stopped) return graph::E_NOT_STOPPED;
    std::lock_guard lock(lock_);
    fileName_ = common::boundedText(fileName, kMaxFileName);
    return com::S_OK;
}

Result FileWriter::GetCurFile(char* fileName, int32_t size) {
    if (!fileName || size <= 0) return com::E_POINTER;
    std::lock_guard lock(lock_);
    if (fileName_.empty()) return com::E_FAIL;
    // copyBounded gets the caller's buffer size, so the copy stays within it.
    common::copyBounded(fileName_, fileName, size);
    return com::S_OK;
}

std::unique_ptr<FileSink> FileWriter::TakeSink() {
    std::lock_guard lock(lock_);
    // Moving out leaves sink_ null, so a second call returns null.
    return std::move(sink_);
}

Result FileWriter::OnPause(graph::FilterState from) {
    if (from != graph::FilterState::Stopped) return com::S_OK;
    std::lock_guard lock(lock_);
    if (fileName_.empty()) return com::E_FAIL;
    int error = 0;
    // A recording never replaces a file, and a missing folder is not made.
    auto sink = FdFileSink::create(fileName_, CreateMode::Exclusive, error);
    if (!sink) {
        log_.warn("cannot create the output file (errno %d)", error);
        return com::E_FAIL;
    }
    sink_ = std::move(sink);
    return com::S_OK;
}

void FileWriter::OnStop() {
    std::unique_ptr<FileSink> sink;
    {
        std::lock_guard lock(lock_);
        sink = std::move(sink_);
    }
    // The sink is moved out under the lock and closed only after the lock is released.
    if (sink) sink->close();
}

}  // namespace vtl::avi
