#pragma once
// Audio blocks on their way from a receiving thread to a consumer (a pin's
// thread, a recorder): a fixed set of buffers, filled in place, handed out
// oldest first and given back after use. Delivery starts only once a few
// blocks wait, so a sound card never runs dry right after a reset. What a
// block holds is the source's business; the queue only moves it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vtl::media {

struct AudioQueueLimits {
    int buffers = 20;
    // At most this many blocks wait; a new one then drops the oldest (0: as
    // many as there are buffers).
    int maxQueued = 0;
    // Delivery starts once more than this many blocks wait.
    int startAfter = 2;
    // A producer that finds more than this many blocks waiting first sleeps
    // `backpressureMs`, so it slows down while the consumer is behind (0: never).
    int backpressureDepth = 0;
    int backpressureMs = 0;
};

template <class Block>
class AudioQueue {
  public:
    // What popWith's decision does with the oldest block.
    enum class Decision { Take, Drop, Keep, DropAll };

    explicit AudioQueue(const AudioQueueLimits& limits)
        : limits_(limits), buffers_(static_cast<size_t>(limits.buffers)) {
        free_.reserve(buffers_.size());
        queued_.reserve(buffers_.size());
        for (Block& b : buffers_)
            free_.push_back(&b);
    }
    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

    // Fills a free buffer with `fill(Block&)` and queues it; false when every
    // buffer is in use (nothing is queued).
    template <class Fill>
    bool pushWith(Fill&& fill) {
        if (limits_.backpressureDepth > 0 && queued() > limits_.backpressureDepth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(limits_.backpressureMs));
        }
        {
            std::lock_guard lock(mutex_);
            if (limits_.maxQueued > 0 && static_cast<int>(queued_.size()) >= limits_.maxQueued) {
                free_.push_back(queued_.front());
                queued_.erase(queued_.begin());
            }
            if (free_.empty()) return false;
            Block* target = free_.back();
            free_.pop_back();
            fill(*target);
            queued_.push_back(target);
            if (buffering_ && static_cast<int>(queued_.size()) > limits_.startAfter)
                buffering_ = false;
        }
        available_.notify_one();
        return true;
    }

    // The oldest block, or nullptr while buffering or empty. Give it back
    // with release().
    Block* pop() {
        std::lock_guard lock(mutex_);
        return takeLocked();
    }
    // As pop(), waiting for a block; nullptr once `stop` is requested.
    Block* popWait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        available_.wait(lock, stop, [this] { return !buffering_ && !queued_.empty(); });
        return takeLocked();
    }
    // Pops by `decide(const Block&)` for the oldest blocks, under the lock:
    // Take returns it, Drop frees it and looks at the next, Keep leaves it
    // (nullptr), DropAll empties the queue (nullptr). Nothing while buffering.
    template <class Decide>
    Block* popWith(Decide decide) {
        std::lock_guard lock(mutex_);
        if (buffering_) return nullptr;
        while (!queued_.empty()) {
            Block* block = queued_.front();
            switch (decide(static_cast<const Block&>(*block))) {
                case Decision::Take:
                    queued_.erase(queued_.begin());
                    return block;
                case Decision::Drop:
                    queued_.erase(queued_.begin());
                    free_.push_back(block);
                    break;
                case Decision::Keep:
                    return nullptr;
                case Decision::DropAll:
                    resetLocked();
                    return nullptr;
            }
        }
        return nullptr;
    }

    void release(Block* block) {
        if (!block) return;
        std::lock_guard lock(mutex_);
        free_.push_back(block);
    }
    // Drops what waits and buffers again.
    void reset() {
        std::lock_guard lock(mutex_);
        resetLocked();
    }
    // pop() would return a block.
    bool ready() const {
        std::lock_guard lock(mutex_);
        return !buffering_ && !queued_.empty();
    }
    int queued() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(queued_.size());
    }

  private:
    Block* takeLocked() {
        if (buffering_ || queued_.empty()) return nullptr;
        Block* block = queued_.front();
        queued_.erase(queued_.begin());
        return block;
    }
    void resetLocked() {
        for (Block* b : queued_)
            free_.push_back(b);
        queued_.clear();
        buffering_ = true;
    }

    const AudioQueueLimits limits_;
    mutable std::mutex mutex_;               // guards everything below
    std::condition_variable_any available_;  // a block was queued
    std::vector<Block> buffers_;
    std::vector<Block*> free_;
    std::vector<Block*> queued_;  // oldest first
    bool buffering_ = true;
};

}  // namespace vtl::media
