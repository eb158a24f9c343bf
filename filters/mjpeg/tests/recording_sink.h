#pragma once
// A session sink for tests: keeps every notification, lets a test wait for
// one, and answers the delivered-frames and no-signal questions.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <vector>

#include "filters/mjpeg/camera_session.h"

namespace vtl::mjpeg::testing {

struct Note {
    int32_t code = 0;
    intptr_t p1 = 0;
    intptr_t p2 = 0;
    bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "(0x" << std::hex << n.code << std::dec << ", " << n.p1 << ", " << n.p2 << ")";
}

class RecordingSink final : public CameraSessionSink {
  public:
    void notify(int32_t code, intptr_t p1, intptr_t p2) override {
        {
            std::lock_guard lock(lock_);
            notes_.push_back({code, p1, p2});
        }
        changed_.notify_all();
    }
    int deliveredFramesLastSecond() override { return delivered; }
    std::span<const uint8_t> noSignalPicture(int) override { return noSignal; }

    std::vector<Note> take() {
        std::lock_guard lock(lock_);
        return std::exchange(notes_, {});
    }
    std::vector<Note> all() {
        std::lock_guard lock(lock_);
        return notes_;
    }
    // Waits until a note with `code` has arrived; true when it did.
    bool waitFor(int32_t code, int timeoutMs = 5000) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& n : notes_)
                if (n.code == code) return true;
            return false;
        });
    }

    int delivered = 0;
    std::vector<uint8_t> noSignal;

  private:
    std::mutex lock_;  // guards notes_
    std::condition_variable changed_;
    std::vector<Note> notes_;
};

}  // namespace vtl::mjpeg::testing
