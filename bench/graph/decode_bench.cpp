// CPU of the graph decoding a 720×576 MPEG-4 stream to RGB32 against
// `ffmpeg -threads 1 ... -pix_fmt bgra -f null -` on the same packets, run
// alternately in one process and reported as a ratio (target ≤ 1.10).

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/graph/bench_support.h"
#include "platform/graph/event_codes.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

using namespace vtl;

namespace {

// 1000 frames at 25 fps is 40 s of video.
constexpr int kWidth = 720, kHeight = 576, kFrames = 1000, kRounds = 3;

// Encodes 1000 test-pattern frames and collects every packet. The flush after the loop drains
// frames the encoder still holds, which can happen with up to 2 B-frames. Returns false on any
// encoder error.
bool encode(std::vector<std::vector<uint8_t>>* packets) {
    media::VideoEncoderConfig config;
    config.fourcc = media::makeFourcc("MP4S");
    config.width = kWidth;
    config.height = kHeight;
    config.fps = 25;
    config.bitrate = 2'000'000;
    config.maxBFrames = 2;
    std::string error;
    auto encoder = media::VideoEncoder::create(config, &error);
    if (!encoder) {
        std::fprintf(stderr, "encoder: %s\n", error.c_str());
        return false;
    }
    media::TestPattern pattern(kWidth, kHeight, "bench");
    auto picture = media::allocPicture(kWidth, kHeight, encoder->pixelFormat());
    std::vector<media::EncodedFrame> out;
    for (int i = 0; i < kFrames; ++i) {
        pattern.render(picture.get(), i, 1'700'000'000'000 + i * 40);
        if (!encoder->encode(picture.get(), i, out)) return false;
    }
    encoder->flush(out);
    for (auto& f : out)
        packets->push_back(std::move(f.data));
    return true;
}

// CPU seconds of this process from Run to the end of the stream.
double graphCpu(const std::vector<std::vector<uint8_t>>& packets) {
    // Source and sample grabber only. Connect returns S_OK only if the graph finds a way from MP4S
    // packets to the grabber's RGB32.
    auto graph = graph::createGraph();
    // Frame duration is one twenty-fifth of the graph's units per second.
    const graph::MediaType type = graph::compressedVideoType(graph::fourcc("MP4S"), kWidth, kHeight,
                                                             12, 0, graph::kUnitsPerSecond / 25);
    // 1 MiB buffers, so each encoded packet fits in one sample.
    auto source = com::makeObject<bench::ReplaySource>(type, &packets, 1 << 20);
    com::ComPtr<graph::Filter> sink;
    com::Registry::instance().create(graph::kSampleGrabberClsid, &sink);
    if (!sink) return -1;
    graph::MediaType rgb32;
    rgb32.majorType = graph::major::kVideo;
    rgb32.subtype = graph::subtype::kRGB32;
    sink.as<graph::SampleGrabber>()->SetAcceptedType(rgb32);
    graph->AddFilter(source.get(), "source");
    graph->AddFilter(sink.get(), "sink");
    com::ComPtr<graph::Pin> out, in;
    source->GetPin(0, out.put());
    sink->GetPin(0, in.put());
    if (graph->Connect(out.get(), in.get()) != com::S_OK) return -1;
    // Taken just before Run, so pin connection is excluded but every graph thread's work until
    // completion counts.
    const double before = bench::processCpuSeconds();
    graph->Run();
    graph::GraphEvent event;
    // The first event must be completion within the timeout. Any other event, or no event, fails
    // the round.
    if (graph->GetEvent(&event, 60000) != com::S_OK || event.code() != graph::event::kComplete)
        return -1;
    const double used = bench::processCpuSeconds() - before;
    graph->Stop();
    // A run that delivers other than 1000 frames is treated as failed.
    if (sink.as<graph::SampleGrabber>()->SampleCount() != kFrames) return -1;
    return used;
}

}  // namespace

int main() {
    bench::findModules();
    std::vector<std::vector<uint8_t>> packets;
    if (!encode(&packets)) return 1;
    // mkdtemp replaces the XXXXXX in place, so the array must be writable.
    char folder[] = "/tmp/vantrel-decode-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string stream = std::string(folder) + "/stream.m4v";
    {
        std::ofstream file(stream, std::ios::binary);
        for (const auto& p : packets)
            file.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    }
    // Raw m4v input, one thread, BGRA output thrown away by the null muxer, so both sides decode
    // the same packets to a 32-bit format.
    const std::vector<const char*> ffmpeg = {"ffmpeg",   "-nostdin", "-v",  "error", "-threads",
                                             "1",        "-f",       "m4v", "-i",    stream.c_str(),
                                             "-pix_fmt", "bgra",     "-f",  "null",  "-"};
    // Keeps the smallest time of each side over the rounds.
    double graphBest = 1e30, ffmpegBest = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double g = graphCpu(packets);
        const double f = bench::childCpuSeconds(ffmpeg);
        // Either side failing in any round aborts the whole benchmark.
        if (g < 0 || f < 0) {
            std::fprintf(stderr, "a run failed (graph %.3f, ffmpeg %.3f)\n", g, f);
            return 1;
        }
        graphBest = std::min(graphBest, g);
        ffmpegBest = std::min(ffmpegBest, f);
    }
    std::remove(stream.c_str());
    rmdir(folder);
    std::printf("decode %d frames %dx%d MPEG-4 to RGB32, CPU seconds (best of %d)\n", kFrames,
                kWidth, kHeight, kRounds);
    std::printf("  graph  %.3f s  (%.2f ms/frame)\n", graphBest, graphBest * 1000 / kFrames);
    std::printf("  ffmpeg %.3f s  (%.2f ms/frame)\n", ffmpegBest, ffmpegBest * 1000 / kFrames);
    // For example, 2.2 s against 2.0 s prints 1.100.
    std::printf("  ratio graph/ffmpeg %.3f (target <= 1.10)\n", graphBest / ffmpegBest);
    return 0;
}
