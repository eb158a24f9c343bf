// Seeks of the player's chain (AVI source → stock decoder → sink) to 60
// random seconds of a 20-minute, 25 fps MPEG-4 segment written by the suite's
// AVI writer from a looped pre-encoded stream, with a key frame every 25 and
// every 50 frames. For each seek it measures, side by side: the time to the
// first picture; libavcodec alone decoding the same run from the key frame
// to the target; and `ffmpeg -ss T -i FILE -frames:v 1 -f null -`.
// Prints the median and maximum of (chain − libavcodec) in milliseconds and
// the median ratio chain ÷ ffmpeg process.
//
// Usage: bench_player_seek [folder]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "bench/graph/bench_support.h"
#include "formats/avi/avi_writer.h"
#include "formats/avi/source/avi_source.h"
#include "formats/avi/tests/test_media.h"
#include "platform/graph/file_source_filter.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/video_decode.h"

namespace {
namespace fs = std::filesystem;
using namespace vtl;
using Clock = std::chrono::steady_clock;

// Each segment holds kSeconds × kFps = 30 000 frames, and every key interval gets kSeeks seeks.
constexpr int kFps = 25, kSeconds = 20 * 60, kSeeks = 60;

// Elapsed milliseconds on the steady clock, so wall-clock changes do not skew a measurement.
double ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Writes segment-<keyInterval>.avi into the folder. If the writer cannot be opened, the whole
// process exits with status 1.
fs::path writeSegment(const fs::path& folder, int keyInterval) {
    const fs::path path = folder / ("segment-" + std::to_string(keyInterval) + ".avi");
    auto writer = avi::AviWriter::open(
        path, avi::StreamDescription::video(media::makeFourcc("MP4S"), kFps, 1'000'000, 352, 288),
        std::nullopt);
    if (!writer.writer) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    const auto gop = avi::test::encodeVideo("MP4S", keyInterval, 352, 288, keyInterval, 0);
    for (int i = 0; i < kSeconds * kFps; ++i) {
        // Frame i reuses the pre-encoded run, wrapping with i modulo its length, so the 20-minute
        // segment repeats that run over and over.
        const auto& frame = gop[size_t(i) % gop.size()];
        // The third field is the offset inside the second, and 25 × 40000 = 1 000 000 makes one
        // second. For example, i = 1234 gives second 49 and offset 9 × 40000 = 360000.
        writer.writer->writeVideo(frame.data, avi::FrameType(frame.frameType),
                                  {uint32_t(i), uint32_t(i / kFps), uint32_t(i % kFps * 40000), 0});
    }
    // The writer is finished before it is closed.
    writer.writer->finish();
    writer.writer->close();
    return path;
}

// libavcodec alone: from the key frame at or before `target` to the target.
double decodeRun(const fs::path& file, double target) {
    AVFormatContext* raw = nullptr;
    avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
    media::InputFormatPtr input(raw);
    AVStream* stream = input->streams[0];
    // The target becomes a frame number, for example 437 s × 25 = 10925. It is compared with
    // best_effort_timestamp below, so the stream's timestamps are treated as frame counts.
    const int64_t ts = int64_t(target * kFps);
    // The clock starts after the file is opened, so the time covers the backward seek to the key
    // frame, opening the decoder and decoding, but not opening the file.
    const auto start = Clock::now();
    av_seek_frame(input.get(), 0, ts, AVSEEK_FLAG_BACKWARD);
    media::VideoDecodeContext decoder;
    decoder.open(stream->codecpar->codec_tag, 352, 288, stream->codecpar->codec_tag);
    media::PacketPtr packet = media::makePacket();
    media::FramePtr frame = media::makeFrame();
    // Every decoded frame is drained after each packet. The loop stops after the first packet
    // whose draining yields a frame at or past the target. Because `reached` uses ||, later frames
    // from the same drain cannot clear it.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        decoder.send({packet->data, size_t(packet->size)}, packet->dts, false);
        av_packet_unref(packet.get());
        bool reached = false;
        while (decoder.receive(frame.get()))
            reached = reached || frame->best_effort_timestamp >= ts;
        if (reached) break;
    }
    return ms(start);
}

// Shared between the grabber's callback, which holds its own shared_ptr, and main. count counts
// every picture delivered since the graph was built.
struct Sink {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;  // guarded by mutex
};

}  // namespace

int main(int argc, char** argv) {
    bench::findModules();
    // With no argument, the work folder sits beside the executable. It is wiped and recreated on
    // each run.
    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path() / "seek-bench";
    fs::remove_all(work);
    fs::create_directories(work);
    // The fixed seed makes runs repeatable. The one generator serves both key intervals, so the
    // second interval seeks to different seconds than the first.
    std::mt19937 random(7);
    for (int keyInterval : {25, 50}) {
        const fs::path file = writeSegment(work, keyInterval);
        auto graph = graph::createGraph();
        com::ComPtr<graph::Filter> source, grabber;
        com::Registry::instance().create(avi::kAviSourceClsid, &source);
        source.as<graph::FileSourceFilter>()->Load(file.c_str());
        graph->AddFilter(source.get(), "source");
        com::Registry::instance().create(graph::kSampleGrabberClsid, &grabber);
        auto sink = std::make_shared<Sink>();
        graph::MediaType pattern;
        pattern.majorType = graph::major::kVideo;
        pattern.subtype = graph::subtype::kRGB32;
        // Only RGB32 video is accepted, so the compressed MP4S output of the source cannot be
        // accepted as is.
        grabber.as<graph::SampleGrabber>()->SetAcceptedType(pattern);
        grabber.as<graph::SampleGrabber>()->SetSyncToClock(true);
        grabber.as<graph::SampleGrabber>()->SetCallback([sink](const graph::GrabbedSample&) {
            {
                std::lock_guard lock(sink->mutex);
                ++sink->count;
            }
            sink->arrived.notify_all();
        });
        graph->AddFilter(grabber.get(), "sink");
        com::ComPtr<graph::Pin> out, in;
        source->GetPin(0, out.put());
        grabber->GetPin(0, in.put());
        if (com::failed(graph->Connect(out.get(), in.get()))) {
            std::fprintf(stderr, "cannot build the chain\n");
            return 1;
        }
        auto seeking = graph.as<graph::MediaSeeking>();
        graph->Pause();
        std::vector<double> over, ratio;
        // Targets are floored to whole seconds between 1 and 1197.
        std::uniform_real_distribution<double> pick(1.0, kSeconds - 2.0);
        for (int i = 0; i < kSeeks; ++i) {
            const double target = std::floor(pick(random));
            int before;
            {
                std::lock_guard lock(sink->mutex);
                before = sink->count;
            }
            const auto start = Clock::now();
            // Positions are given in 100 ns units, for example 437 s → 4 370 000 000.
            const int64_t at = int64_t(target * 1e7);
            seeking->SetPositions(&at, nullptr);
            {
                std::unique_lock lock(sink->mutex);
                // On a 5 s timeout nothing fails. The chain time simply records about 5000 ms.
                sink->arrived.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return sink->count > before; });
            }
            const double chain = ms(start);
            // The three measurements run one after another, never at the same time.
            const double alone = decodeRun(file, target);
            const auto ffStart = Clock::now();
            char command[1024];
            std::snprintf(command, sizeof command,
                          "ffmpeg -nostdin -v error -threads 1 -ss %.3f -i '%s' -frames:v 1 -f "
                          "null - >/dev/null 2>&1",
                          target, file.c_str());
            // The ffmpeg time includes starting the process and opening the file. A nonzero exit
            // ends the benchmark with status 1.
            if (std::system(command) != 0) return 1;
            const double ffmpeg = ms(ffStart);
            over.push_back(chain - alone);
            ratio.push_back(chain / ffmpeg);
        }
        graph->Stop();
        // The median is element size/2, which for 60 seeks is the upper of the two middle values
        // (index 30). The maximum is the last element after sorting.
        std::sort(over.begin(), over.end());
        std::sort(ratio.begin(), ratio.end());
        std::printf(
            "key every %d: chain − libavcodec median %.2f ms, max %.2f ms (target < 40); "
            "chain ÷ ffmpeg process median %.3f\n",
            keyInterval, over[over.size() / 2], over.back(), ratio[ratio.size() / 2]);
    }
    return 0;
}
