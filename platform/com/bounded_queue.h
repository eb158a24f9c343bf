#pragma once
// The one FIFO that every thread crossing of this layer is built on: a fixed
// capacity, one lock, and a condition for takers that want to wait. Named
// queue classes (the graph's EventQueue, the host's MessageQueue, the
// EventForwarder's queue) wrap it with their own policy; none of them calls
// out while holding the lock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vtl::com {

template <class T>
class BoundedQueue {
  public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // False (the item is not queued) when the queue is full. `wasEmpty`
    // tells the caller whether this item made the queue non-empty.
    bool push(T item, bool* wasEmpty = nullptr) {
        {
            std::lock_guard lock(mutex_);
            if (items_.size() >= capacity_) return false;
            if (wasEmpty) *wasEmpty = items_.empty();
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return true;
    }

    std::optional<T> tryPop() {
        std::lock_guard lock(mutex_);
        return popLocked();
    }

    std::optional<T> pop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !items_.empty(); });
        return popLocked();
    }

    // Empties the queue; returns how many items were dropped.
    size_t clear() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(items_);
        }
        return dropped.size();  // items are destroyed outside the lock
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    size_t capacity() const { return capacity_; }

  private:
    std::optional<T> popLocked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;  // signalled on every push
    std::deque<T> items_;            // guarded by mutex_
};

}  // namespace vtl::com
