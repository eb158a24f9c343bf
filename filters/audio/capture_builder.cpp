/*
 * Passes the newest received audio message between threads through a one-entry slot, and turns
 * messages into Capture samples. begin works out from the sequence gap how many lost messages to
 * fill in. fill writes those copies and then the message itself in piece-sized chunks, returns
 * true each time a sample is ready, and keeps its offsets so the next call resumes where it
 * stopped. Each sample is stamped with time accumulated from the camera's header clock.
 */
#include "filters/audio/capture_builder.h"

#include <algorithm>
#include <cstring>

namespace vtl::audio {

namespace {

constexpr int64_t kBlockMs = 30;
constexpr int64_t kMaxFillMs = 1000;
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kStartBeforeEndMs = 33;
constexpr int64_t kMediaSpanMs = 30;

}  // namespace

void BlockSlot::put(const ReceivedAudio& audio) {
    {
        std::lock_guard lock(lock_);
        latest_ = audio;
        fresh_ = true;
    }
    // Notifying after the lock is released keeps the woken taker from blocking on it straight
    // away.
    arrived_.notify_one();
}

std::optional<ReceivedAudio> BlockSlot::take(std::stop_token stop) {
    std::unique_lock lock(lock_);
    // The stop_token wait returns false when stop is requested before a fresh entry arrives.
    if (!arrived_.wait(lock, stop, [this] { return fresh_; })) return std::nullopt;
    fresh_ = false;
    return latest_;
}

void BlockSlot::clear() {
    std::lock_guard lock(lock_);
    fresh_ = false;
}

void CaptureBuilder::reset(size_t piece, size_t deliverAt) {
    piece_ = piece;
    deliverAt_ = deliverAt;
    entry_.reset();
    missing_ = 0;
    fillOffset_ = entryOffset_ = 0;
    last_.reset();
    firstStamp_ = firstSample_ = true;
    previousMs_ = runningMs_ = 0;
}

void CaptureBuilder::begin(const ReceivedAudio& audio) {
    entry_ = audio;
    fillOffset_ = entryOffset_ = 0;
    missing_ = 0;
    if (!last_) last_ = audio.sequence;
    // The difference is taken in 32 bits, so a wraparound counts as a small step and a smaller
    // sequence gives a negative gap. For example, with last 10, new 14 and a 160-byte payload (5
    // blocks), 3 missing messages times 5 blocks times 30 ms is 450 ms, so 3 copies are filled in.
    const int64_t gap = int32_t(audio.sequence - *last_);
    const int64_t blocks = int64_t((audio.length + kTrueSpeechBlock - 1) / kTrueSpeechBlock);
    // Forward gaps of up to a second of audio are filled with the latest
    // payload; anything else (a jump back, a camera restart) starts the count
    // again.
    if (gap > 1 && (gap - 1) * blocks * kBlockMs <= kMaxFillMs)
        missing_ = gap - 1;
    else
        last_ = audio.sequence;
}

bool CaptureBuilder::full(const CaptureBuffer& sample) const {
    return sample.length >= deliverAt_ || sample.length + piece_ > sample.capacity;
}

bool CaptureBuilder::append(CaptureBuffer& sample, const uint8_t* bytes, size_t size) {
    if (sample.length + size > sample.capacity) return false;
    std::memcpy(sample.data + sample.length, bytes, size);
    sample.length += size;
    return true;
}

void CaptureBuilder::stamp(CaptureBuffer& sample) {
    const int64_t headerMs = int64_t(entry_->seconds) * 1000 + entry_->microseconds / 1000;
    if (firstStamp_) {
        firstStamp_ = false;
        previousMs_ = headerMs;
    }
    // A camera clock that steps back adds nothing.
    runningMs_ += std::max<int64_t>(0, headerMs - previousMs_);
    previousMs_ = headerMs;
    sample.stamped = true;
    sample.end = runningMs_ * kUnitsPerMs;
    // For example, 100 running milliseconds give an end of 1,000,000 and a start 33 ms earlier, at
    // 670,000.
    sample.start = std::max<int64_t>(0, sample.end - kStartBeforeEndMs * kUnitsPerMs);
    sample.mediaStart = runningMs_;
    sample.mediaEnd = runningMs_ + kMediaSpanMs;
    if (firstSample_) {
        firstSample_ = false;
        sample.discontinuity = true;
    }
}

bool CaptureBuilder::fill(CaptureBuffer& sample) {
    if (!entry_) return false;
    const ReceivedAudio& e = *entry_;
    while (missing_ > 0) {
        while (fillOffset_ < e.length) {
            if (full(sample)) return true;
            const size_t n = std::min(piece_, e.length - fillOffset_);
            if (n > sample.capacity) {
                // A piece no sample can hold is dropped.
                fillOffset_ += n;
                continue;
            }
            if (!append(sample, e.payload.data() + fillOffset_, n)) return true;
            // Stamps the sample while its length is still within one block, that is, when its
            // first piece goes in.
            if (sample.length <= kTrueSpeechBlock) stamp(sample);
            fillOffset_ += n;
        }
        fillOffset_ = 0;
        --missing_;
        // Counted as it goes, so a fill cut by a delivery never repeats.
        last_ = *last_ + 1;
    }
    while (entryOffset_ < e.length) {
        // An empty sample is never delivered here: even when full() holds for it, the piece is
        // still tried, and a piece larger than the capacity is skipped.
        if (full(sample) && sample.length > 0) return true;
        const size_t n = std::min(piece_, e.length - entryOffset_);
        if (n <= sample.capacity && !append(sample, e.payload.data() + entryOffset_, n))
            return true;
        entryOffset_ += n;
    }
    last_ = e.sequence;
    stamp(sample);
    entry_.reset();
    return full(sample);
}

}  // namespace vtl::audio
