/*
 * Keeps compressed frames oldest first in a vector of pool buffers, each holding one reference
 * taken in push. push applies the key-frame wait and the full-list rules. The drop methods and
 * clear release the references they remove, while takeFront hands one to the caller. The owner's
 * lock must be held around every call.
 */
#include "filters/netsource/frame_list.h"

namespace vtl::netsource {

FrameList::FrameList(FramePool& pool, size_t capacity) : pool_(pool), capacity_(capacity) {
    frames_.reserve(capacity);
}

// Releases before erasing; erasing shifts the later frames down one place.
void FrameList::dropAt(size_t index) {
    pool_.release(frames_[index]);
    frames_.erase(frames_.begin() + static_cast<ptrdiff_t>(index));
}

void FrameList::clear() {
    for (FrameBuffer* frame : frames_)
        pool_.release(frame);
    frames_.clear();
}

bool FrameList::dropOldestB() {
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i]->header.frameType == 'B') {
            dropAt(i);
            return true;
        }
    }
    return false;
}

// Example: [I, P, P, I, P] drops both P frames and stops at the second I, leaving [I, I, P]. Key
// frames met before any drop and all B frames are skipped over.
bool FrameList::dropPUpToNextKey() {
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

FrameList::PushResult FrameList::push(FrameBuffer* frame) {
    const bool key = frame->header.isKeyFrame();
    // A key frame ends the wait; any other frame is dropped and its reference stays with the
    // caller.
    if (waitingForKey_) {
        if (!key) return PushResult::Dropped;
        waitingForKey_ = false;
    }
    if (frames_.size() >= capacity_ && !dropOldestB()) {
        if (frame->header.frameType == 'B') return PushResult::Refused;
        if (!key) {
            waitingForKey_ = true;
            return PushResult::Refused;
        }
        clear();
    }
    // The reference is added only when the frame is queued.
    pool_.addReference(frame);
    frames_.push_back(frame);
    return PushResult::Queued;
}

FrameBuffer* FrameList::takeFront() {
    if (frames_.empty()) return nullptr;
    FrameBuffer* frame = frames_.front();
    // The list's reference is not released; the caller now owns it.
    frames_.erase(frames_.begin());
    return frame;
}

}  // namespace vtl::netsource
