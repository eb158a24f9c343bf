/*
 * Implements the send filter's byte ring. Every operation holds the mutex, and free_ alone tracks
 * how full the ring is, with one slot always left unused.
 */
#include "filters/audio/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace vtl::audio {

bool AudioRing::append(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (bytes.size() > free_) return false;
    const size_t first = std::min(bytes.size(), kCapacity - write_);
    std::memcpy(ring_.data() + write_, bytes.data(), first);
    // The second copy wraps the rest to the start of the ring, and copies nothing when the bytes
    // fit before the end. For example, with write_ at 1990 and 32 bytes, 10 bytes go at the end
    // and 22 at the start.
    std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
    write_ = (write_ + bytes.size()) % kCapacity;
    free_ -= bytes.size();
    return true;
}

bool AudioRing::take(std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (kCapacity - 1 - free_ < out.size()) return false;
    const size_t first = std::min(out.size(), kCapacity - read_);
    std::memcpy(out.data(), ring_.data() + read_, first);
    std::memcpy(out.data() + first, ring_.data(), out.size() - first);
    read_ = (read_ + out.size()) % kCapacity;
    free_ += out.size();
    return true;
}

void AudioRing::clear() {
    std::lock_guard lock(mutex_);
    read_ = write_ = 0;
    free_ = kCapacity - 1;
}

size_t AudioRing::freeBytes() const {
    std::lock_guard lock(mutex_);
    return free_;
}

}  // namespace vtl::audio
