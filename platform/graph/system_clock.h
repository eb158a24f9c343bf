#pragma once
// The graph's default reference clock: the monotonic system clock in 100 ns units.

#include <mutex>

#include "platform/graph/interfaces.h"

namespace vtl::graph {

class SystemReferenceClock final : public com::ComObject<ReferenceClock> {
  public:
    Result GetTime(ReferenceTime* time) override;
};

// The system clock scaled by a rate: a graph with a seekable source runs on
// it, so every renderer waits in media time at the rate without knowing of
// it. Rate 0 stops it where it stands. A rate change takes effect from now,
// so the time never jumps and never goes back.
class RateReferenceClock final : public com::ComObject<ReferenceClock> {
  public:
    RateReferenceClock();
    Result GetTime(ReferenceTime* time) override;
    void setRate(double rate);
    double rate() const;

  private:
    ReferenceTime nowLocked() const;

    mutable std::mutex mutex_;
    // Guarded by mutex_: at system time systemBase_ this clock read base_.
    ReferenceTime systemBase_ = 0;
    ReferenceTime base_ = 0;
    double rate_ = 1.0;
};

// A clock that moves only when told to (the single-filter test harness).
class ManualReferenceClock final : public com::ComObject<ReferenceClock> {
  public:
    Result GetTime(ReferenceTime* time) override {
        if (!time) return com::E_POINTER;
        *time = now_.load();
        return com::S_OK;
    }
    void advance(ReferenceTime units) { now_ += units; }

  private:
    std::atomic<ReferenceTime> now_{0};
};

}  // namespace vtl::graph
