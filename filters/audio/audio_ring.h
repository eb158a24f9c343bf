#pragma once
// The send filter's ring of TrueSpeech bytes: the crossing between the
// streaming thread, which appends each sample, and the timer thread, which
// takes one 32-byte block a tick. 2000 bytes, of which 1999 can be held, so
// that equal read and write positions always mean empty. A sample that does
// not fit is dropped whole: half a sample would split a block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace vtl::audio {

class AudioRing {
  public:
    static constexpr size_t kCapacity = 2000;

    // False (nothing appended) when the free space is smaller than `bytes`.
    bool append(std::span<const uint8_t> bytes);
    // False (nothing taken) while fewer than out.size() bytes are held.
    bool take(std::span<uint8_t> out);
    void clear();
    size_t freeBytes() const;

  private:
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::array<uint8_t, kCapacity> ring_{};
    size_t read_ = 0;
    size_t write_ = 0;
    size_t free_ = kCapacity - 1;
};

}  // namespace vtl::audio
