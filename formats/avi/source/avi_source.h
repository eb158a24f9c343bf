#pragma once
// "AVI Splitter": reads a recording with libavformat and offers one output
// pin for its first video stream ("Video") and one for its first audio stream
// ("Audio"); the "02ex" data stream of the suite's recordings is left out.
// Samples are stamped in stream time from the position set last, so a
// frame before that position carries a negative time: the decoder decodes it
// and shows nothing of it, which makes a seek land on the exact frame. At
// rates of 8 and above the video pin delivers key frames only.

#include <atomic>
#include <mutex>
#include <string>

#include "platform/graph/file_source_filter.h"
#include "platform/graph/filter_interfaces.h"

namespace vtl::avi {

using com::operator""_guid;

constexpr com::Guid kAviSourceClsid = "{1B544C20-A4C4-4DA5-8F1C-3A3E9B5E7C01}"_guid;
constexpr const char* kAviSourceName = "AVI Splitter";

// Rates from here on deliver key frames only.
constexpr double kKeyFramesOnlyRate = 8.0;

class AviSourceFilter final
    : public graph::FilterWithInterfaces<graph::FileSourceFilter, graph::MediaSeeking> {
  public:
    AviSourceFilter();

    com::Result Load(const char* fileName) override;
    com::Result GetCurFile(char* fileName, int32_t size) override;

    // The position of the last seek (where stream time 0 lies) and the rest.
    com::Result GetDuration(int64_t* duration) override;
    com::Result GetCurrentPosition(int64_t* position) override;
    com::Result GetStopPosition(int64_t* position) override;
    com::Result SetPositions(const int64_t* current, const int64_t* stop) override;
    com::Result SetRate(double rate) override;
    com::Result GetRate(double* rate) override;
    com::Result GetFrameCount(int64_t* frames) override;
    com::Result FrameToTime(int64_t frame, int64_t* time) override;

    struct Window {
        std::string path;
        int64_t start = 0;
        int64_t stop = 0;
    };
    // What a pin thread reads when it starts.
    Window window() const;
    double rate() const { return rate_.load(); }

  private:
    class StreamPin;

    mutable std::mutex mutex_;
    // Guarded by mutex_ (fixed once loaded, except the positions).
    std::string path_;
    bool loaded_ = false;
    int64_t duration_ = 0;
    int64_t start_ = 0;
    int64_t stop_ = 0;
    int64_t frameCount_ = 0;
    int64_t frameNum_ = 0, frameDen_ = 1;  // the video stream's time base
    std::atomic<double> rate_{1.0};
};

}  // namespace vtl::avi
