/*
 * ManualPoster queues calls in a bounded FIFO, and its owning thread runs them when it calls
 * runPending. EventForwarder passes an event straight to its target only on the poster thread and
 * only when nothing is queued. Otherwise it copies the event into its own bounded queue and posts
 * a single drain for each burst. Keeping the direct path to an empty queue preserves the order in
 * which events were fired.
 */
#include "platform/com/host_thread.h"

#include "platform/os/log.h"

namespace vtl::com {
namespace {
const vtl::os::Log kLog("events");
}

void ManualPoster::post(std::function<void()> call) {
    // When all kCapacity slots are taken the call is lost. Only the log records the drop.
    if (!calls_.push(std::move(call))) kLog.error("host call queue full; a call was dropped");
}

int ManualPoster::runPending() {
    int count = 0;
    // The loop re-checks the queue after every call, so calls posted by a running call also run in
    // this pass.
    while (auto call = calls_.tryPop()) {
        (*call)();
        ++count;
    }
    return count;
}

int ManualPoster::runPending(std::chrono::milliseconds timeout) {
    auto first = calls_.pop(timeout);
    if (!first) return 0;
    (*first)();
    // Only the first call is waited for. After it runs, everything already queued runs without
    // further waiting.
    return 1 + runPending();
}

void EventForwarder::fire(int32_t dispid, std::span<const Variant> args) {
    // An event fired on the host thread while earlier events are still queued joins the queue
    // instead, so it cannot overtake them.
    if (poster_->isPosterThread() && pending_.size() == 0) {
        target_->fire(dispid, args);
        return;
    }
    bool wasEmpty = false;
    // A full queue drops the event and counts it in dropped_. The posted drain holds a ComPtr to
    // the forwarder, which keeps it alive until the drain has run.
    if (!pending_.push(Pending{dispid, {args.begin(), args.end()}}, &wasEmpty)) {
        ++dropped_;
        kLog.warn("event %d dropped: the host thread is not taking events", dispid);
        return;
    }
    // One posted drain per burst: the drain takes everything queued by then.
    if (wasEmpty) poster_->post([self = ComPtr<EventForwarder>(this)] { self->drain(); });
}

// The drain takes events queued even after it was posted, so one drain serves the whole burst that
// came before it.
void EventForwarder::drain() {
    while (auto event = pending_.tryPop())
        target_->fire(event->dispid, event->args);
}

}  // namespace vtl::com
