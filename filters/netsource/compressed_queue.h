#pragma once
// The short queue of compressed frames in front of a decoder (or of the
// "Preview" pin when decoding happens downstream). It drops frames by the
// frame list's rules, so the prediction chain never breaks, and holds back
// delivery after a reset until a few frames wait.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "filters/netsource/frame_list.h"

namespace vtl::netsource {

class CompressedQueue {
  public:
    static constexpr int kSlots = 20;
    // Frames queued before the first pop after a reset, until a frame rate
    // is set (then one frame is enough).
    static constexpr int kInitialBufferingFrames = 3;

    using PushResult = FrameList::PushResult;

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
    // As pop(), waiting for a frame; nullptr once `stop` is requested.
    FrameBuffer* popWait(std::stop_token stop);
    // Frees room when the pool is exhausted. True when something was dropped.
    bool makeRoom();
    // Releases everything and starts over: waiting for a key frame, buffering.
    void reset();
    int count() const;
    // A known frame rate ends buffering with the next frame.
    void setBufferingThreshold(int frames);

  private:
    FrameBuffer* takeOldest();  // with mutex_ held
    bool poppable() const { return !buffering_ && !frames_.empty(); }

    // Lock order: this queue's lock, then the frame pool's (the list
    // releases frames while it is held).
    mutable std::mutex mutex_;               // guards everything below
    std::condition_variable_any available_;  // a frame was queued
    FrameList frames_;                       // at most kSlots
    bool buffering_ = true;
    int bufferingThreshold_ = kInitialBufferingFrames;
};

}  // namespace vtl::netsource
