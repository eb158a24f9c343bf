#pragma once
// Compressed frames waiting in order, with the rules for dropping them
// without breaking the prediction chain: B frames first, then the P frames
// up to the next key frame; after P frames are lost (or a full list refused
// one) nothing but a key frame is taken. The compressed queue in front of
// the decoder and the event router's recording queue are both one of these.
//
// Not locked itself: the owning queue's lock guards it. Each listed frame
// holds a pool reference, so the owner's lock is taken before the frame
// pool's (queue before frame pool), never the other way round.

#include <cstddef>
#include <vector>

#include "filters/netsource/frame_pool.h"

namespace vtl::netsource {

class FrameList {
  public:
    enum class PushResult { Queued, Dropped, Refused };

    FrameList(FramePool& pool, size_t capacity);
    ~FrameList() { clear(); }
    FrameList(const FrameList&) = delete;
    FrameList& operator=(const FrameList&) = delete;

    // Takes a reference of its own to `frame`: Dropped while waiting for a
    // key frame and it is none; when the list is full the oldest B frame
    // makes room, else a B frame is refused, another P frame is refused and
    // the list waits for a key frame, and a key frame replaces everything.
    PushResult push(FrameBuffer* frame);
    // The oldest frame with the list's reference; nullptr when empty.
    FrameBuffer* takeFront();
    const FrameBuffer* front() const { return frames_.empty() ? nullptr : frames_.front(); }

    // True when a B frame was dropped.
    bool dropOldestB();
    // Drops the P frames from the oldest up to the next key frame after them;
    // when that drops the newest ones the list waits for a key frame. True
    // when something was dropped.
    bool dropPUpToNextKey();
    // Releases everything (the key-frame wait is left as it is).
    void clear();

    bool waitingForKey() const { return waitingForKey_; }
    void waitForKey() { waitingForKey_ = true; }
    size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }

  private:
    void dropAt(size_t index);

    FramePool& pool_;
    const size_t capacity_;
    std::vector<FrameBuffer*> frames_;  // oldest first, at most capacity_
    bool waitingForKey_ = true;
};

}  // namespace vtl::netsource
