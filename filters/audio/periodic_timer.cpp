/*
 * Runs PeriodicTimer's worker thread. start() stores the function and launches loop(), which waits
 * on wake_ until each absolute deadline and then calls the function. stop() raises stopping_ under
 * the mutex, notifies the thread and joins it.
 */
#include "filters/audio/periodic_timer.h"

#include "platform/os/thread_name.h"

namespace vtl::audio {

namespace {
constexpr auto kMaxCatchUp = std::chrono::seconds(1);
}

void PeriodicTimer::start(std::chrono::microseconds period, std::function<void()> tick,
                          const char* name) {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    tick_ = std::move(tick);
    thread_ = std::thread([this, period, name] { loop(period, name); });
}

void PeriodicTimer::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    tick_ = nullptr;
}

void PeriodicTimer::loop(std::chrono::microseconds period, const char* name) {
    os::nameThisThread(name);
    auto deadline = std::chrono::steady_clock::now() + period;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The predicate returns true only once stopping_ is set, so a stop during the wait
            // ends the loop. The tick runs outside the lock.
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
        }
        tick_();
        deadline += period;
        const auto now = std::chrono::steady_clock::now();
        // Within a second of lag the ticks run back to back until they catch up. Example: with a
        // 30 ms period, a 2.5 s stall puts the deadline at now + 30 ms instead of firing about 83
        // ticks at once.
        if (now - deadline > kMaxCatchUp) deadline = now + period;
    }
}

}  // namespace vtl::audio
