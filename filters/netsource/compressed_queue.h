#pragma once
// The short queue of compressed frames in front of a decoder (or of the
// "Preview" pin when decoding happens downstream). It drops frames without
// breaking the prediction chain: B frames first, then P frames up to the
// next key frame, and after P frames are lost it waits for a key frame.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "filters/netsource/frame_pool.h"

namespace vtl::netsource {

class CompressedQueue {
  public:
    static constexpr int kSlots = 20;
    // Frames queued before the first pop after a reset, until a frame rate
    // is set (then one frame is enough).
    static constexpr int kInitialBufferingFrames = 3;

    enum class PushResult { Queued, Dropped, Refused };

    explicit CompressedQueue(FramePool& pool);
    ~CompressedQueue();
    CompressedQueue(const CompressedQueue&) = delete;
    CompressedQueue& operator=(const CompressedQueue&) = delete;

    // Queues `frame` with a reference of its own (the caller keeps its one).
    PushResult push(FrameBuffer* frame);
    // The oldest frame, handing the queue's reference to the caller; nullptr
    // while buffering or empty.
    FrameBuffer* pop();
    // As pop(), waiting up to `timeoutMs` for a frame to become available.
    FrameBuffer* popWait(int timeoutMs);
    // Frees room when the pool is exhausted. True when something was dropped.
    bool makeRoom();
    // Releases everything and starts over: waiting for a key frame, buffering.
    void reset();
    int count() const;
    // A known frame rate ends buffering with the next frame.
    void setBufferingThreshold(int frames);

  private:
    // All below run with mutex_ held.
    void dropAt(size_t index);
    void dropAll();
    bool dropOldestB();

    FramePool& pool_;
    FrameBuffer* takeOldest();

    mutable std::mutex mutex_;           // guards everything below
    std::condition_variable available_;  // a frame was queued
    std::vector<FrameBuffer*> frames_;   // oldest first, at most kSlots
    bool waitingForKey_ = true;
    bool buffering_ = true;
    int bufferingThreshold_ = kInitialBufferingFrames;
};

}  // namespace vtl::netsource
