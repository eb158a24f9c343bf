#pragma once
// A thread that calls a function at a fixed period, sleeping to absolute
// monotonic deadlines so the period does not drift with the work done at
// each tick. Ticks a busy machine delayed are made up at once, so the
// average rate holds (audio drained at 29 ms a block must not fall behind
// its 30 ms source); after a stall of more than a second the count starts
// again from now instead of bursting.
// stop() ends the thread and joins it; the caller must hold no lock the
// function takes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vtl::audio {

class PeriodicTimer {
  public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Not while running. `name` names the thread.
    void start(std::chrono::microseconds period, std::function<void()> tick, const char* name);
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    void loop(std::chrono::microseconds period, const char* name);

    std::function<void()> tick_;  // set before the thread starts, read only by it
    std::thread thread_;          // started and joined by the owner's thread
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
};

}  // namespace vtl::audio
