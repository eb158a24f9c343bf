/*
 * Turns the media graph's pin calls into one AVI recording. OnPause, when leaving Stopped with a
 * connected output and a video input, takes the file the downstream File Writer created and opens
 * an AviWriter on it. receive and endOfStream then copy samples into the Interleave queue and
 * write whatever it releases, all under lock_. OnStop, or the destructor, drains the queue, sets
 * the measured frame rate and finishes the file. A full disk stops further writing and raises a
 * notification, sent only after lock_ is released.
 */
#include "formats/avi/graph/avi_mux.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/notification_codes.h"
#include "formats/avi/write_error.h"

namespace vtl::avi {
namespace {

// An input pin that forwards type checks, samples and end of stream to the mux; its end of stream
// always reports S_OK.
class MuxInput final : public graph::InputPin {
  public:
    MuxInput(AviMux* mux, const char* name) : InputPin(mux, name), mux_(mux) {}
    graph::Result CheckMediaType(const graph::MediaType& type) override {
        return mux_->checkInputType(this, type);
    }
    graph::Result OnReceive(graph::Sample* sample) override { return mux_->receive(this, sample); }
    graph::Result OnEndOfStream() override {
        mux_->endOfStream(this);
        return com::S_OK;
    }

  private:
    AviMux* const mux_;
};

// The mux sends no samples down this pin, because the recording reaches the file through the
// writer's sink. The output only has to connect with a stream type.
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
    // One 16-byte buffer is enough, since this pin never delivers a sample.
    graph::Result DecideBufferSize(const graph::AllocatorProperties&,
                                   graph::AllocatorProperties* wanted) override {
        wanted->buffers = 1;
        wanted->bufferSize = 16;
        return com::S_OK;
    }
};

// Copies the negotiated wave format, field by field and extra bytes included, into the block the
// writer puts in the audio header. streamOf has already capped the extra bytes at
// kMaxWaveExtraBytes.
WaveFormatBlock waveFormatOf(const graph::WaveFormat& w) {
    return {w.formatTag,     w.channels, w.samplesPerSecond, w.averageBytesPerSecond, w.blockAlign,
            w.bitsPerSample, w.extra};
}

}  // namespace

// Fewer than two frames, or no positive end time, give 1. Otherwise, for example, 51 frames whose
// last end is two seconds give 50 ÷ 2 = 25. The rounded rate is clamped to 1..120 before it
// narrows to a byte.
uint8_t measuredFrameRate(uint32_t frames, graph::ReferenceTime lastEnd) {
    if (frames < 2 || lastEnd <= 0) return 1;
    const double rate = double(frames - 1) * graph::kUnitsPerSecond / double(lastEnd);
    return static_cast<uint8_t>(std::clamp<long>(std::lround(rate), 1, 120));
}

// Pin order as it always was: the first input, the output, then the second
// input.
AviMux::AviMux() : BaseFilter(kAviMuxClsid, kAviMuxName) {
    inputs_[0] = addPin(std::make_unique<MuxInput>(this, "Input 01"));
    output_ = addPin(std::make_unique<MuxOutput>(this));
    inputs_[1] = addPin(std::make_unique<MuxInput>(this, "Input 02"));
}

AviMux::~AviMux() {
    finishRecording();
}

std::optional<MuxStream> AviMux::streamOf(const graph::MediaType& type) {
    if (type.majorType == graph::major::kVideo) {
        // Video needs a positive width, a nonzero height of either sign, and any compression but
        // uncompressed RGB.
        const graph::VideoInfo* v = type.video();
        if (v && v->width > 0 && v->height != 0 && v->compression != graph::kCompressionRgb)
            return MuxStream::Video;
    } else if (type.majorType == graph::major::kAudio) {
        // The header counts audio in blocks: a format without them has no place.
        const graph::WaveFormat* w = type.audio();
        if (w && w->blockAlign > 0 && w->averageBytesPerSecond > 0 && w->channels > 0 &&
            w->extra.size() <= kMaxWaveExtraBytes)
            return MuxStream::Audio;
    }
    // Any other major type, or a format that fails its checks, has no stream.
    return std::nullopt;
}

graph::Result AviMux::checkInputType(const graph::InputPin* pin,
                                     const graph::MediaType& type) const {
    const auto stream = streamOf(type);
    if (!stream) return graph::E_TYPE_NOT_ACCEPTED;
    // The other input is whichever of the two this one isn't. A type is refused when the other
    // input is already connected with the same kind of stream, so the mux takes one video and one
    // audio stream at most.
    const graph::InputPin* other = pin == inputs_[0] ? inputs_[1] : inputs_[0];
    if (other->isConnected() && streamOf(other->mediaType()) == stream)
        return graph::E_TYPE_NOT_ACCEPTED;
    return com::S_OK;
}

// Returns the first connected input carrying that kind of stream, or null.
const graph::InputPin* AviMux::inputOf(MuxStream stream) const {
    for (const graph::InputPin* in : inputs_)
        if (in->isConnected() && streamOf(in->mediaType()) == stream) return in;
    return nullptr;
}

Result AviMux::OnPause(graph::FilterState from) {
    // Only the step from Stopped starts a recording; pausing again from running keeps the current
    // one.
    if (from != graph::FilterState::Stopped) return com::S_OK;
    const graph::InputPin* video = inputOf(MuxStream::Video);
    const graph::InputPin* audio = inputOf(MuxStream::Audio);
    // Without a connected output or a video input the filter still pauses but records nothing:
    // writer_ stays null, so receive drops every sample.
    if (!output_->isConnected()) return com::S_OK;
    if (!video) {
        if (audio) log_.warn("a recording needs a video input: nothing is recorded");
        return com::S_OK;
    }
    com::ComPtr<FileWriterSink> writer;
    // The file comes only from a peer that answers the FileWriterSink interface.
    graph::Filter* downstream = output_->peer()->OwnerFilter();
    if (!downstream || com::failed(downstream->QueryInterface(
                           FileWriterSink::kIid, reinterpret_cast<void**>(writer.put())))) {
        log_.warn("the output goes to no file writer: nothing is recorded");
        return com::S_OK;
    }
    // Null when the writer holds no file, for instance when it was already taken, since TakeSink
    // hands it over once; pausing then fails.
    std::unique_ptr<FileSink> sink = writer->TakeSink();
    if (!sink) return com::E_FAIL;
    const graph::VideoInfo* v = video->mediaType().video();
    // streamOf accepts a negative height, so only its magnitude goes into the header.
    const StreamDescription videoStream =
        StreamDescription::video(v->compression, 0, v->bitRate, static_cast<uint16_t>(v->width),
                                 static_cast<uint16_t>(std::abs(v->height)));
    std::optional<StreamDescription> audioStream;
    if (audio) audioStream = StreamDescription::audio(waveFormatOf(*audio->mediaType().audio()));
    auto opened = AviWriter::open(std::move(sink), videoStream, audioStream);
    if (!opened.writer) {
        log_.warn("cannot start the recording (errno %d)", opened.error);
        return com::E_FAIL;
    }
    // The per-recording state is reset under the lock the input threads take, so no sample sees
    // the previous recording's counters.
    std::lock_guard lock(lock_);
    writer_ = std::move(opened.writer);
    pending_.reset(true, audio != nullptr);
    sequence_[0] = sequence_[1] = 0;
    frames_ = 0;
    lastEnd_ = 0;
    diskFull_ = false;
    return com::S_OK;
}

graph::Result AviMux::receive(const graph::InputPin* pin, graph::Sample* sample) {
    const auto stream = streamOf(pin->mediaType());
    if (!stream) return com::S_OK;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // A negative actual length counts as an empty sample.
    const auto length = static_cast<size_t>(std::max(0, sample->GetActualDataLength()));
    MuxItem item;
    // A sample whose time could not be read is unstamped, and Interleave gives it the previous
    // sample's start.
    item.stamped = sample->GetTime(&item.start, &item.end) == com::S_OK;
    bool filled = false;
    {
        std::lock_guard lock(lock_);
        // Before a recording starts, after it ends, or once the disk filled, samples are still
        // accepted but dropped.
        if (!writer_ || diskFull_) return com::S_OK;
        // The copy outlives the sample while it waits for the other stream.
        item.data.assign(data, data + length);
        pending_.push(*stream, std::move(item));
        // Writing happens on the caller's thread while the lock is held; the disk-full
        // notification waits until the lock is released.
        filled = writeReadyLocked(false);
    }
    if (filled) notify(common::notify::kDiskFull, common::notify::kDiskFullResult, 0);
    return com::S_OK;
}

void AviMux::endOfStream(const graph::InputPin* pin) {
    const auto stream = streamOf(pin->mediaType());
    if (!stream) return;
    bool filled = false;
    {
        std::lock_guard lock(lock_);
        if (!writer_) return;
        // Marking the stream ended lets the other stream's held samples go without waiting for it.
        pending_.end(*stream);
        filled = writeReadyLocked(false);
    }
    if (filled) notify(common::notify::kDiskFull, common::notify::kDiskFullResult, 0);
}

bool AviMux::writeReadyLocked(bool draining) {
    while (!diskFull_) {
        // draining is true only from finishRecording, which writes out everything left.
        auto next = pending_.next(draining);
        if (!next) return false;
        auto& [stream, item] = *next;
        FrameExtra extra;
        // Sequence numbers count per stream from 0 and advance even when the write then fails.
        extra.sequence = sequence_[size_t(stream)]++;
        // A negative start leaves the time fields at their defaults. Otherwise the 100-ns value
        // splits into seconds and microseconds, so 12,345,678 gives 1 s and 234,567 µs.
        if (item.start >= 0) {
            extra.seconds = static_cast<uint32_t>(item.start / graph::kUnitsPerSecond);
            extra.microseconds = static_cast<uint32_t>(item.start % graph::kUnitsPerSecond / 10);
        }
        const int error = stream == MuxStream::Video
                              ? writer_->writeVideo(item.data, FrameType::I, extra)
                              : writer_->writeAudio(item.data, extra);
        // Only video that was written counts toward the frame rate, and only stamped frames move
        // lastEnd_.
        if (error == 0) {
            if (stream == MuxStream::Video) {
                ++frames_;
                if (item.stamped) lastEnd_ = std::max(lastEnd_, item.end);
            }
            continue;
        }
        // A full disk stops all further writes for this recording. Any other error loses just this
        // sample, and the loop goes on.
        if (classifyWriteError(error) == WriteFailure::DiskFull) {
            // What is written stays a complete recording; the rest is lost.
            diskFull_ = true;
            return true;
        }
        log_.warn("a sample could not be written (errno %d)", error);
    }
    return false;
}

void AviMux::OnStop() {
    finishRecording();
}

// Runs from OnStop and again from the destructor; the null writer_ check makes the second call do
// nothing. Leftover samples are written before the frame rate and the final headers, and a disk
// that fills during this drain is still notified.
void AviMux::finishRecording() {
    bool filled = false;
    {
        std::lock_guard lock(lock_);
        if (!writer_) return;
        filled = writeReadyLocked(true);
        writer_->setVideoFrameRate(measuredFrameRate(frames_, lastEnd_));
        if (int error = writer_->finish(); error != 0)
            log_.warn("the recording could not be finished completely (errno %d)", error);
        writer_->close();
        writer_.reset();
    }
    if (filled) notify(common::notify::kDiskFull, common::notify::kDiskFullResult, 0);
}

}  // namespace vtl::avi
