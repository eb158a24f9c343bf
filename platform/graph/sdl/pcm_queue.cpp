/*
 * Keeps the ring as a vector with a head index and a byte count, all under one mutex. push trims
 * input to whole frames and overwrites the oldest bytes. pull copies whole frames, in two pieces
 * when they cross the wrap. waitFor lets a reader sleep until pushes bring enough.
 */
#include "platform/graph/sdl/pcm_queue.h"

#include <algorithm>
#include <cstring>

namespace vtl::graph::sdl {

// Capacity is rounded down to whole frames and is at least one frame: 1000 with 6-byte frames
// gives 996. A frameBytes of 0 counts as 1.
PcmQueue::PcmQueue(size_t capacity, size_t frameBytes)
    : frameBytes_(std::max<size_t>(1, frameBytes)),
      ring_(std::max(frameBytes_, capacity / frameBytes_ * frameBytes_)) {}

size_t PcmQueue::push(const uint8_t* data, size_t size) {
    // A trailing part frame is thrown away and is not counted as dropped.
    size -= size % frameBytes_;
    const size_t dropped = append(data, size);
    grown_.notify_all();
    return dropped;
}

size_t PcmQueue::append(const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    const size_t capacity = ring_.size();
    size_t dropped = 0;
    if (size > capacity) {  // only the newest part of a block larger than the ring fits
        dropped += size - capacity;
        data += size - capacity;
        size = capacity;
    }
    if (used_ + size > capacity) {
        // Example: capacity 8, used 6, size 4 gives over 2, so head moves on 2 bytes. Because
        // sizes and capacity are whole frames, over is too.
        const size_t over = used_ + size - capacity;
        head_ = (head_ + over) % capacity;
        used_ -= over;
        dropped += over;
    }
    size_t tail = (head_ + used_) % capacity;
    const size_t first = std::min(size, capacity - tail);
    std::memcpy(&ring_[tail], data, first);
    // This second copy is the part that wraps to the ring's start; it is empty when the block fits
    // before the end.
    std::memcpy(&ring_[0], data + first, size - first);
    used_ += size;
    return dropped;
}

size_t PcmQueue::pull(uint8_t* out, size_t size) {
    std::lock_guard lock(mutex_);
    const size_t capacity = ring_.size();
    size = std::min(size - size % frameBytes_, used_);
    const size_t first = std::min(size, capacity - head_);
    std::memcpy(out, &ring_[head_], first);
    std::memcpy(out + first, &ring_[0], size - first);
    head_ = (head_ + size) % capacity;
    used_ -= size;
    return size;
}

void PcmQueue::clear() {
    std::lock_guard lock(mutex_);
    head_ = used_ = 0;
}

bool PcmQueue::waitFor(size_t size, std::stop_token stop, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The stop_token overload of condition_variable_any wakes at once on a stop request. The
    // result is the predicate's value.
    return grown_.wait_for(lock, stop, timeout, [&] { return used_ >= size; });
}

size_t PcmQueue::size() const {
    std::lock_guard lock(mutex_);
    return used_;
}

}  // namespace vtl::graph::sdl
