// Thirty-two hidden recorders, each recording a 4 Mbit/s stream: every frame
// the simulator sent between a file's first and last frame must be in the
// file, and the recorders' CPU time per stream is reported.
//
// VANTREL_BENCH_SECONDS (default 60) sets how long they record. The writer's
// own throughput against dd is measured by bench_avi_writer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/graph/bench_support.h"
#include "filters/netsource/net_source_interfaces.h"
#include "formats/avi/avi_reader.h"
#include "formats/avi/stream_description.h"
#include "platform/graph/graph.h"
#include "tools/camsim/testing/camsim_process.h"

using namespace vtl;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRecorders = 32;

struct FileCheck {
    uint64_t frames = 0;
    // A jump from 41 to 45 adds 3, for 42, 43 and 44. A sequence that repeats or goes backwards
    // adds nothing.
    uint64_t missing = 0;  // sequence values absent between the first and the last frame
    uint64_t bytes = 0;
};

// Reads the "02ex" frame data after every video chunk of a finished recording.
FileCheck checkFile(const fs::path& path) {
    // Any failure to open or inspect the file returns all zeros, which `main` counts as a file
    // without frames.
    FileCheck check;
    int error = 0;
    auto source = avi::FileSource::open(path, error);
    if (!source) return check;
    const avi::AviCheck inspected = avi::inspectAvi(*source);
    if (inspected.state != avi::AviState::Complete || !inspected.info.movi) return check;
    const avi::ChunkRef movi = *inspected.info.movi;
    bool afterVideo = false;
    bool first = true;
    uint32_t previous = 0;
    // In a RIFF list the first four data bytes are the list type, so chunk walking starts after
    // them.
    avi::walkChunks(*source, movi.dataOffset + 4, movi.end(), [&](const avi::ChunkRef& chunk) {
        // A "02ex" chunk is read only when it directly follows a "00dc" chunk. Any other chunk in
        // between clears `afterVideo`.
        if (chunk.id == media::makeFourcc("00dc")) {
            afterVideo = true;
            ++check.frames;
            check.bytes += chunk.size;
        } else if (chunk.id == media::makeFourcc("02ex") && afterVideo) {
            afterVideo = false;
            const auto extra =
                avi::FrameExtra::decode(avi::readChunk(*source, chunk, avi::FrameExtra::kSize));
            // Only a forward jump of more than one counts as missing frames.
            if (!first && extra.sequence > previous + 1)
                check.missing += extra.sequence - previous - 1;
            first = false;
            previous = extra.sequence;
        } else {
            afterVideo = false;
        }
        // Returning true continues the walk through the whole movi list.
        return true;
    });
    return check;
}

}  // namespace

int main() {
    bench::findModules();
    // Passing 0 as the last argument to `setenv` keeps any value the caller already set.
    const std::string bin = (os::executableFolder().parent_path() / "bin").string();
    setenv("VANTREL_BIN_DIR", bin.c_str(), 0);
    const char* env = std::getenv("VANTREL_BENCH_SECONDS");
    // Seconds default to 60, and a given value is raised to at least 5.
    const int seconds = env ? std::max(5, std::atoi(env)) : 60;

    camsim::testing::CamsimProcess camsim(
        {"--count", std::to_string(kRecorders), "--defaults",
         "codec=MP4S,width=720,fps=25,bitrate=4000,audio=none,frame-mode=2,loop-seconds=4"});
    // Ports are looked up as "cam1" to "cam32", so any other streamer count ends the run.
    if (camsim.count() != kRecorders) {
        std::fprintf(stderr, "camsim did not start %d streamers\n", kRecorders);
        return 1;
    }
    // The folder is emptied before recording and removed after checking, so no file from an
    // earlier run is counted.
    const fs::path folder = fs::temp_directory_path() / "vantrel-bench-recording";
    fs::remove_all(folder);
    fs::create_directories(folder);

    std::vector<graph::ComPtr<graph::Graph>> graphs;
    for (int i = 0; i < kRecorders; ++i) {
        auto g = graph::createGraph();
        graph::ComPtr<graph::Filter> source;
        com::Registry::instance().create(netsource::kNetSourceClsid, &source);
        auto settings = source.as<netsource::INetSourceSettings>();
        settings->SetServer("127.0.0.1", camsim.port("cam" + std::to_string(i + 1)), nullptr);
        settings->SetAccount("admin", "admin");
        settings->SetResolution(720, 576);
        auto recorder = source.as<netsource::INetSourceRecorder>();
        recorder->SetSaveIndex(1);
        recorder->SetRecordFile((folder / ("cam" + std::to_string(i + 1) + ".avi")).c_str());
        recorder->SetCapture(1);
        // Each graph holds only the source, with nothing downstream, so the measured CPU covers
        // receiving and recording.
        g->AddFilter(source.get(), "source");
        graphs.push_back(g);
    }
    // CPU and wall time cover starting, recording and stopping all the graphs.
    const double cpuStart = bench::processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto& g : graphs)
        g->Run();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto& g : graphs)
        g->Stop();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = bench::processCpuSeconds() - cpuStart;
    // The files are read only after every graph has been stopped and released.
    graphs.clear();

    FileCheck total;
    int files = 0;
    for (int i = 0; i < kRecorders; ++i) {
        const FileCheck c = checkFile(folder / ("cam" + std::to_string(i + 1) + ".avi"));
        // A file counts as complete when it yielded at least one video frame.
        files += c.frames > 0;
        total.frames += c.frames;
        total.missing += c.missing;
        total.bytes += c.bytes;
    }
    fs::remove_all(folder);

    std::printf("recorders: %d x 720x576 MPEG-4 at 4 Mbit/s for %.1f s\n", kRecorders, wall);
    std::printf(
        "complete files: %d of %d; frames recorded: %llu; frames missing between first "
        "and last: %llu\n",
        files, kRecorders, static_cast<unsigned long long>(total.frames),
        static_cast<unsigned long long>(total.missing));
    std::printf("video written: %.1f MB (%.2f Mbit/s per stream)\n", double(total.bytes) / 1e6,
                double(total.bytes) * 8 / 1e6 / wall / kRecorders);
    // Gives the share of one core per stream. For example, 19.2 s of CPU over 60 s across 32
    // streams is 1%.
    std::printf("CPU per recorded stream: %.2f%% of one core\n", 100.0 * cpu / wall / kRecorders);
    // The exit status is 0 only when every file has frames and no sequence gap was found.
    return total.missing == 0 && files == kRecorders ? 0 : 1;
}
