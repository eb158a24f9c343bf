#pragma once
// A filter with one input pin "In" that shows (or consumes) samples.
// Stamped samples wait until their stream time is due on the graph's clock
// (and while paused, until the graph runs); unstamped samples are rendered
// at once. End of stream is reported to the graph as the complete event.

#include <condition_variable>
#include <mutex>

#include "platform/graph/filter_interfaces.h"
#include "platform/graph/renderers.h"

namespace vtl::graph {

class RendererFilter : public FilterWithInterfaces<PausedPicture> {
  public:
    Result SetShowWhilePaused(bool show) override {
        showWhilePaused_ = show;
        return com::S_OK;
    }

    InputPin* input() const { return input_; }
    // Off: every sample is rendered on arrival, whatever its stamps say.
    void setSyncToClock(bool sync) { syncToClock_ = sync; }

  protected:
    RendererFilter(const Guid& clsid, std::string defaultName);

    virtual Result CheckMediaType(const MediaType& type) = 0;
    virtual Result DoRenderSample(Sample* sample) = 0;
    virtual Result Connected(const MediaType&) { return com::S_OK; }
    // What the input pin asks of the upstream allocator (nothing by default),
    // and the allocator upstream then chose, before any sample arrives.
    virtual Result GetAllocatorRequirements(AllocatorProperties*) { return com::E_NOTIMPL; }
    virtual void AllocatorAgreed(Allocator*) {}

    void StateChanged() override;

  private:
    class In;
    Result receive(Sample* sample);
    // False when the wait ended because of a stop or a flush.
    bool waitUntilDue(Sample* sample);

    InputPin* input_;
    std::atomic<bool> syncToClock_{true};
    std::atomic<bool> showWhilePaused_{false};
    // Whether the sample shown while paused was taken since the last stop or
    // flush; only the pin's streaming call and StateChanged touch it.
    std::atomic<bool> pausedPictureShown_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;  // state changes and flushes; waitMutex_ guards nothing else
};

}  // namespace vtl::graph
