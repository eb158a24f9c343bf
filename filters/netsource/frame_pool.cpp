/*
 * Hands out reference-counted frame buffers from six size classes, reusing freed buffers before
 * creating new ones, up to 60 per class. All bookkeeping sits under one mutex. Buffers stay owned
 * by the pool until it is destroyed and move between the in-use state and their class's free list.
 */
#include "filters/netsource/frame_pool.h"

namespace vtl::netsource {

int FramePool::classFor(size_t payloadLength) {
    // Example: a payload of 7107 bytes gives step 0, class 0 (8192 bytes), and 7108 bytes gives
    // step 1, class 1. Steps 2 to 3 map to class 2, and so on. Step 32 or more, a payload plus
    // overhead of 262144 bytes or more, fits no class.
    const size_t step = (payloadLength + kOverheadBytes) / 8192;
    if (step == 0) return 0;
    if (step == 1) return 1;
    if (step < 4) return 2;
    if (step < 8) return 3;
    if (step < 16) return 4;
    if (step < 32) return 5;
    return -1;
}

FrameBuffer* FramePool::get(size_t payloadLength) {
    const int sizeClass = classFor(payloadLength);
    if (sizeClass < 0) return nullptr;
    std::lock_guard lock(mutex_);
    SizeClass& c = classes_[sizeClass];
    FrameBuffer* frame = nullptr;
    // A freed buffer is reused first, so warm buffers are not reallocated.
    if (!c.free.empty()) {
        frame = c.free.back();
        c.free.pop_back();
    } else if (c.all.size() < kBuffersPerClass) {
        auto fresh = std::make_unique<FrameBuffer>();
        fresh->sizeClass = sizeClass;
        fresh->storage.resize(kClassBytes[sizeClass]);
        frame = fresh.get();
        c.all.push_back(std::move(fresh));
    } else {
        return nullptr;
    }
    // Only the count and length are reset; the header keeps what the previous use left there.
    frame->references = 1;
    frame->length = 0;
    return frame;
}

void FramePool::addReference(FrameBuffer* frame) {
    std::lock_guard lock(mutex_);
    ++frame->references;
}

void FramePool::release(FrameBuffer* frame) {
    if (!frame) return;
    std::lock_guard lock(mutex_);
    // At zero the buffer joins its class's free list; it is never deallocated here.
    if (--frame->references == 0) classes_[frame->sizeClass].free.push_back(frame);
}

int FramePool::created(int sizeClass) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(classes_[sizeClass].all.size());
}

}  // namespace vtl::netsource
