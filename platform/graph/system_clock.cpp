/*
 * Reads CLOCK_MONOTONIC in 100 ns units for the plain system clock. The rate clock keeps an anchor
 * pair under a mutex and reads as base_ plus the system time elapsed since the anchor, times the
 * rate; setRate moves the anchor to the current reading first.
 */
#include "platform/graph/system_clock.h"

#include <time.h>

namespace vtl::graph {

namespace {

ReferenceTime systemNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds divided by 100 give clock units: 2 s and 500,000,000 ns become 25,000,000.
    return ReferenceTime{ts.tv_sec} * kUnitsPerSecond + ts.tv_nsec / 100;
}

}  // namespace

Result SystemReferenceClock::GetTime(ReferenceTime* time) {
    if (!time) return com::E_POINTER;
    *time = systemNow();
    return com::S_OK;
}

RateReferenceClock::RateReferenceClock() : systemBase_(systemNow()), base_(systemBase_) {}

ReferenceTime RateReferenceClock::nowLocked() const {
    const ReferenceTime elapsed = systemNow() - systemBase_;
    return base_ + static_cast<ReferenceTime>(static_cast<double>(elapsed) * rate_);
}

Result RateReferenceClock::GetTime(ReferenceTime* time) {
    if (!time) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    *time = nowLocked();
    return com::S_OK;
}

void RateReferenceClock::setRate(double rate) {
    std::lock_guard lock(mutex_);
    // The reading is taken with the old rate before systemBase_ moves, so the clock stays
    // continuous across the change.
    base_ = nowLocked();
    systemBase_ = systemNow();
    rate_ = rate < 0 ? 0 : rate;
}

double RateReferenceClock::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

}  // namespace vtl::graph
