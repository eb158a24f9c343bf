// Sixteen live streams (VANTREL_BENCH_STREAMS) through as many MPEG-4 sources, decoded to RGB32:
// the share of sent frames delivered, and this process's CPU time against
// ffmpeg decoding the same number of the same frames single-threaded: one
// process as fast as it can; one process a stream, flat out and at the live
// rate (-re); and ffmpeg's libraries at the live rate, one thread a stream.
//
// VANTREL_BENCH_SECONDS (default 30) sets how long the streams run.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/graph/bench_support.h"
#include "filters/netsource/net_source_interfaces.h"
#include "netlib/net_session.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/av_ptr.h"
#include "tools/camsim/testing/camsim_process.h"

using namespace vtl;
using namespace std::chrono_literals;

namespace {

int kStreams = 16;  // VANTREL_BENCH_STREAMS may change it
constexpr int kFps = 25;
constexpr int kWarmUpSeconds = 3;

struct Stream {
    graph::ComPtr<graph::Graph> graph;
    std::atomic<int64_t> frames{0};
};

// Collects `count` compressed frames of one stream, starting at a key frame
// so that they decode on their own.
std::vector<std::string> captureFrames(uint16_t port, int64_t count) {
    NetSession* s = NETSESSION_Init("127.0.0.1", port, nullptr, "admin", "admin", kNetWantVideo);
    std::vector<std::string> frames;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(count / kFps + 10);
    while (int64_t(frames.size()) < count && std::chrono::steady_clock::now() < deadline) {
        const PollResult r = s->poll(s);
        if ((r & kNetKindMask) == kNetVideoFrame) {
            if (!frames.empty() || s->frameType == 'I') {
                frames.emplace_back(reinterpret_cast<const char*>(s->payload),
                                    size_t(s->payloadLength));
            }
        } else if (r == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    s->destroy(s);
    return frames;
}

// Writes `frames` `copies` times into an elementary stream file.
int64_t writeFrames(const std::vector<std::string>& frames, int copies, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < copies; ++i)
        for (const std::string& f : frames)
            out << f;
    return int64_t(frames.size()) * copies;
}

// The same decoding as ffmpeg's (libavcodec single-threaded, then libswscale
// to bgra), but at the live rate: one thread a stream, each taking a frame
// every 1/25 s, their phases spread over the interval. A thread that sleeps
// between frames finds its caches cold when it wakes, which costs a live
// viewer more CPU a frame than a decoder running flat out; this figure shows
// how much of the difference is ours. Returns the process CPU seconds spent.
double pacedLibavCpu(const std::vector<std::string>& frames, int streams) {
    const double cpuStart = bench::processCpuSeconds();
    const auto start = std::chrono::steady_clock::now() + 100ms;
    std::vector<std::thread> threads;
    for (int k = 0; k < streams; ++k) {
        threads.emplace_back([&frames, k, streams, start] {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
            media::CodecContextPtr context(avcodec_alloc_context3(codec));
            context->thread_count = 1;
            if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
            media::PacketPtr packet = media::makePacket();
            media::FramePtr picture = media::makeFrame();
            media::FramePtr bgra;
            media::SwsPtr scaler;
            const auto phase = std::chrono::microseconds(1000000 / kFps * k / streams);
            for (size_t i = 0; i < frames.size(); ++i) {
                std::this_thread::sleep_until(start + phase +
                                              i * std::chrono::microseconds(1000000 / kFps));
                packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(frames[i].data()));
                packet->size = int(frames[i].size());
                if (avcodec_send_packet(context.get(), packet.get()) < 0) continue;
                while (avcodec_receive_frame(context.get(), picture.get()) >= 0) {
                    if (!scaler) {
                        scaler.reset(sws_getContext(picture->width, picture->height,
                                                    AVPixelFormat(picture->format), picture->width,
                                                    picture->height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                                    nullptr, nullptr, nullptr));
                        bgra =
                            media::allocPicture(picture->width, picture->height, AV_PIX_FMT_BGRA);
                    }
                    sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height,
                              bgra->data, bgra->linesize);
                    av_frame_unref(picture.get());
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return bench::processCpuSeconds() - cpuStart;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of `processes` single-threaded ffmpeg processes decoding `file`
// to bgra at once: as fast as they can, or at the live rate (-re).
double ffmpegCpu(const std::string& file, int processes = 1, bool liveRate = false) {
    const std::string rate = std::to_string(kFps);
    std::vector<const char*> args = {"ffmpeg", "-v", "error", "-threads", "1", "-f", "m4v"};
    if (liveRate) args.insert(args.end(), {"-re", "-framerate", rate.c_str()});
    args.insert(args.end(), {"-i", file.c_str(), "-pix_fmt", "bgra", "-f", "null", "-"});
    return bench::childCpuSeconds(args, processes);
}

}  // namespace

int main(int argc, char** argv) {
    // bench_netsource_streams --capture PORT FRAMES COPIES FILE: only write
    // frames of one stream for another benchmark's ffmpeg comparison.
    if (argc == 6 && std::string(argv[1]) == "--capture") {
        const int64_t got = writeFrames(
            captureFrames(static_cast<uint16_t>(std::atoi(argv[2])), std::atoll(argv[3])),
            std::atoi(argv[4]), argv[5]);
        std::printf("%lld\n", static_cast<long long>(got));
        return got > 0 ? 0 : 1;
    }
    bench::findModules();
    // The simulator sits beside the modules.
    const std::string bin = (vtl::os::executableFolder().parent_path() / "bin").string();
    setenv("VANTREL_BIN_DIR", bin.c_str(), 0);
    const char* env = std::getenv("VANTREL_BENCH_SECONDS");
    const int seconds = env ? std::max(5, std::atoi(env)) : 30;
    if (const char* streams = std::getenv("VANTREL_BENCH_STREAMS")) {
        kStreams = std::clamp(std::atoi(streams), 1, 64);
    }

    const std::string silence = std::to_string(kWarmUpSeconds + seconds) + ":silence";
    std::vector<std::string> args = {
        "--count", std::to_string(kStreams), "--defaults",
        "codec=MP4S,width=720,fps=25,bitrate=2000,audio=none,frame-mode=2,script=" + silence};
    camsim::testing::CamsimProcess camsim(args);
    if (camsim.count() != size_t(kStreams)) {
        std::fprintf(stderr, "camsim did not start %d streamers\n", kStreams);
        return 1;
    }

    std::vector<std::unique_ptr<Stream>> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto stream = std::make_unique<Stream>();
        stream->graph = graph::createGraph();
        graph::ComPtr<graph::Filter> source, grabber;
        com::Registry::instance().create(netsource::kNetSourceClsid, &source);
        com::Registry::instance().create(graph::kSampleGrabberClsid, &grabber);
        auto settings = source.as<netsource::INetSourceSettings>();
        settings->SetServer("127.0.0.1", camsim.port("cam" + std::to_string(i + 1)), nullptr);
        settings->SetAccount("admin", "admin");
        settings->SetResolution(720, 576);
        graph::MediaType pattern;
        pattern.majorType = graph::major::kVideo;
        pattern.subtype = graph::subtype::kRGB32;
        auto grab = grabber.as<graph::SampleGrabber>();
        grab->SetAcceptedType(pattern);
        Stream* raw = stream.get();
        grab->SetCallback([raw](const graph::GrabbedSample&) { raw->frames++; });
        stream->graph->AddFilter(source.get(), "source");
        stream->graph->AddFilter(grabber.get(), "grabber");
        graph::ComPtr<graph::Pin> out, in;
        source->FindPin(netsource::kPreviewPinName, out.put());
        grabber->GetPin(0, in.put());
        if (stream->graph->ConnectDirect(out.get(), in.get(), nullptr) != com::S_OK) {
            std::fprintf(stderr, "cannot connect stream %d\n", i);
            return 1;
        }
        streams.push_back(std::move(stream));
    }

    // Every camera falls silent `warmUp + seconds` after each login, so the
    // frames a stream delivered can be counted against what was sent to it.
    std::atomic<bool> done{false};
    std::atomic<int64_t> sentByOne{0};
    // Its own CPU time is not the suite's: it is taken out of the figure.
    std::atomic<double> counterCpu{0};
    std::thread counter([&] {
        // A session of our own on the first camera counts what one login gets.
        NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("cam1"), nullptr, "admin", "admin",
                                        kNetWantVideo);
        while (!done) {
            const PollResult r = s->poll(s);
            if ((r & kNetKindMask) == kNetVideoFrame) ++sentByOne;
            if (r == 0) std::this_thread::sleep_for(5ms);
            counterCpu = threadCpuSeconds();
        }
        s->destroy(s);
    });
    for (auto& s : streams)
        s->graph->Run();
    std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
    const double cpuStart = bench::processCpuSeconds() - counterCpu;
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<int64_t> startFrames;
    for (auto& s : streams)
        startFrames.push_back(s->frames);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = bench::processCpuSeconds() - counterCpu - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    int64_t inWindow = 0;
    for (size_t i = 0; i < streams.size(); ++i)
        inWindow += streams[i]->frames - startFrames[i];
    // After the silence the queues drain; then every frame sent was delivered or lost.
    std::this_thread::sleep_for(3s);
    int64_t delivered = 0;
    for (auto& s : streams)
        delivered += s->frames;
    done = true;
    counter.join();
    for (auto& s : streams)
        s->graph->Stop();
    streams.clear();

    const double sent = double(sentByOne) * kStreams;
    const std::string file = "/tmp/vantrel-bench-streams.m4v";
    // Every comparison decodes as many frames of the same stream: every
    // stream's share, once per stream.
    const std::vector<std::string> share = captureFrames(camsim.port("cam1"), inWindow / kStreams);
    const int64_t captured = writeFrames(share, kStreams, file);
    const double oneFfmpegCpu = ffmpegCpu(file);
    // The same work shaped like ours: one single-threaded decoder a stream, all at
    // once, each with its own stream's share.
    const std::string shareFile = file + ".one";
    writeFrames(share, 1, shareFile);
    // What starting that many processes costs (one frame each) is not decoding.
    const std::string firstFile = file + ".first";
    writeFrames({share.front()}, 1, firstFile);
    const double startupCpu = std::max(0.0, ffmpegCpu(firstFile, kStreams));
    std::remove(firstFile.c_str());
    const double parallelCpu = ffmpegCpu(shareFile, kStreams) - startupCpu;
    const double liveCpu = ffmpegCpu(shareFile, kStreams, true) - startupCpu;
    std::remove(shareFile.c_str());
    if (!std::getenv("VANTREL_BENCH_KEEP")) std::remove(file.c_str());
    const double pacedCpu = pacedLibavCpu(share, kStreams);

    std::printf("streams: %d x 720x576 MPEG-4 at %d fps for %.1f s\n", kStreams, kFps, wall);
    std::printf("delivered frames: %lld of %.0f sent (%.2f%%)\n", static_cast<long long>(delivered),
                sent, 100.0 * double(delivered) / sent);
    std::printf("CPU: suite %.2f s for %lld frames, ffmpeg %.2f s for %lld frames\n", cpu,
                static_cast<long long>(inWindow), oneFfmpegCpu, static_cast<long long>(captured));
    if (oneFfmpegCpu > 0 && captured > 0) {
        const double perFrameSuite = cpu / double(inWindow);
        const double perFrameFfmpeg = oneFfmpegCpu / double(captured);
        std::printf("ratio suite/ffmpeg CPU per frame: %.2f (target <= 1.15)\n",
                    perFrameSuite / perFrameFfmpeg);
        if (parallelCpu > 0) {
            std::printf("ratio suite/as many ffmpeg processes at once: %.2f (ffmpeg %.2f s)\n",
                        perFrameSuite / (parallelCpu / double(captured)), parallelCpu);
        }
        if (liveCpu > 0) {
            std::printf(
                "ratio suite/as many ffmpeg processes at the live rate (-re): %.2f "
                "(ffmpeg %.2f s; %.2f s of process start-up left out)\n",
                perFrameSuite / (liveCpu / double(captured)), liveCpu, startupCpu);
        }
        if (pacedCpu > 0) {
            std::printf(
                "ratio suite/libavcodec+libswscale at the live rate, one thread a stream: "
                "%.2f (%.2f s)\n",
                perFrameSuite / (pacedCpu / double(captured)), pacedCpu);
        }
    }
    return 0;
}
