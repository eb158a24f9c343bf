/*
 * Gives an output pin its own streaming thread. Active first activates the base output pin and
 * then starts the thread only if it is not already running. Inactive asks the thread to stop,
 * deactivates the base pin and then joins the thread. The thread loops: it gets a delivery buffer,
 * has FillBuffer fill it, delivers it and passes the result to OnDelivered. A fill of S_FALSE or a
 * failed fill ends the stream with end-of-stream; a failed fill or a failed delivery outside a
 * stop also raises a stream-error notification. waitFor lets fill code sleep but still wake at
 * once when a stop is requested.
 */
#include "platform/graph/source_stream_pin.h"

#include "platform/graph/event_codes.h"

namespace vtl::graph {

SourceStreamPin::~SourceStreamPin() {
    thread_.stop();
}

Result SourceStreamPin::Active() {
    Result r = OutputPin::Active();
    if (com::failed(r)) return r;
    // A second Active while the thread still runs keeps that thread, so there is never more than
    // one.
    if (thread_.started()) return com::S_OK;
    if (!thread_.start("vtl-pin " + name_, [this](std::stop_token stop) { threadMain(stop); })) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

Result SourceStreamPin::Inactive() {
    // The stop is requested before the base pin goes inactive, so when a blocked buffer wait or
    // delivery returns, the loop sees the stop and exits. Only after that can join return.
    thread_.requestStop();
    // Decommitting ends a wait for a buffer; a stopped downstream ends a delivery.
    const Result r = OutputPin::Inactive();
    thread_.join();
    return r;
}

bool SourceStreamPin::waitFor(int64_t ms) {
    std::unique_lock lock(waitMutex_);
    // The predicate is always false, so the wait ends only when the time runs out or a stop is
    // requested on stop_.
    wake_.wait_for(lock, stop_, std::chrono::milliseconds(ms), [] { return false; });
    return !stop_.stop_requested();
}

void SourceStreamPin::threadMain(std::stop_token stop) {
    // The running thread's token is kept here so that stopToken, stopRequested and waitFor see
    // this thread's stop.
    stop_ = stop;
    OnThreadStart();
    while (!stop.stop_requested()) {
        ComPtr<Sample> sample;
        // A buffer that cannot be had, as when Inactive decommits, ends the loop without
        // end-of-stream or notification.
        if (com::failed(GetDeliveryBuffer(sample.put()))) break;
        const Result filled = FillBuffer(sample.get());
        if (filled == com::S_OK) {
            const Result delivered = Deliver(sample.get());
            OnDelivered(delivered);
            if (com::failed(delivered)) {
                // Downstream is stopping (or refuses the stream): nothing more to do.
                if (!stop.stop_requested() && delivered != E_WRONG_STATE) {
                    filter_->notify(event::kStreamErrorStopped, delivered, 0);
                }
                break;
            }
            continue;
        }
        sample.reset();
        // S_FALSE is the normal end of the stream, so only other results are logged and notified.
        if (filled != com::S_FALSE && !stop.stop_requested()) {
            filter_->log().warn("pin \"%s\": %s; stream ended", name_.c_str(),
                                com::resultText(filled).c_str());
            filter_->notify(event::kStreamErrorStopped, filled, 0);
        }
        // End-of-stream is not sent while stopping, because Inactive is already tearing the stream
        // down.
        if (!stop.stop_requested()) DeliverEndOfStream();
        break;
    }
    OnThreadStop();
}

}  // namespace vtl::graph
