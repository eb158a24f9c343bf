#include "platform/graph/source_stream_pin.h"

#include "platform/graph/event_codes.h"
#include "platform/os/thread_name.h"

namespace vtl::graph {

SourceStreamPin::~SourceStreamPin() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

Result SourceStreamPin::Active() {
    Result r = OutputPin::Active();
    if (com::failed(r)) return r;
    if (thread_.joinable()) return com::S_OK;
    stop_ = false;
    try {
        thread_ = std::thread([this] { threadMain(); });
    } catch (...) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

Result SourceStreamPin::Inactive() {
    {
        std::lock_guard lock(waitMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Decommitting ends a wait for a buffer; a stopped downstream ends a delivery.
    const Result r = OutputPin::Inactive();
    if (thread_.joinable()) thread_.join();
    return r;
}

bool SourceStreamPin::waitFor(int64_t ms) {
    std::unique_lock lock(waitMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
    return !stop_;
}

void SourceStreamPin::threadMain() {
    os::nameThisThread("vtl-pin " + name_);
    OnThreadStart();
    while (!stop_) {
        ComPtr<Sample> sample;
        if (com::failed(GetDeliveryBuffer(sample.put()))) break;
        const Result filled = FillBuffer(sample.get());
        if (filled == com::S_OK) {
            const Result delivered = Deliver(sample.get());
            if (com::failed(delivered)) {
                // Downstream is stopping (or refuses the stream): nothing more to do.
                if (!stop_ && delivered != E_WRONG_STATE) {
                    filter_->notify(event::kStreamErrorStopped, delivered, 0);
                }
                break;
            }
            continue;
        }
        sample.reset();
        if (filled != com::S_FALSE && !stop_) {
            filter_->log().warn("pin \"%s\": %s; stream ended", name_.c_str(),
                                com::resultText(filled).c_str());
            filter_->notify(event::kStreamErrorStopped, filled, 0);
        }
        if (!stop_) DeliverEndOfStream();
        break;
    }
    OnThreadStop();
}

}  // namespace vtl::graph
