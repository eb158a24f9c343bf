// Sixteen motion-JPEG source filters, one per simulated camera of 640 x 480
// at 25 frames a second, "Preview" as RGB 24 with every caption into
// grabbers that only count. Against it, side by side in one run: libjpeg-
// turbo decoding the same JPEGs (taken from the same simulator) to BGR on
// one thread, once at the cameras' pace and once flat out. Reports the
// delivered share of the frames the sessions received and the CPU ratios.
//
//   source_filter_bench [seconds]   (default 30)

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <turbojpeg.h>
#include "bench/graph/bench_support.h"
#include "filters/mjpeg/mjpeg_source_filter.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/jpeg_decoder.h"
#include "tools/camsim/testing/camsim_process.h"

namespace {

using namespace vtl;
using Camsim = camsim::testing::CamsimProcess;
constexpr int kCameras = 16;
constexpr int kFps = 25;

// Each CPU figure below is the difference between two readings taken around one phase, so anything
// else running in the process during that phase is counted too.
double processCpu() {
    return bench::processCpuSeconds();
}

// Holds one camera's chain: the source filter, its own graph, and the grabber that counts
// deliveries. `delivered` is atomic because the grabber callback increments it while main resets
// and reads it. `receivedAtStart` holds the filter's frame sequence at the start of the measured
// window.
struct Chain {
    com::ComPtr<mjpeg::MjpegSourceFilter> filter = com::makeObject<mjpeg::MjpegSourceFilter>();
    com::ComPtr<graph::Graph> graph = graph::createGraph();
    com::ComPtr<graph::Filter> grabber;
    std::atomic<uint64_t> delivered{0};
    uint64_t receivedAtStart = 0;
};

// Returns the pin at index `i` as an owning pointer, so a caller can use `.get()` on the result
// within one expression.
com::ComPtr<graph::Pin> pinAt(graph::Filter* f, int i) {
    com::ComPtr<graph::Pin> p;
    f->GetPin(i, p.put());
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    // A missing argument gives 30 seconds. A given value is raised to at least 5, so "3" or a
    // non-number (which `atoi` reads as 0) both give 5.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    bench::findModules();
    Camsim camsim({"--mjpeg-count", std::to_string(kCameras), "--mjpeg-defaults", "size=3"});
    // Ports are looked up below by the names "mjpeg1" to "mjpeg16", so fewer streamers than
    // cameras ends the run.
    if (camsim.count() < size_t(kCameras)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    // The filters.
    std::vector<std::unique_ptr<Chain>> chains;
    std::mutex samplesLock;
    // Filled after the graphs run, from the first chain's filter, and later cycled through by the
    // baseline decoder.
    std::vector<std::vector<uint8_t>> jpegs;  // from camera 1, for the baseline
    for (int n = 1; n <= kCameras; ++n) {
        auto c = std::make_unique<Chain>();
        mjpeg::MjpegSourceFilter* f = c->filter.get();
        f->SetSocketType(1);
        f->SetAddress("127.0.0.1", camsim.port("mjpeg" + std::to_string(n)), 1);
        f->SetLogin("guest", "guest");
        f->SetFrameRate(kFps);
        f->ToggleCaption(255);
        com::ComPtr<graph::Pin> preview;
        f->FindPin("Preview", preview.put());
        com::ComPtr<mjpeg::IPreviewSettings> settings;
        preview->QueryInterface(mjpeg::IPreviewSettings::kIid,
                                reinterpret_cast<void**>(settings.put()));
        // The baseline's output buffer further down is sized for the same 640 x 480 picture.
        settings->SetPictureSize(480, 640);
        settings->SetOutputType(mjpeg::kOutputRgb24);
        // The grabber comes from the registry, and a failed create is reported as the stock
        // filters being absent.
        if (com::failed(
                com::Registry::instance().create(graph::kSampleGrabberClsid, &c->grabber))) {
            std::fprintf(stderr, "no sample grabber: the stock filters are not built\n");
            return 1;
        }
        com::ComPtr<graph::SampleGrabber> g;
        c->grabber->QueryInterface(graph::SampleGrabber::kIid, reinterpret_cast<void**>(g.put()));
        Chain* chain = c.get();
        // The callback keeps a raw `Chain` pointer. That is stable because each `Chain` lives on
        // the heap under its `unique_ptr`, so growing `chains` moves only the pointers.
        g->SetCallback([chain](const graph::GrabbedSample&) { ++chain->delivered; });
        c->graph->AddFilter(f, "source");
        c->graph->AddFilter(c->grabber.get(), "grabber");
        if (c->graph->ConnectDirect(preview.get(), pinAt(c->grabber.get(), 0).get(), nullptr) !=
            com::S_OK) {
            std::fprintf(stderr, "cannot connect filter %d\n", n);
            return 1;
        }
        chains.push_back(std::move(c));
    }
    // Every graph is built and connected before any of them runs, so all cameras start together.
    for (auto& c : chains)
        c->graph->Run();
    // Gives logins and first frames time to arrive, so both the JPEG capture and the measured
    // window start with frames already flowing.
    std::this_thread::sleep_for(std::chrono::seconds(3));  // logins, first frames

    // A second's worth of the cameras' JPEGs for the baseline.
    {
        auto& frame = chains[0]->filter->frame();
        uint64_t lastKey = 0;
        // Collects `kFps` (25) distinct JPEGs, one second's worth, so `jpegs` holds at least one
        // entry before the baseline indexes it modulo its size.
        while (jpegs.size() < size_t(kFps)) {
            // Waits for a newer generation or the timeout, whichever comes first; the checks under
            // the lock then decide whether there is anything new to copy.
            frame.signal.waitNewer(frame.signal.generation(), {}, 200);
            std::lock_guard lock(frame.captureLock);
            // An unchanged key means this frame was already copied, and a zero length means no
            // frame has been captured yet; both skip the copy.
            if (frame.key.load() == lastKey || frame.length == 0) continue;
            lastKey = frame.key.load();
            jpegs.emplace_back(frame.data.begin(), frame.data.begin() + ptrdiff_t(frame.length));
        }
    }

    // Resets the counters, so delivered and received cover only the measured window and exclude
    // the warm-up and the JPEG capture.
    for (auto& c : chains) {
        c->delivered = 0;
        c->receivedAtStart = c->filter->frame().sequence;
    }
    const double cpu0 = processCpu();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double filterCpu = processCpu() - cpu0;
    uint64_t delivered = 0, received = 0;
    for (auto& c : chains) {
        delivered += c->delivered.load();
        std::lock_guard lock(c->filter->frame().previewLock);
        // `received` counts the frames each session took in during the window, taken as the rise
        // in the filter's sequence since `receivedAtStart`.
        received += c->filter->frame().sequence - c->receivedAtStart;
    }
    // The graphs stop before the baseline, so the decode CPU readings do not include filter work.
    for (auto& c : chains)
        c->graph->Stop();

    // The baseline on one thread: the same number of frames decoded to BGR.
    tjhandle tj = tjInitDecompress();
    // One BGR picture: 640 x 480 x 3 = 921,600 bytes. Every decode overwrites it.
    std::vector<uint8_t> out(640 * 480 * 3);
    // Frame `i` decodes `jpegs[i % 25]`; for example, i = 53 uses `jpegs[3]`. The decoder's return
    // value is not checked.
    auto decode = [&](size_t i) {
        const auto& j = jpegs[i % jpegs.size()];
        tjDecompress2(tj, j.data(), j.size(), out.data(), 640, 640 * 3, 480, TJPF_BGR, 0);
    };
    // Decodes as many frames as "Preview" delivered, with a floor of 1 so that the interval below
    // stays finite.
    const uint64_t frames = std::max<uint64_t>(delivered, 1);
    const double paced0 = processCpu();
    const auto start = std::chrono::steady_clock::now();
    // Spreads the decodes over the same length as the window. For example, 30 s and 12,000 frames
    // give one decode every 2.5 ms.
    const double interval = double(seconds) / double(frames);
    for (uint64_t i = 0; i < frames; ++i) {
        // Sleeps until an absolute time measured from `start`, so lateness in one step does not
        // accumulate into the next.
        std::this_thread::sleep_until(start + std::chrono::duration<double>(interval * double(i)));
        decode(i);
    }
    const double pacedCpu = processCpu() - paced0;
    const double flat0 = processCpu();
    // Decodes the same frames back to back with no sleeps, to give the flat-out figure.
    for (uint64_t i = 0; i < frames; ++i)
        decode(i);
    const double flatCpu = processCpu() - flat0;
    tjDestroy(tj);

    std::printf("16 filters, 640x480 at %d fps, RGB 24 with every caption, %d s\n", kFps, seconds);
    std::printf("frames received by the sessions: %llu, delivered by \"Preview\": %llu (%.2f%%)\n",
                (unsigned long long)received, (unsigned long long)delivered,
                received ? 100.0 * double(delivered) / double(received) : 0.0);
    std::printf(
        "process CPU: filters %.2f s, libjpeg-turbo at the cameras' pace %.2f s, flat out "
        "%.2f s\n",
        filterCpu, pacedCpu, flatCpu);
    // The 1e-6 floor keeps a near-zero decode time from dividing by zero.
    std::printf("ratio filters / paced decoding: %.3f\n", filterCpu / std::max(pacedCpu, 1e-6));
    std::printf("ratio filters / flat-out decoding: %.3f\n", filterCpu / std::max(flatCpu, 1e-6));
    return 0;
}
