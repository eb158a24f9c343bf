#pragma once
// What tests of every control on the kit share: an event sink that records
// what the control fires, and a surface standing in for the widget.

#include <mutex>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "controls/common/surface.h"
#include "platform/com/dispatch.h"

namespace vtl::control::testing {

struct FiredEvent {
    int32_t dispid;
    std::vector<com::Variant> args;
    bool operator==(const FiredEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FiredEvent& e) {
    out << "event " << e.dispid << "(";
    for (size_t i = 0; i < e.args.size(); ++i)
        out << (i ? ", " : "") << e.args[i].toText();
    return out << ")";
}

// Controls may fire from any thread: the log has its own lock.
class EventLog final : public com::ComObject<com::EventSink> {
  public:
    void fire(int32_t dispid, std::span<const com::Variant> args) override {
        std::lock_guard lock(mutex_);
        events_.push_back({dispid, {args.begin(), args.end()}});
    }
    std::vector<FiredEvent> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<FiredEvent> events_;  // guarded by mutex_
};

class FakeSurface final : public Surface {
  public:
    void* videoOwner() override { return this; }
    Rect clientRect() override { return {0, 0, 352, 288}; }
    void captionChanged(const CaptionState& caption) override { last = caption; }
    void backgroundChanged(uint32_t bgr) override { background = bgr; }
    void showAboutBox() override {}
    CaptionState last;
    uint32_t background = 0;
};

}  // namespace vtl::control::testing
