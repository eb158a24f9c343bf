#pragma once
// An output pin with its own streaming thread: from the filter's Pause to its
// Stop the thread takes a buffer, lets FillBuffer fill it and delivers it,
// until FillBuffer reports the end of the stream or a stop is requested.

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "platform/graph/base_filter.h"
#include "platform/os/worker_thread.h"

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
    // After each delivery of a filled sample, with the downstream pin's answer
    // (a failure ends the stream): what counts delivered frames counts here.
    virtual void OnDelivered(Result /*delivered*/) {}
    virtual void OnThreadStart() {}
    virtual void OnThreadStop() {}

    // Pin thread only: fires when a stop is requested, so FillBuffer can
    // block on its source's queue and still end at once.
    std::stop_token stopToken() const { return stop_; }
    bool stopRequested() const { return stop_.stop_requested(); }
    // Waits up to `ms`; false (at once) when a stop was requested meanwhile.
    // Fill steps pace themselves with it so Stop never waits for a pacing delay.
    bool waitFor(int64_t ms);

  private:
    void threadMain(std::stop_token stop);

    // Started by Active, stopped by Inactive (both on the state-change thread).
    os::WorkerThread thread_;
    std::stop_token stop_;  // pin thread only: the running thread's token
    std::mutex waitMutex_;
    std::condition_variable_any wake_;  // waitFor sleeps on it; waitMutex_ guards nothing else
};

}  // namespace vtl::graph
