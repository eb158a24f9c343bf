#pragma once
// Rebuilding the event index (".idx") of a recording whose index is missing
// or of another format. Recordings of ours carry each frame's event byte in
// "02ex", which gives the index exactly as the writer made it; recordings
// without "02ex" fall back to the motion-JPEG cameras' frame information
// block after each picture. The new index replaces the old by rename, and a
// recording a writer still holds is left alone.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "formats/avi/avi_reader.h"
#include "formats/avi/avi_repair.h"
#include "platform/os/worker_thread.h"

namespace vtl::viewer {

struct RebuildResult {
    int error = 0;  // errno; EBUSY while a writer holds the files
    uint32_t frames = 0;
    size_t records = 0;
    bool fromFrameData = false;  // from "02ex", not from the picture scan
    bool cancelled = false;
};

// Called with the percentage of the file read; returning false cancels
// (the old index, if any, then stays).
using RebuildProgress = std::function<bool(int percent)>;

RebuildResult rebuildIndex(const std::filesystem::path& recording,
                           const RebuildProgress& progress = {});

// The picture scan: each JPEG picture counted, a record for each whose
// information block reports motion or the digital input.
avi::DerivedEvents scanJpegEvents(const avi::ByteSource& source,
                                  const std::function<bool(uint64_t offset)>& progress = {});

// Rebuilds a list of indexes on its own thread ("vtl-index"), reporting
// progress and completion.
class IndexRebuildJob {
  public:
    struct Status {
        size_t done = 0;  // recordings finished
        size_t total = 0;
        int percent = 0;  // of the whole list
        bool finished = false;
        std::vector<RebuildResult> results;
    };
    // Called on the job's thread, holding no lock, whenever the percentage
    // changes and once when the job has finished; read status() from it.
    using Notify = std::function<void()>;

    IndexRebuildJob() = default;
    ~IndexRebuildJob() { worker_.stop(); }
    IndexRebuildJob(const IndexRebuildJob&) = delete;
    IndexRebuildJob& operator=(const IndexRebuildJob&) = delete;

    bool start(std::vector<std::filesystem::path> recordings, Notify notify);
    Status status() const;
    void cancel() { worker_.requestStop(); }
    void join() { worker_.join(); }

  private:
    void publish(const Status& status);

    // The one crossing from the job's thread to its owner: the latest
    // status, a single slot replaced whole under mutex_.
    mutable std::mutex mutex_;
    Status status_;
    Notify notify_;
    os::WorkerThread worker_;
};

}  // namespace vtl::viewer
