/*
 * Runs a worker thread that takes video frames and audio blocks from the event router and writes
 * them to an AVI file, plus an index file beside it when enabled. Settings and the path are set
 * from any thread under mutex_. The thread copies them into its own current* fields when it starts
 * and whenever it takes a pending switch, so index and audio changes apply only then.
 * setRecordFile hands a new path to the running thread by numbering the request, waking the
 * router, and waiting on switched_ until switchesDone_ reaches that number. Files open at the
 * first item written; a write failure is reported to the listener and, except for a lost share,
 * ends the thread.
 */
#include "filters/netsource/recorder.h"

#include <chrono>

#include "formats/avi/write_error.h"

namespace vtl::netsource {
namespace {

// Per-chunk extra data; audio chunks always pass event 0.
avi::FrameExtra extraOf(uint32_t sequence, uint32_t seconds, uint32_t microseconds, uint8_t event) {
    avi::FrameExtra extra;
    extra.sequence = sequence;
    extra.seconds = seconds;
    extra.microseconds = microseconds;
    extra.event = event;
    return extra;
}

}  // namespace

Recorder::Recorder(EventRouter& router, RecorderListener& listener, RecorderStreamSource& streams)
    : router_(router), listener_(listener), streams_(streams) {}

Recorder::~Recorder() {
    stop();
}

void Recorder::setSaveIndex(bool on) {
    std::lock_guard lock(mutex_);
    saveIndex_ = on;
}

bool Recorder::saveIndex() const {
    std::lock_guard lock(mutex_);
    return saveIndex_;
}

void Recorder::setRecordAudio(bool on) {
    std::lock_guard lock(mutex_);
    recordAudio_ = on;
}

bool Recorder::recordAudio() const {
    std::lock_guard lock(mutex_);
    return recordAudio_;
}

std::filesystem::path Recorder::recordFile() const {
    std::lock_guard lock(mutex_);
    return aviPath_;
}

// When not running, the path is only stored and is taken when run starts. When running, the same
// path with no switch pending returns true at once and keeps the open file.
bool Recorder::setRecordFile(const std::filesystem::path& path) {
    uint64_t request = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            aviPath_ = path;
            return true;
        }
        if (path == aviPath_ && !switchPending_) return true;
        aviPath_ = path;
        pendingPath_ = path;
        switchPending_ = true;
        // The wait ends when switchesDone_ reaches this number, when the thread stops, or after
        // kSwitchWaitMs. It returns false only if the timeout passes with neither of the first
        // two.
        request = ++switchRequests_;
    }
    router_.wake();
    std::unique_lock lock(mutex_);
    return switched_.wait_for(lock, std::chrono::milliseconds(kSwitchWaitMs),
                              [&] { return switchesDone_ >= request || !running_; });
}

// running_ is set before the thread starts, so a concurrent start returns true at once. It is
// cleared again if the thread cannot be started.
bool Recorder::start() {
    {
        std::lock_guard lock(mutex_);
        if (running_) return true;
        running_ = true;
    }
    // A thread that ended by itself is joined first.
    if (thread_.start("vtl-record", [this](std::stop_token stop) { run(stop); })) return true;
    std::lock_guard lock(mutex_);
    running_ = false;
    return false;
}

void Recorder::stop() {
    thread_.stop();
}

bool Recorder::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Called on the recorder thread at the top of each loop turn. The path and the index and audio
// settings are copied under the lock; the router reset and file close happen outside it. The next
// item written then opens files at the new path.
void Recorder::serviceSwitch() {
    std::filesystem::path path;
    {
        std::lock_guard lock(mutex_);
        if (!switchPending_) return;
        path = pendingPath_;
        switchPending_ = false;
        currentSaveIndex_ = saveIndex_;
        currentRecordAudio_ = recordAudio_;
    }
    // The next file starts clean, at a key frame.
    router_.reset();
    closeFiles();
    currentPath_ = path;
    {
        std::lock_guard lock(mutex_);
        // switchesDone_ advances only after the old files are closed, so a waiting setRecordFile
        // returns with them already finished.
        ++switchesDone_;
    }
    switched_.notify_all();
}

// Takes the settings and counts every switch requested before the thread ran as done. The path and
// stream descriptions are checked once before the loop. Each turn then writes at most one video
// frame and one audio block, and sleeps in the router only when neither was there.
void Recorder::run(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        currentPath_ = aviPath_;
        currentSaveIndex_ = saveIndex_;
        currentRecordAudio_ = recordAudio_;
        switchPending_ = false;
        switchesDone_ = switchRequests_;
    }
    Ending ending = Ending::Keep;
    if (currentPath_.empty()) {
        listener_.onRecordingFailed(RecordingFailure::NoPath, 0);
        ending = Ending::Stop;
    } else if (!streams_.currentStreams(currentRecordAudio_)) {
        listener_.onRecordingFailed(RecordingFailure::DescriptionsFailed, 0);
        ending = Ending::Stop;
    }
    while (ending == Ending::Keep && !stop.stop_requested()) {
        serviceSwitch();
        bool worked = false;
        if (FrameBuffer* frame = router_.popVideo()) {
            worked = true;
            ending = writeVideo(frame);
            router_.releaseVideo(frame);
        }
        if (ending == Ending::Keep && currentRecordAudio_) {
            if (AudioBlock* block = router_.popAudio()) {
                worked = true;
                ending = writeAudio(*block);
                router_.releaseAudio(block);
            }
        }
        if (!worked) router_.waitForWork(stop, currentRecordAudio_);
    }
    // On every exit the files are finished and running_ cleared. notify_all wakes any
    // setRecordFile waiting for a switch that will not be taken.
    closeFiles();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    switched_.notify_all();
}

// Opens the AVI with the stream descriptions current at this moment, so a file opened after a
// switch uses the latest values. It also clears the codec lock for the new file. Open errors are
// mapped to disk full, CreateFailed or OtherFailure, and all of them end the thread.
Recorder::Ending Recorder::openFiles() {
    auto streams = streams_.currentStreams(currentRecordAudio_);
    if (!streams) {
        listener_.onRecordingFailed(RecordingFailure::DescriptionsFailed, 0);
        return Ending::Stop;
    }
    auto opened = avi::AviWriter::open(currentPath_, streams->video, streams->audio);
    if (!opened.writer) {
        const int error = opened.error;
        switch (avi::classifyWriteError(error)) {
            case avi::WriteFailure::DiskFull:
                listener_.onDiskFull();
                break;
            case avi::WriteFailure::MissingOrExists:
                listener_.onRecordingFailed(RecordingFailure::CreateFailed, error);
                break;
            default:
                listener_.onRecordingFailed(RecordingFailure::OtherFailure, error);
                break;
        }
        return Ending::Stop;
    }
    avi_ = std::move(opened.writer);
    fileCodec_ = 0;
    codecStopped_ = false;
    return Ending::Keep;
}

// A lost share is reported as CreateFailed with kLostShareError and recording continues. Disk full
// and every other error end the thread.
Recorder::Ending Recorder::reportWriteError(int error) {
    switch (avi::classifyWriteError(error)) {
        case avi::WriteFailure::DiskFull:
            listener_.onDiskFull();
            return Ending::Stop;
        case avi::WriteFailure::ShareLost:
            listener_.onRecordingFailed(RecordingFailure::CreateFailed, kLostShareError);
            return Ending::Keep;
        default:
            listener_.onRecordingFailed(RecordingFailure::OtherFailure, error);
            return Ending::Stop;
    }
}

Recorder::Ending Recorder::writeVideo(FrameBuffer* frame) {
    if (!avi_ && openFiles() == Ending::Stop) return Ending::Stop;
    const FrameHeader& h = frame->header;
    const uint32_t codec = h.format.codec();
    // The first frame fixes the file's codec. A frame with another codec is reported once, after
    // which all later video and audio for this file is dropped without ending the thread, until
    // openFiles runs again.
    if (fileCodec_ == 0) fileCodec_ = codec;
    if (codec != fileCodec_) {
        // Frames of another codec cannot share the file's stream.
        if (!codecStopped_) listener_.onRecordingFailed(RecordingFailure::OtherFailure, 0);
        codecStopped_ = true;
    }
    if (codecStopped_) return Ending::Keep;

    const int error =
        avi_->writeVideo({frame->data(), frame->length}, static_cast<avi::FrameType>(h.frameType),
                         extraOf(h.sequence, h.seconds, h.microseconds, h.eventByte));
    if (error != 0) return reportWriteError(error);
    if (!currentSaveIndex_) return Ending::Keep;
    // The index opens at the first frame written while saving is on, at indexPathFor the AVI path.
    // It gets one addFrame per written video frame, flagged from that frame's event byte.
    if (!index_) {
        auto opened = avi::IndexWriter::open(avi::indexPathFor(currentPath_));
        if (!opened.writer) return reportWriteError(opened.error);
        index_ = std::move(opened.writer);
    }
    const int indexError = index_->addFrame(avi::eventFlags(h.eventByte));
    return indexError == 0 ? Ending::Keep : reportWriteError(indexError);
}

Recorder::Ending Recorder::writeAudio(const AudioBlock& block) {
    if (!avi_ && openFiles() == Ending::Stop) return Ending::Stop;
    if (codecStopped_) return Ending::Keep;
    const int error =
        avi_->writeAudio({block.data.data(), block.length},
                         extraOf(block.sequence, block.seconds, block.microseconds, 0));
    return error == 0 ? Ending::Keep : reportWriteError(error);
}

// The AVI is finished before it is closed. Both pointers are reset, so the next write opens new
// files.
void Recorder::closeFiles() {
    if (avi_) {
        avi_->finish();
        avi_->close();
        avi_.reset();
    }
    if (index_) {
        index_->close();
        index_.reset();
    }
}

}  // namespace vtl::netsource
