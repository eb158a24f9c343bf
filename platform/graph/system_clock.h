#pragma once
// The graph's default reference clock: the monotonic system clock in 100 ns units.

#include "platform/graph/interfaces.h"

namespace vtl::graph {

class SystemReferenceClock final : public com::ComObject<ReferenceClock> {
  public:
    Result GetTime(ReferenceTime* time) override;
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
