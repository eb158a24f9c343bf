#pragma once
#include <memory>
#include <optional>

#include "formats/avi/avi_writer.h"
#include "formats/avi/graph/avi_filters.h"
#include "platform/graph/base_filter.h"

namespace vtl::avi {

// Writes the video samples of its input, with their time stamps, into one
// recording over the file of the writer on its output. The frame rate in the
// header is measured from the stamps and written when the recording ends.
class AviMux final : public graph::BaseFilter {
  public:
    AviMux();
    ~AviMux() override;

    // Input pin thread.
    graph::Result receiveVideo(graph::Sample* sample);

  protected:
    Result OnPause(graph::FilterState from) override;
    void OnStop() override;

  private:
    void finishRecording();

    graph::InputPin* video_ = nullptr;
    graph::OutputPin* output_ = nullptr;

    // Opened by Pause, written by the input's thread, finished by Stop (after
    // the streaming gate is idle), so never used by two threads at once.
    std::unique_ptr<AviWriter> writer_;
    uint32_t sequence_ = 0;
    uint32_t frames_ = 0;
    graph::ReferenceTime lastEnd_ = 0;
    bool diskFull_ = false;
};

// The frame rate a recording's header gives: (frames − 1) ÷ the last end
// time, rounded, 1 to 120.
uint8_t measuredFrameRate(uint32_t frames, graph::ReferenceTime lastEnd);

}  // namespace vtl::avi
