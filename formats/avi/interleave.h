#pragma once
// The order in which a recording's video and audio reach its file: by time
// stamp, each stream's samples in the order they came. A sample waits for
// the other stream to show that nothing earlier is coming, but never long:
// not when the other stream is absent or ended, not past a second of its
// own stream's time, and not past a fixed number of samples. Each stream's
// times count from its own first sample, as they do in the recording.
//
// A plain value: its owner's lock guards it.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vtl::avi {

enum class MuxStream : uint8_t { Video = 0, Audio = 1 };

struct MuxItem {
    std::vector<uint8_t> data;
    int64_t start = 0;  // 100-ns units
    int64_t end = 0;
    bool stamped = false;
};

class Interleave {
  public:
    // Samples one stream holds before the oldest goes regardless.
    static constexpr size_t kMaxHeld = 64;
    // Stream time one stream holds before the oldest goes regardless.
    static constexpr int64_t kMaxHeldSpan = 10'000'000;

    // Forgets everything; `audio`: whether an audio stream takes part.
    void reset(bool video, bool audio);
    // An unstamped sample takes the time of the one before it.
    void push(MuxStream stream, MuxItem item);
    // No more samples come from `stream`.
    void end(MuxStream stream);
    // The next sample to write, if one may go now; `draining`: the recording
    // ends, everything goes.
    std::optional<std::pair<MuxStream, MuxItem>> next(bool draining);
    size_t held(MuxStream stream) const { return of(stream).items.size(); }

  private:
    struct Queue {
        std::deque<MuxItem> items;
        bool present = false;
        bool ended = false;
        int64_t last = 0;
    };
    Queue& of(MuxStream s) { return queues_[static_cast<size_t>(s)]; }
    const Queue& of(MuxStream s) const { return queues_[static_cast<size_t>(s)]; }
    bool mayGoAlone(const Queue& q, const Queue& other, bool draining) const;
    std::pair<MuxStream, MuxItem> take(MuxStream s);

    std::array<Queue, 2> queues_;
};

}  // namespace vtl::avi
