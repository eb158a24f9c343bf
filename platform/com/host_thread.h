#pragma once
// How news reaches a host's own thread: a "window" that accepts posted
// messages (MessageTarget) and a way to run a call there (Poster). The Qt
// glue implements both for a UI thread; ManualPoster is the headless form
// that a test or a windowless host drains itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/com/bounded_queue.h"
#include "platform/com/dispatch.h"

namespace vtl::com {

// Stands in for a window handle: components post (message, wparam, lparam)
// to it from any thread and never wait for it.
class MessageTarget : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C00-0000-4000-8000-000000000005}"_guid;
    virtual void postMessage(uint32_t message, intptr_t wparam, intptr_t lparam) = 0;  // slot 3
};

class Poster {
  public:
    virtual ~Poster() = default;
    // Runs `call` later on the poster's thread; callable from any thread.
    virtual void post(std::function<void()> call) = 0;
    virtual bool isPosterThread() const = 0;
};

// The poster's thread is the one that constructed it; it runs the posted
// calls when it calls runPending().
class ManualPoster final : public Poster {
  public:
    static constexpr size_t kCapacity = 4096;
    void post(std::function<void()> call) override;
    bool isPosterThread() const override { return std::this_thread::get_id() == owner_; }
    // Runs what is queued (and what those calls post meanwhile); returns the count.
    int runPending();
    // Waits up to `timeout` for a first call, then runs everything queued.
    int runPending(std::chrono::milliseconds timeout);

  private:
    const std::thread::id owner_ = std::this_thread::get_id();
    BoundedQueue<std::function<void()>> calls_{kCapacity};
};

// Moves a control's events onto the host's thread. Events fired on the host
// thread with nothing pending go straight through; all others are copied into
// a bounded queue that the host thread drains in order. Pointer arguments
// stay borrowed: a control that fires them from another thread must keep the
// memory alive until the host has run (or copy it into Text).
class EventForwarder final : public ComObject<EventSink> {
  public:
    static constexpr size_t kCapacity = 1024;
    EventForwarder(ComPtr<EventSink> target, std::shared_ptr<Poster> poster)
        : target_(std::move(target)), poster_(std::move(poster)) {}

    void fire(int32_t dispid, std::span<const Variant> args) override;
    // Events lost because the queue was full.
    uint64_t dropped() const { return dropped_.load(); }

  private:
    struct Pending {
        int32_t dispid;
        std::vector<Variant> args;
    };
    void drain();

    const ComPtr<EventSink> target_;
    const std::shared_ptr<Poster> poster_;
    BoundedQueue<Pending> pending_{kCapacity};  // own lock; see BoundedQueue
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace vtl::com
