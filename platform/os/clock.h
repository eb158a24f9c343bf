#pragma once
// Time sources. Deadlines use monotonic milliseconds; wall time is used only
// where a wire message or a file carries it. Tests replace the clock.

#include <atomic>
#include <cstdint>

namespace vtl::os {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds on a clock that never jumps; only differences mean anything.
    virtual int64_t monotonicMs() const = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t wallMs() const = 0;
    int64_t wallSeconds() const { return wallMs() / 1000; }
};

class SystemClock final : public Clock {
  public:
    int64_t monotonicMs() const override;
    int64_t wallMs() const override;
};

// A clock that moves only when told to; safe to read from several threads.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(int64_t wallMs = 0, int64_t monotonicMs = 0)
        : wallMs_(wallMs), monotonicMs_(monotonicMs) {}
    int64_t monotonicMs() const override { return monotonicMs_.load(); }
    int64_t wallMs() const override { return wallMs_.load(); }
    void advance(int64_t ms) {
        wallMs_ += ms;
        monotonicMs_ += ms;
    }
    void setWallMs(int64_t ms) { wallMs_ = ms; }

  private:
    std::atomic<int64_t> wallMs_;
    std::atomic<int64_t> monotonicMs_;
};

// The process-wide clock: the system clock unless a test installed another.
const Clock& clock();
// Installs `replacement` (nullptr restores the system clock). The caller keeps
// the replacement alive while it is installed.
void setClock(const Clock* replacement);

}  // namespace vtl::os
