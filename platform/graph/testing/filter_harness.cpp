/*
 * Builds a single-filter test bench. The filter under test goes into a fresh graph whose sync
 * source is a manual clock. capture connects a Sink renderer to a named output pin, and feed
 * connects a Source to a named input pin. Samples pushed by the test reach the filter through the
 * Source on the test's own thread, and whatever arrives at a Sink is copied into its bounded
 * queue, which pull drains with a timeout. Sinks and sources are kept in maps by the filter's pin
 * name, so push, endOfStream, pull and dropped act only on pins that capture or feed connected.
 */
#include "platform/graph/testing/filter_harness.h"

#include <cstring>

#include "platform/com/bounded_queue.h"
#include "platform/graph/renderer_filter.h"

namespace vtl::graph::testing {

namespace {
constexpr Guid kSinkClsid = "{56544C3F-0000-4000-8000-000000000001}"_guid;
constexpr Guid kSourceClsid = "{56544C3F-0000-4000-8000-000000000002}"_guid;
// Capacity of each sink's queue; a sample the queue refuses is counted in dropped instead.
constexpr size_t kQueueCapacity = 1024;
// The smallest buffer the harness source asks for, 4 << 20 = 4,194,304 bytes, so push accepts
// payloads up to that size even when downstream asks for less.
constexpr int32_t kPushBufferBytes = 4 << 20;
}  // namespace

// Keeps copies of what arrives until the test pulls them.
class FilterHarness::Sink final : public RendererFilter {
  public:
    Sink(MediaType pattern, bool sync)
        : RendererFilter(kSinkClsid, "harness sink"), pattern_(std::move(pattern)) {
        setSyncToClock(sync);
    }
    com::BoundedQueue<CapturedSample> queue{kQueueCapacity};  // own lock
    std::atomic<uint64_t> dropped{0};

  protected:
    Result CheckMediaType(const MediaType& type) override {
        // Null pattern fields act as wildcards in the match.
        return type.matches(pattern_) ? com::S_OK : E_TYPE_NOT_ACCEPTED;
    }
    Result DoRenderSample(Sample* sample) override {
        CapturedSample copy;
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        // Copies only the actual data length, not the whole buffer, into storage the captured
        // sample owns.
        copy.data.assign(data, data + sample->GetActualDataLength());
        copy.hasTime = sample->GetTime(&copy.start, &copy.end) == com::S_OK;
        copy.syncPoint = sample->IsSyncPoint();
        copy.discontinuity = sample->IsDiscontinuity();
        // The sink returns S_OK even when the sample is dropped, so streaming carries on.
        if (!queue.push(std::move(copy))) ++dropped;
        return com::S_OK;
    }

  private:
    const MediaType pattern_;  // set before connecting
};

// Offers one type and delivers what the test pushes, on the test's thread.
class FilterHarness::Source final : public BaseFilter {
  public:
    explicit Source(MediaType type) : BaseFilter(kSourceClsid, "harness source") {
        out = addPin(std::make_unique<Out>(this, std::move(type)));
    }
    class Out final : public OutputPin {
      public:
        Out(BaseFilter* f, MediaType type) : OutputPin(f, "Output"), type_(std::move(type)) {}
        Result CheckMediaType(const MediaType& t) override {
            // Exact equality, unlike the sink's pattern match.
            return t == type_ ? com::S_OK : E_TYPE_NOT_ACCEPTED;
        }
        Result ProposeMediaType(int index, MediaType* t) override {
            if (index > 0) return com::S_FALSE;
            *t = type_;
            return com::S_OK;
        }
        Result DecideBufferSize(const AllocatorProperties& downstream,
                                AllocatorProperties* w) override {
            w->buffers = std::max(1, downstream.buffers);
            // Example: if downstream asks for 1 MiB, the buffer is still 4 MiB; if it asks for 8
            // MiB, it gets 8 MiB.
            w->bufferSize = std::max(downstream.bufferSize, kPushBufferBytes);
            return com::S_OK;
        }

      private:
        const MediaType type_;
    };
    Out* out;
};

FilterHarness::FilterHarness(ComPtr<Filter> filter)
    : graph_(createGraph()),
      filter_(std::move(filter)),
      clock_(com::makeObject<ManualReferenceClock>()) {
    graph_->AddFilter(filter_.get(), filter_->Name());
    // With the manual clock as sync source, a sink that syncs to the clock holds stamped samples
    // until the test advances it.
    graph_->SetSyncSource(clock_.get());
}

FilterHarness::~FilterHarness() {
    // Stops the graph before the members are released.
    graph_->Stop();
}

Result FilterHarness::capture(const std::string& pin, const MediaType& pattern, bool syncToClock) {
    ComPtr<Pin> output;
    // Anything other than S_OK from FindPin, including a missing pin, becomes E_INVALIDARG.
    if (filter_->FindPin(pin, output.put()) != com::S_OK) return com::E_INVALIDARG;
    auto sink = com::makeObject<Sink>(pattern, syncToClock);
    graph_->AddFilter(sink.get(), "sink " + pin);
    ComPtr<Pin> input;
    sink->GetPin(0, input.put());
    // No media type is given, so the pins negotiate one within the sink's pattern.
    const Result r = graph_->ConnectDirect(output.get(), input.get(), nullptr);
    if (com::failed(r)) {
        // On failure the sink is taken back out of the graph, so a failed capture leaves no
        // unconnected filter behind.
        graph_->RemoveFilter(sink.get());
        return r;
    }
    sinks_[pin] = sink;
    return com::S_OK;
}

Result FilterHarness::feed(const std::string& pin, const MediaType& type) {
    ComPtr<Pin> input;
    if (filter_->FindPin(pin, input.put()) != com::S_OK) return com::E_INVALIDARG;
    auto source = com::makeObject<Source>(type);
    graph_->AddFilter(source.get(), "source " + pin);
    // Connects with the exact type the source offers.
    const Result r = graph_->ConnectDirect(source->out, input.get(), &type);
    if (com::failed(r)) {
        graph_->RemoveFilter(source.get());
        return r;
    }
    sources_[pin] = source;
    return com::S_OK;
}

Result FilterHarness::push(const std::string& pin, std::span<const uint8_t> data,
                           std::optional<ReferenceTime> start, std::optional<ReferenceTime> end,
                           bool syncPoint) {
    const auto it = sources_.find(pin);
    if (it == sources_.end()) return com::E_INVALIDARG;
    ComPtr<Sample> sample;
    Result r = it->second->out->GetDeliveryBuffer(sample.put());
    if (com::failed(r)) return r;
    // A payload larger than the delivery buffer is rejected before any copy.
    if (data.size() > size_t(sample->GetSize())) return com::E_INVALIDARG;
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, data.data(), data.size());
    sample->SetActualDataLength(static_cast<int32_t>(data.size()));
    sample->SetSyncPoint(syncPoint);
    if (start) {
        // Without an end the sample lasts one unit: start 400,000 gives stop 400,001.
        const ReferenceTime stop = end.value_or(*start + 1);
        sample->SetTime(&*start, &stop);
    }
    // Deliver runs the filter under test on the calling thread.
    return it->second->out->Deliver(sample.get());
}

Result FilterHarness::endOfStream(const std::string& pin) {
    const auto it = sources_.find(pin);
    return it == sources_.end() ? com::E_INVALIDARG : it->second->out->DeliverEndOfStream();
}

std::optional<CapturedSample> FilterHarness::pull(const std::string& pin,
                                                  std::chrono::milliseconds timeout) {
    const auto it = sinks_.find(pin);
    if (it == sinks_.end()) return std::nullopt;
    // Returns nullopt for an unknown pin or when nothing arrives in time.
    return it->second->queue.pop(timeout);
}

uint64_t FilterHarness::dropped(const std::string& pin) const {
    const auto it = sinks_.find(pin);
    // An unknown pin reports 0.
    return it == sinks_.end() ? 0 : it->second->dropped.load();
}

std::optional<GraphEvent> FilterHarness::event(std::chrono::milliseconds timeout) {
    GraphEvent e;
    // The timeout is passed as 32-bit milliseconds; any result other than S_OK becomes nullopt.
    if (graph_->GetEvent(&e, static_cast<uint32_t>(timeout.count())) != com::S_OK)
        return std::nullopt;
    return e;
}

}  // namespace vtl::graph::testing
