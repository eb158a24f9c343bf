// Framework cost per sample: replay source → pass-through transform → null
// renderer, against the same hand-off written by hand (a producer thread,
// a pool of buffers behind a mutex and condition, the copy and the consumer
// call), measured side by side in one run.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/graph/bench_support.h"
#include "platform/graph/event_codes.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/graph/transform_filter.h"

using namespace vtl;
using graph::MediaType;

namespace {

// One million samples of 64 bytes, 64 MB in all.
constexpr int kSamples = 1'000'000;
constexpr int32_t kPayload = 64;

// Accepts any input, offers the same type as output, and copies each sample unchanged.
class PassThrough final : public graph::TransformFilter {
  public:
    PassThrough() : TransformFilter(com::Guid{}, "pass") {}

  protected:
    com::Result CheckInputType(const MediaType&) override { return com::S_OK; }
    // Only an output type equal to the input type is accepted.
    com::Result CheckTransform(const MediaType& in, const MediaType& out) override {
        return in == out ? com::S_OK : graph::E_TYPE_NOT_ACCEPTED;
    }
    com::Result GetOutputType(int index, const MediaType& in, MediaType* out) override {
        if (index > 0) return com::S_FALSE;
        *out = in;
        return com::S_OK;
    }
    com::Result DecideBufferSize(const graph::AllocatorProperties&,
                                 graph::AllocatorProperties* w) override {
        // 4 buffers of kPayload bytes, the same count as the hand-written pools below.
        w->buffers = 4;
        w->bufferSize = kPayload;
        return com::S_OK;
    }
    com::Result Transform(graph::Sample* in, graph::Sample* out) override {
        uint8_t *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        // Copies the input's actual length. The payloads are exactly kPayload bytes, so they fit
        // the output buffer.
        std::memcpy(dst, src, size_t(in->GetActualDataLength()));
        out->SetActualDataLength(in->GetActualDataLength());
        out->SetSyncPoint(in->IsSyncPoint());
        return com::S_OK;
    }
};

// Wall-clock nanoseconds from Run to the completion event, divided by the sample count. For
// example, 0.3 s for 1000000 samples gives 300.
double graphNsPerSample(const std::vector<std::vector<uint8_t>>& payloads) {
    MediaType type;
    // An arbitrary type with both fields set to kStream. The pass-through accepts any type and
    // passes it on, so the renderer sees the same type.
    type.majorType = graph::major::kStream;
    type.subtype = graph::major::kStream;
    auto graph = graph::createGraph();
    auto source = com::makeObject<bench::ReplaySource>(type, &payloads, kPayload);
    auto pass = com::makeObject<PassThrough>();
    com::ComPtr<graph::Filter> sink;
    com::Registry::instance().create(graph::kNullRendererClsid, &sink);
    if (!sink) return -1;
    graph->AddFilter(source.get(), "source");
    graph->AddFilter(pass.get(), "pass");
    graph->AddFilter(sink.get(), "sink");
    // Pass-through pin 0 is its input and pin 1 its output.
    com::ComPtr<graph::Pin> a, b, c, d;
    source->GetPin(0, a.put());
    pass->GetPin(0, b.put());
    pass->GetPin(1, c.put());
    sink->GetPin(0, d.put());
    // ConnectDirect with no type joins exactly these pins, so no other filter can enter the chain.
    if (graph->ConnectDirect(a.get(), b.get(), nullptr) != com::S_OK ||
        graph->ConnectDirect(c.get(), d.get(), nullptr) != com::S_OK) {
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    graph->Run();
    graph::GraphEvent event;
    if (graph->GetEvent(&event, 60000) != com::S_OK || event.code() != graph::event::kComplete)
        return -1;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    graph->Stop();
    return std::chrono::duration<double, std::nano>(elapsed).count() / double(payloads.size());
}

// The same work without the framework: a pool of buffers, a producer thread
// that takes one, copies into it and hands it to a consumer that copies it
// into a second pool buffer and drops both.
double bareNsPerSample(const std::vector<std::vector<uint8_t>>& payloads) {
    // Hands out buffers by pointer. take blocks while none is free, and give returns a buffer and
    // wakes one waiter.
    struct Pool {
        std::mutex mutex;
        std::condition_variable freed;
        std::vector<std::vector<uint8_t>*> free;  // guarded by mutex
        std::vector<std::vector<uint8_t>> storage;
        explicit Pool(int n) : storage(size_t(n), std::vector<uint8_t>(kPayload)) {
            for (auto& b : storage)
                free.push_back(&b);
        }
        std::vector<uint8_t>* take() {
            std::unique_lock lock(mutex);
            freed.wait(lock, [&] { return !free.empty(); });
            auto* b = free.back();
            free.pop_back();
            return b;
        }
        void give(std::vector<uint8_t>* b) {
            {
                std::lock_guard lock(mutex);
                free.push_back(b);
            }
            // Notifies after releasing the lock, so a woken waiter does not block straight away on
            // the mutex.
            freed.notify_one();
        }
    };
    // Two pools, like the two allocators of the graph's two connections.
    Pool first(4), second(4);
    // volatile keeps the read of each copied buffer from being optimised away.
    volatile uint8_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    // Each pass takes one buffer from each pool and returns both before the next pass, so take
    // never finds a pool empty.
    std::thread producer([&] {
        for (const auto& p : payloads) {
            auto* a = first.take();
            std::memcpy(a->data(), p.data(), p.size());
            auto* b = second.take();
            std::memcpy(b->data(), a->data(), p.size());
            first.give(a);
            sink = sink + (*b)[0];
            second.give(b);
        }
    });
    producer.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Time includes creating and joining the thread, as the graph's time includes Run and the
    // completion event.
    return std::chrono::duration<double, std::nano>(elapsed).count() / double(payloads.size());
}

}  // namespace

int main() {
    bench::findModules();
    // Every byte is 7, so the copies are the only work per sample.
    std::vector<std::vector<uint8_t>> payloads(kSamples, std::vector<uint8_t>(kPayload, 7));
    double graphBest = 1e30, bareBest = 1e30;
    for (int round = 0; round < 3; ++round) {  // alternate, keep the best of each
        const double g = graphNsPerSample(payloads);
        const double b = bareNsPerSample(payloads);
        // Only the graph side can fail; the hand-written side always returns a time.
        if (g < 0) {
            std::fprintf(stderr, "graph run failed\n");
            return 1;
        }
        graphBest = std::min(graphBest, g);
        bareBest = std::min(bareBest, b);
    }
    std::printf("graph overhead: source -> pass-through -> null renderer, %d samples of %d bytes\n",
                kSamples, kPayload);
    std::printf("  graph        %8.0f ns/sample\n", graphBest);
    std::printf("  hand-written %8.0f ns/sample\n", bareBest);
    // For example, 300 ns against 100 ns prints 3.00.
    std::printf("  ratio graph/hand-written %.2f\n", graphBest / bareBest);
    return 0;
}
