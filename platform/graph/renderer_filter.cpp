/*
 * Gives a renderer one input pin that passes type checks, connection, allocator negotiation and
 * samples to the filter's virtual hooks. receive holds each sample in waitUntilDue until its start
 * time falls due on the filter clock, then calls DoRenderSample; StateChanged wakes that wait on
 * state changes and flushes. While paused, only one sample passes when showWhilePaused_ is set,
 * tracked by pausedPictureShown_, which a stop or a flush resets.
 */
#include "platform/graph/renderer_filter.h"

#include <algorithm>

#include "platform/graph/event_codes.h"

namespace vtl::graph {

class RendererFilter::In final : public InputPin {
  public:
    In(RendererFilter* owner) : InputPin(owner, "In"), owner_(owner) {}
    Result CheckMediaType(const MediaType& type) override { return owner_->CheckMediaType(type); }
    Result SetMediaType(const MediaType& type) override {
        // The base records the type first, so Connected and later mediaType() calls see it.
        InputPin::SetMediaType(type);
        return owner_->Connected(type);
    }
    Result GetAllocatorRequirements(AllocatorProperties* wanted) override {
        // A null pointer is refused here, so the hook never sees one.
        return wanted ? owner_->GetAllocatorRequirements(wanted) : com::E_POINTER;
    }
    Result NotifyAllocator(Allocator* allocator) override {
        const Result r = InputPin::NotifyAllocator(allocator);
        // The filter learns of the allocator only after the base pin has accepted it.
        if (com::succeeded(r)) owner_->AllocatorAgreed(allocator);
        return r;
    }
    Result OnReceive(Sample* sample) override { return owner_->receive(sample); }
    Result OnEndOfStream() override {
        // End of stream is reported at once, without waiting for the last picture's time.
        owner_->notify(event::kComplete, com::S_OK, 0);
        return com::S_OK;
    }
    // Waking the wait at flush start makes a blocked receive return false instead of rendering.
    void OnBeginFlush() override { owner_->StateChanged(); }

  private:
    RendererFilter* owner_;
};

RendererFilter::RendererFilter(const Guid& clsid, std::string defaultName)
    : FilterWithInterfaces(clsid, std::move(defaultName)) {
    input_ = addPin(std::make_unique<In>(this));
}

void RendererFilter::StateChanged() {
    if (state() == FilterState::Stopped || input_->flushing()) pausedPictureShown_ = false;
    { std::lock_guard lock(waitMutex_); }
    wake_.notify_all();
}

Result RendererFilter::receive(Sample* sample) {
    if (!waitUntilDue(sample))
        return state() == FilterState::Stopped ? E_WRONG_STATE : com::S_FALSE;
    return DoRenderSample(sample);
}

bool RendererFilter::waitUntilDue(Sample* sample) {
    ReferenceTime start = 0, end = 0;
    // Without clock sync or a valid time stamp the sample renders immediately.
    if (!syncToClock_ || sample->GetTime(&start, &end) != com::S_OK) return true;
    // Short slices so a clock that is not the system clock (a test's manual
    // clock) is seen to move, and so a wake-up lost between the check and the
    // wait costs at most one slice. The clock is read outside waitMutex_.
    constexpr auto kSlice = std::chrono::microseconds(10'000);
    for (;;) {
        if (input_->flushing()) return false;
        std::chrono::microseconds wait = kSlice;
        const FilterState now = state();
        if (now == FilterState::Stopped) return false;
        // exchange sets the flag and returns its old value, so only the first sample after a stop
        // or flush gets through while paused; the rest wait in slices.
        if (now == FilterState::Paused && showWhilePaused_ && !pausedPictureShown_.exchange(true)) {
            return true;
        }
        if (now == FilterState::Running) {
            const ComPtr<ReferenceClock> clock = this->clock();
            ReferenceTime time = 0;
            // With no clock, or a clock that fails, the sample renders immediately rather than
            // stalling.
            if (!clock || com::failed(clock->GetTime(&time))) return true;
            const ReferenceTime left = streamStart() + start - time;
            if (left <= 0) return true;
            // left / 10 turns it into microseconds: left = 25,000 waits 2,501 µs, below the 10,000
            // µs slice.
            wait = std::min(kSlice, std::chrono::microseconds(left / 10 + 1));
        }
        std::unique_lock lock(waitMutex_);
        wake_.wait_for(lock, wait);
    }
}

}  // namespace vtl::graph
