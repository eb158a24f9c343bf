#pragma once
// One lock per control that serialises every entry point (methods, property
// access, notification handling, window events), with the events those
// entries raise held back until the outermost entry lets go: a host that
// answers an event by calling the control again must never find it locked
// by its own caller, nor see the event before the state it reports.
//
// The lock is recursive, so an entry may call another (a start method
// closing the graph first). Events raised while it is held are queued under
// it and fired, in order and on the thread that released it, after it is
// released.

#include <mutex>
#include <utility>
#include <vector>

#include "controls/common/member_table.h"

namespace vtl::control {

class ControlLock {
  public:
    explicit ControlLock(const com::EventSinks& sinks) : sinks_(sinks) {}
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

    class [[nodiscard]] Guard {
      public:
        explicit Guard(ControlLock& lock) : lock_(&lock) { lock_->enter(); }
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->leave();
        }

      private:
        ControlLock* lock_;
    };

    Guard hold() { return Guard(*this); }

    // Queues `event`, exactly as declared; the caller holds the lock.
    template <int32_t Id, class... Declared, class... Given>
    void raise(Event<Id, Declared...>, Given&&... args) {
        static_assert(detail::Arguments<Declared...>::template match<Given...>(),
                      "event raised with other argument types than declared");
        pending_.push_back({Id, {com::Variant(std::forward<Given>(args))...}});
    }

  private:
    struct Pending {
        int32_t dispid;
        std::vector<com::Variant> args;
    };

    void enter() {
        mutex_.lock();
        ++depth_;
    }
    void leave() {
        std::vector<Pending> due;
        if (--depth_ == 0) due.swap(pending_);
        mutex_.unlock();
        for (auto& event : due)
            sinks_.fire(event.dispid, std::span<const com::Variant>(event.args));
    }

    const com::EventSinks& sinks_;
    std::recursive_mutex mutex_;
    int depth_ = 0;                 // guarded by mutex_
    std::vector<Pending> pending_;  // guarded by mutex_; fired once depth_ returns to 0
};

}  // namespace vtl::control
