#include "filters/netsource/compressed_queue.h"

#include <chrono>

namespace vtl::netsource {

CompressedQueue::CompressedQueue(FramePool& pool) : pool_(pool) {
    frames_.reserve(kSlots);
}

CompressedQueue::~CompressedQueue() {
    reset();
}

void CompressedQueue::dropAt(size_t index) {
    pool_.release(frames_[index]);
    frames_.erase(frames_.begin() + static_cast<ptrdiff_t>(index));
}

void CompressedQueue::dropAll() {
    for (FrameBuffer* frame : frames_)
        pool_.release(frame);
    frames_.clear();
}

bool CompressedQueue::dropOldestB() {
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i]->header.frameType == 'B') {
            dropAt(i);
            return true;
        }
    }
    return false;
}

CompressedQueue::PushResult CompressedQueue::push(FrameBuffer* frame) {
    std::lock_guard lock(mutex_);
    const bool key = frame->header.isKeyFrame();
    if (waitingForKey_) {
        if (!key) return PushResult::Dropped;
        waitingForKey_ = false;
    }
    if (frames_.size() >= kSlots && !dropOldestB()) {
        if (frame->header.frameType == 'B') return PushResult::Refused;
        if (!key) {
            waitingForKey_ = true;
            return PushResult::Refused;
        }
        dropAll();
    }
    pool_.addReference(frame);
    frames_.push_back(frame);
    if (buffering_ && static_cast<int>(frames_.size()) >= bufferingThreshold_) buffering_ = false;
    available_.notify_one();
    return PushResult::Queued;
}

FrameBuffer* CompressedQueue::takeOldest() {
    if (buffering_) return nullptr;
    if (frames_.empty()) {
        buffering_ = true;
        return nullptr;
    }
    FrameBuffer* frame = frames_.front();
    frames_.erase(frames_.begin());
    return frame;
}

FrameBuffer* CompressedQueue::pop() {
    std::lock_guard lock(mutex_);
    return takeOldest();
}

FrameBuffer* CompressedQueue::popWait(int timeoutMs) {
    std::unique_lock lock(mutex_);
    available_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return !buffering_ && !frames_.empty(); });
    return takeOldest();
}

bool CompressedQueue::makeRoom() {
    std::lock_guard lock(mutex_);
    if (dropOldestB()) return true;
    bool dropped = false;
    size_t i = 0;
    while (i < frames_.size()) {
        const FrameHeader& h = frames_[i]->header;
        if (h.isKeyFrame() && dropped) return true;
        if (h.frameType == 'P') {
            dropAt(i);
            dropped = true;
        } else {
            ++i;
        }
    }
    // The P frames after the last key frame are gone: whatever comes next
    // until a key frame would refer to them.
    if (dropped) waitingForKey_ = true;
    return dropped;
}

void CompressedQueue::reset() {
    std::lock_guard lock(mutex_);
    dropAll();
    waitingForKey_ = true;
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
