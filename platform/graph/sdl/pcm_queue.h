#pragma once
// The crossing between a pin thread and the sound device's thread: a ring
// of PCM bytes with a fixed capacity. A writer that gets ahead of its
// reader overwrites the oldest bytes instead of waiting, so live audio
// stays live. The renderer's device takes what there is and plays silence
// for the rest; the capture pin waits until a sample's worth is there.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

namespace vtl::graph::sdl {

class PcmQueue {
  public:
    // `frameBytes`: bytes of one sample frame (all channels); whole frames
    // only are dropped, so channels never swap.
    PcmQueue(size_t capacity, size_t frameBytes);

    // Returns how many old bytes were dropped to make room.
    size_t push(const uint8_t* data, size_t size);
    // Copies up to `size` bytes, whole frames only; returns how many.
    size_t pull(uint8_t* out, size_t size);
    void clear();
    size_t size() const;
    // Waits until at least `size` bytes are held, `stop` fires or `timeout`
    // passes; true when the bytes are there.
    bool waitFor(size_t size, std::stop_token stop, std::chrono::milliseconds timeout);

  private:
    // Takes the lock itself; push notifies once it is released.
    size_t append(const uint8_t* data, size_t size);

    const size_t frameBytes_;
    mutable std::mutex mutex_;
    std::condition_variable_any grown_;  // signalled by every push
    // Guarded by mutex_: the ring, where the oldest byte is, how many are held.
    std::vector<uint8_t> ring_;
    size_t head_ = 0;
    size_t used_ = 0;
};

}  // namespace vtl::graph::sdl
