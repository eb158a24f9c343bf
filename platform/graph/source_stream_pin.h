#pragma once
// An output pin with its own streaming thread: from the filter's Pause to its
// Stop the thread takes a buffer, lets FillBuffer fill it and delivers it,
// until FillBuffer reports the end of the stream or a stop is requested.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/graph/base_filter.h"

namespace vtl::graph {

class SourceStreamPin : public OutputPin {
  public:
    SourceStreamPin(BaseFilter* filter, std::string name) : OutputPin(filter, std::move(name)) {}
    ~SourceStreamPin() override;

    Result Active() override;
    Result Inactive() override;

  protected:
    // S_OK: deliver the sample; S_FALSE: end of stream (nothing delivered);
    // a failure ends the stream with a stream-error notification.
    virtual Result FillBuffer(Sample* sample) = 0;
    virtual void OnThreadStart() {}
    virtual void OnThreadStop() {}

    bool stopRequested() const { return stop_.load(); }
    // Waits up to `ms`; false (at once) when a stop was requested meanwhile.
    // Fill steps pace themselves with it so Stop never waits for a pacing delay.
    bool waitFor(int64_t ms);

  private:
    void threadMain();

    std::thread thread_;  // started by Active, joined by Inactive (both on the state-change thread)
    std::atomic<bool> stop_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;  // signalled on a stop request; waitMutex_ guards nothing else
};

}  // namespace vtl::graph
