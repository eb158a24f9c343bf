/*
 * Implements the compressed-frame queue. Every operation runs under mutex_, and push wakes waiting
 * poppers. The buffering flag gates delivery: it is set on reset or whenever a pop finds the queue
 * empty, and it clears once the queue holds bufferingThreshold_ frames.
 */
#include "filters/netsource/compressed_queue.h"

#include <chrono>

namespace vtl::netsource {

CompressedQueue::CompressedQueue(FramePool& pool) : frames_(pool, kSlots) {}

CompressedQueue::~CompressedQueue() {
    reset();
}

CompressedQueue::PushResult CompressedQueue::push(FrameBuffer* frame) {
    PushResult result;
    {
        std::lock_guard lock(mutex_);
        result = frames_.push(frame);
        // Only a queued frame can end buffering or wake a waiter, so any other result returns at
        // once.
        if (result != PushResult::Queued) return result;
        if (buffering_ && static_cast<int>(frames_.size()) >= bufferingThreshold_)
            buffering_ = false;
    }
    available_.notify_one();
    return result;
}

FrameBuffer* CompressedQueue::takeOldest() {
    // While buffering, pops return nothing even if frames wait, so that a few frames can
    // accumulate first.
    if (buffering_) return nullptr;
    if (frames_.empty()) {
        // Running dry starts buffering again, so the next delivery waits for the threshold.
        buffering_ = true;
        return nullptr;
    }
    return frames_.takeFront();
}

FrameBuffer* CompressedQueue::pop() {
    std::lock_guard lock(mutex_);
    return takeOldest();
}

FrameBuffer* CompressedQueue::popWait(int timeoutMs) {
    std::unique_lock lock(mutex_);
    available_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return poppable(); });
    return takeOldest();
}

FrameBuffer* CompressedQueue::popWait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // wait returns false when the stop was requested before a frame became poppable.
    if (!available_.wait(lock, stop, [this] { return poppable(); })) return nullptr;
    return takeOldest();
}

bool CompressedQueue::makeRoom() {
    std::lock_guard lock(mutex_);
    // A B frame is dropped first; only when none exists are P frames dropped up to the next key
    // frame.
    return frames_.dropOldestB() || frames_.dropPUpToNextKey();
}

void CompressedQueue::reset() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    frames_.waitForKey();
    buffering_ = true;
}

int CompressedQueue::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(frames_.size());
}

void CompressedQueue::setBufferingThreshold(int frames) {
    std::lock_guard lock(mutex_);
    bufferingThreshold_ = frames;
}

}  // namespace vtl::netsource
