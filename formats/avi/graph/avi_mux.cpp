#include "formats/avi/graph/avi_mux.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/notification_codes.h"
#include "formats/avi/write_error.h"

namespace vtl::avi {
namespace {

class MuxVideoInput final : public graph::InputPin {
  public:
    explicit MuxVideoInput(AviMux* mux) : InputPin(mux, "Input 01"), mux_(mux) {}
    graph::Result CheckMediaType(const graph::MediaType& type) override {
        const graph::VideoInfo* v = type.video();
        return type.majorType == graph::major::kVideo && v && v->width > 0 && v->height != 0 &&
                       v->compression != graph::kCompressionRgb
                   ? com::S_OK
                   : graph::E_TYPE_NOT_ACCEPTED;
    }
    graph::Result OnReceive(graph::Sample* sample) override { return mux_->receiveVideo(sample); }

  private:
    AviMux* const mux_;
};

class MuxOutput final : public graph::OutputPin {
  public:
    explicit MuxOutput(graph::BaseFilter* filter) : OutputPin(filter, "AVI Out") {}
    graph::Result CheckMediaType(const graph::MediaType& type) override {
        return type.majorType == graph::major::kStream ? com::S_OK : graph::E_TYPE_NOT_ACCEPTED;
    }
    graph::Result ProposeMediaType(int index, graph::MediaType* type) override {
        if (index > 0) return com::S_FALSE;
        *type = {};
        type->majorType = graph::major::kStream;
        type->subtype = kAviStreamSubtype;
        type->fixedSizeSamples = false;
        return com::S_OK;
    }
    graph::Result DecideBufferSize(const graph::AllocatorProperties&,
                                   graph::AllocatorProperties* wanted) override {
        wanted->buffers = 1;
        wanted->bufferSize = 16;
        return com::S_OK;
    }
};

}  // namespace

uint8_t measuredFrameRate(uint32_t frames, graph::ReferenceTime lastEnd) {
    if (frames < 2 || lastEnd <= 0) return 1;
    const double rate = double(frames - 1) * graph::kUnitsPerSecond / double(lastEnd);
    return static_cast<uint8_t>(std::clamp<long>(std::lround(rate), 1, 120));
}

AviMux::AviMux() : BaseFilter(kAviMuxClsid, kAviMuxName) {
    video_ = addPin(std::make_unique<MuxVideoInput>(this));
    output_ = addPin(std::make_unique<MuxOutput>(this));
}

AviMux::~AviMux() {
    finishRecording();
}

Result AviMux::OnPause(graph::FilterState from) {
    if (from != graph::FilterState::Stopped) return com::S_OK;
    if (!video_->isConnected() || !output_->isConnected()) return com::S_OK;
    com::ComPtr<FileWriterSink> writer;
    graph::Filter* downstream = output_->peer()->OwnerFilter();
    if (!downstream || com::failed(downstream->QueryInterface(
                           FileWriterSink::kIid, reinterpret_cast<void**>(writer.put())))) {
        log_.warn("the output goes to no file writer: nothing is recorded");
        return com::S_OK;
    }
    std::unique_ptr<FileSink> sink = writer->TakeSink();
    if (!sink) return com::E_FAIL;
    const graph::VideoInfo* v = video_->mediaType().video();
    const StreamDescription video =
        StreamDescription::video(v->compression, 0, v->bitRate, static_cast<uint16_t>(v->width),
                                 static_cast<uint16_t>(std::abs(v->height)));
    auto opened = AviWriter::open(std::move(sink), video, std::nullopt);
    if (!opened.writer) {
        log_.warn("cannot start the recording (errno %d)", opened.error);
        return com::E_FAIL;
    }
    writer_ = std::move(opened.writer);
    sequence_ = 0;
    frames_ = 0;
    lastEnd_ = 0;
    diskFull_ = false;
    return com::S_OK;
}

graph::Result AviMux::receiveVideo(graph::Sample* sample) {
    if (!writer_ || diskFull_) return com::S_OK;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const auto length = static_cast<size_t>(std::max(0, sample->GetActualDataLength()));
    graph::ReferenceTime start = 0, end = 0;
    const bool stamped = sample->GetTime(&start, &end) == com::S_OK;
    FrameExtra extra;
    extra.sequence = sequence_++;
    if (stamped && start >= 0) {
        extra.seconds = static_cast<uint32_t>(start / graph::kUnitsPerSecond);
        extra.microseconds = static_cast<uint32_t>(start % graph::kUnitsPerSecond / 10);
    }
    const int error = writer_->writeVideo({data, length}, FrameType::I, extra);
    if (error == 0) {
        ++frames_;
        if (stamped) lastEnd_ = std::max(lastEnd_, end);
        return com::S_OK;
    }
    if (classifyWriteError(error) == WriteFailure::DiskFull) {
        // What is written stays a complete recording; the rest is lost.
        diskFull_ = true;
        notify(common::notify::kDiskFull, common::notify::kDiskFullResult, 0);
    } else {
        log_.warn("a frame could not be written (errno %d)", error);
    }
    return com::S_OK;
}

void AviMux::OnStop() {
    finishRecording();
}

void AviMux::finishRecording() {
    if (!writer_) return;
    writer_->setVideoFrameRate(measuredFrameRate(frames_, lastEnd_));
    if (int error = writer_->finish(); error != 0)
        log_.warn("the recording could not be finished completely (errno %d)", error);
    writer_->close();
    writer_.reset();
}

}  // namespace vtl::avi
