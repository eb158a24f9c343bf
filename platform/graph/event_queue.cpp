/*
 * Puts graph notifications into a bounded queue and, after each entry is stored, posts the
 * registered message to the notify target so the owner's thread can take entries with GetEvent.
 * The target, message and lparam are shared under targetMutex_ and copied out first, so the post
 * happens without that lock held.
 */
#include "platform/graph/event_queue.h"

#include "platform/os/log.h"

namespace vtl::graph {
namespace {
const vtl::os::Log kLog("graph events");
}

void EventQueue::push(GraphEvent event) {
    const int32_t code = event.code();
    // A full queue drops the new entry instead of waiting, so a streaming thread never blocks; no
    // message is posted for a dropped entry.
    if (!events_.push(std::move(event))) {
        ++dropped_;
        kLog.warn("event queue full; notification %d dropped", code);
        return;
    }
    com::ComPtr<com::MessageTarget> target;
    uint32_t message = 0;
    intptr_t lparam = 0;
    {
        std::lock_guard lock(targetMutex_);
        target = target_;
        message = message_;
        lparam = lparam_;
    }
    if (target) target->postMessage(message, 0, lparam);
}

Result EventQueue::GetEvent(GraphEvent* event, uint32_t timeoutMs) {
    if (!event) return com::E_POINTER;
    auto taken =
        timeoutMs == 0 ? events_.tryPop() : events_.pop(std::chrono::milliseconds(timeoutMs));
    if (!taken) return com::E_ABORT;
    *event = std::move(*taken);
    return com::S_OK;
}

void EventQueue::setNotifyTarget(com::MessageTarget* target, uint32_t message, intptr_t lparam) {
    com::ComPtr<com::MessageTarget> previous;  // released outside the lock
    std::lock_guard lock(targetMutex_);
    previous = std::move(target_);
    target_ = com::ComPtr<com::MessageTarget>(target);
    message_ = message;
    lparam_ = lparam;
}

void EventQueue::discardAll() {
    events_.clear();
}

}  // namespace vtl::graph
