#pragma once
// The crossing between an audio renderer's pin thread and the sound
// device's thread: a ring of PCM bytes with a fixed capacity. A writer that
// gets ahead of the device overwrites the oldest bytes instead of waiting,
// so live audio stays live; the device takes what there is and plays
// silence for the rest.

#include <cstddef>
#include <cstdint>
#include <mutex>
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

  private:
    const size_t frameBytes_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: the ring, where the oldest byte is, how many are held.
    std::vector<uint8_t> ring_;
    size_t head_ = 0;
    size_t used_ = 0;
};

}  // namespace vtl::graph::sdl
