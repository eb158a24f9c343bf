/*
 * Keeps the process-wide clock in an atomic pointer that starts at the system clock; setClock
 * swaps it.
 */
#include "platform/os/clock.h"

#include <time.h>

namespace vtl::os {
namespace {

int64_t readMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Truncates to whole milliseconds: 2 s plus 999,999,999 ns gives 2999 ms.
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

const SystemClock kSystemClock;
std::atomic<const Clock*> gClock{&kSystemClock};

}  // namespace

int64_t SystemClock::monotonicMs() const {
    return readMs(CLOCK_MONOTONIC);
}
int64_t SystemClock::wallMs() const {
    return readMs(CLOCK_REALTIME);
}

const Clock& clock() {
    return *gClock.load(std::memory_order_acquire);
}

void setClock(const Clock* replacement) {
    // A null replacement restores the system clock.
    gClock.store(replacement ? replacement : &kSystemClock, std::memory_order_release);
}

}  // namespace vtl::os
