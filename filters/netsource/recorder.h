#pragma once
// The recorder thread: pops what the event router lets through and writes it
// into the current AVI file and its event index, switching files when the
// application asks. One recorder per source filter; only its thread touches
// the files.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "filters/netsource/event_router.h"
#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/stream_description.h"
#include "platform/os/worker_thread.h"

namespace vtl::netsource {

// What the recorder reports, as the filter's graph notifications.
enum class RecordingFailure : int32_t {
    DescriptionsFailed = 1,  // the stream descriptions could not be made
    CreateFailed = 2,        // folder missing or file exists; also a lost share (errno 64)
    NoRouter = 3,
    NoPath = 4,
    OtherFailure = 5,
};

class RecorderListener {
  public:
    virtual ~RecorderListener() = default;
    // 32785 (reason, system error): the recording failed.
    virtual void onRecordingFailed(RecordingFailure reason, int systemError) = 0;
    // 3 (0x80070070): the disk is full.
    virtual void onDiskFull() = 0;
};

// The filter's current stream values, read when a file is opened.
struct RecorderStreams {
    avi::StreamDescription video;
    std::optional<avi::StreamDescription> audio;  // only when audio is recorded
};

class RecorderStreamSource {
  public:
    virtual ~RecorderStreamSource() = default;
    virtual std::optional<RecorderStreams> currentStreams(bool withAudio) = 0;
};

class Recorder {
  public:
    static constexpr int kSwitchWaitMs = 3000;
    // The system error a lost network share is reported with.
    static constexpr int kLostShareError = 64;

    Recorder(EventRouter& router, RecorderListener& listener, RecorderStreamSource& streams);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void setSaveIndex(bool on);
    bool saveIndex() const;
    void setRecordAudio(bool on);
    bool recordAudio() const;
    std::filesystem::path recordFile() const;

    // While recording, switches to `path` (and its ".idx" beside it) and
    // waits until the thread has taken it; otherwise just stores it. False
    // when the thread did not take it in time.
    bool setRecordFile(const std::filesystem::path& path);

    // Starts the thread unless it runs. False when it cannot be started.
    bool start();
    // Stops the thread and waits for it; the files are finished and closed.
    void stop();
    bool running() const;

  private:
    enum class Ending { Keep, Stop };

    void run(std::stop_token stop);
    // Takes a pending file switch: the current files are finished and closed.
    void serviceSwitch();
    Ending writeVideo(FrameBuffer* frame);
    Ending writeAudio(const AudioBlock& block);
    Ending openFiles();
    Ending reportWriteError(int error);
    void closeFiles();

    EventRouter& router_;
    RecorderListener& listener_;
    RecorderStreamSource& streams_;

    mutable std::mutex mutex_;  // guards the fields down to running_
    std::condition_variable switched_;
    std::filesystem::path aviPath_;
    bool saveIndex_ = false;
    bool recordAudio_ = false;
    // A file switch and its index switch are requested together.
    bool switchPending_ = false;
    std::filesystem::path pendingPath_;
    uint64_t switchRequests_ = 0;
    uint64_t switchesDone_ = 0;
    bool running_ = false;
    // Sleeps in the router until it has something, a switch is requested
    // (the router is woken) or stop.
    os::WorkerThread thread_;

    // Recorder thread only.
    std::unique_ptr<avi::AviWriter> avi_;
    std::unique_ptr<avi::IndexWriter> index_;
    std::filesystem::path currentPath_;
    bool currentSaveIndex_ = false;
    bool currentRecordAudio_ = false;
    uint32_t fileCodec_ = 0;  // the codec of the file's first frame
    bool codecStopped_ = false;
};

}  // namespace vtl::netsource
