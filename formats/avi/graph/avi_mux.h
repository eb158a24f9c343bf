#pragma once
#include <memory>
#include <mutex>
#include <optional>

#include "formats/avi/avi_writer.h"
#include "formats/avi/graph/avi_filters.h"
#include "formats/avi/interleave.h"
#include "platform/graph/base_filter.h"

namespace vtl::avi {

// Writes the samples of its two inputs — one video stream (any compressed
// picture) and at most one audio stream (any wave format) — with their time
// stamps, interleaved by time, into one recording over the file of the writer
// on its output. The frame rate in the header is measured from the video
// stamps and written when the recording ends.
//
// Threads: each input is called on its upstream pin's thread. Both go
// through `lock_`, so the two take turns at the file.
class AviMux final : public graph::BaseFilter {
  public:
    AviMux();
    ~AviMux() override;

    // What an input takes: a video type unless the other input has one, an
    // audio type unless the other input has one.
    graph::Result checkInputType(const graph::InputPin* pin, const graph::MediaType& type) const;
    // Input pin threads.
    graph::Result receive(const graph::InputPin* pin, graph::Sample* sample);
    void endOfStream(const graph::InputPin* pin);

  protected:
    Result OnPause(graph::FilterState from) override;
    void OnStop() override;

  private:
    static std::optional<MuxStream> streamOf(const graph::MediaType& type);
    const graph::InputPin* inputOf(MuxStream stream) const;
    // Writes what may go now; under lock_. True when the disk just filled.
    bool writeReadyLocked(bool draining);
    void finishRecording();

    graph::InputPin* inputs_[2] = {};
    graph::OutputPin* output_ = nullptr;

    // The mux lock: guards everything below. Pause sets it up, the input
    // threads queue and write under it, Stop (once no input call is inside)
    // writes the rest and finishes. Only notifications go out, after it is
    // released.
    std::mutex lock_;
    std::unique_ptr<AviWriter> writer_;
    Interleave pending_;
    uint32_t sequence_[2] = {};
    uint32_t frames_ = 0;
    graph::ReferenceTime lastEnd_ = 0;
    bool diskFull_ = false;
};

// The frame rate a recording's header gives: (frames − 1) ÷ the last end
// time, rounded, 1 to 120.
uint8_t measuredFrameRate(uint32_t frames, graph::ReferenceTime lastEnd);

}  // namespace vtl::avi
