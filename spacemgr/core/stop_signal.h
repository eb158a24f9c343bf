#pragma once
// How the space manager learns that it must end. Every wait, walk and
// deletion loop asks, so that it ends within milliseconds even in the middle
// of a long deletion. The program answers from the manager's two events;
// tests and benchmarks raise a StopFlag.

#include <condition_variable>
#include <mutex>

namespace vtl::spacemgr {

class StopSignal {
  public:
    virtual ~StopSignal() = default;
    // Waits up to `timeoutMs` (0: only looks); true once a stop is asked for.
    virtual bool waitForStop(int timeoutMs) = 0;
};

// A stop any thread can raise.
class StopFlag final : public StopSignal {
  public:
    void request() {
        {
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        changed_.notify_all();
    }
    bool waitForStop(int timeoutMs) override {
        std::unique_lock lock(mutex_);
        if (timeoutMs > 0)
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return requested_; });
        return requested_;
    }

  private:
    std::mutex mutex_;  // guards requested_
    std::condition_variable changed_;
    bool requested_ = false;
};

}  // namespace vtl::spacemgr
