// Writes recordings of 4 Mbit/s streams (20 000-byte frames at 25 fps, with
// an audio block every other frame) through AviWriter and lets dd write the
// same number of bytes to the same folder, taking turns so all see the same
// machine; every run includes its final fsync. The writer hands each frame to
// the kernel as it comes (nothing is held back that a crash could lose), so
// its like-for-like baseline is dd writing one frame-sized block at a time;
// dd with 1 MiB blocks is shown beside it. Prints both throughput ratios
// (writer ÷ dd; target ≥ 0.9 against the frame-sized dd).
//
// Usage: bench_avi_writer [folder] [megabytes]   (defaults: a folder beside
// this program, 256 MB per run)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/avi/avi_writer.h"

namespace {
namespace fs = std::filesystem;
using vtl::avi::AviWriter;
using vtl::avi::FrameExtra;
using vtl::avi::FrameType;
using vtl::avi::StreamDescription;

constexpr size_t kFrameBytes = 20'000;
constexpr size_t kAudioBytes = 256;
constexpr int kRounds = 5;
constexpr double kBudgetSeconds = 50;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the seconds taken and the bytes the file ended up with.
std::pair<double, uint64_t> writeRecording(const fs::path& file, uint64_t bytes) {
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> audio(kAudioBytes, 0x11);
    const auto start = std::chrono::steady_clock::now();
    auto opened = AviWriter::open(
        file, StreamDescription::video(vtl::media::makeFourcc("MP4S"), 25, 4'000'000, 704, 576),
        StreamDescription::audio(vtl::avi::kAudioImaAdpcm, 1, 4, 8000));
    if (!opened.writer) {
        std::fprintf(stderr, "cannot create %s: %d\n", file.c_str(), opened.error);
        std::exit(1);
    }
    uint32_t n = 0;
    while (4108 + opened.writer->moviSize() < bytes) {
        const FrameExtra extra{n, n / 25, (n % 25) * 40'000, 0};
        frame[0] = static_cast<uint8_t>(n);
        if (opened.writer->writeVideo(frame, n % 25 == 0 ? FrameType::I : FrameType::P, extra) !=
                0 ||
            (n % 2 == 0 && opened.writer->writeAudio(audio, extra) != 0)) {
            std::fprintf(stderr, "write failed\n");
            std::exit(1);
        }
        ++n;
    }
    opened.writer->finish();
    opened.writer->close();
    const double taken = seconds(start);
    return {taken, fs::file_size(file)};
}

double runDd(const fs::path& file, uint64_t bytes, size_t blockBytes) {
    const std::string command =
        "dd if=/dev/zero of='" + file.string() + "' bs=" + std::to_string(blockBytes) +
        " count=" + std::to_string(bytes) + " iflag=count_bytes conv=fsync status=none";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double taken = seconds(start);
    if (status != 0) {
        std::fprintf(stderr, "dd failed\n");
        std::exit(1);
    }
    return taken;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    fs::path folder = argc > 1
                          ? fs::path(argv[1])
                          : fs::read_symlink("/proc/self/exe").parent_path() / "avi-bench-scratch";
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    fs::create_directories(folder);
    const fs::path aviFile = folder / "bench.avi";
    const fs::path ddFile = folder / "bench.dd";

    std::vector<double> writerSeconds;
    std::vector<double> ddFrameSeconds;
    std::vector<double> ddLargeSeconds;
    const auto start = std::chrono::steady_clock::now();
    // The first recording only learns its exact size, which dd then writes.
    const uint64_t bytes = writeRecording(aviFile, megabytes << 20).second;
    fs::remove(aviFile);
    for (int round = 0; round < kRounds; ++round) {
        // Rotate who goes first; start each from a clean page cache so none
        // pays for another's write-back or deletion.
        for (int turn = 0; turn < 3; ++turn) {
            ::sync();
            switch ((round + turn) % 3) {
                case 0:
                    writerSeconds.push_back(writeRecording(aviFile, megabytes << 20).first);
                    fs::remove(aviFile);
                    break;
                case 1:
                    ddFrameSeconds.push_back(runDd(ddFile, bytes, kFrameBytes));
                    fs::remove(ddFile);
                    break;
                default:
                    ddLargeSeconds.push_back(runDd(ddFile, bytes, 1 << 20));
                    fs::remove(ddFile);
                    break;
            }
        }
        if (seconds(start) > kBudgetSeconds) break;
    }
    fs::remove_all(folder);

    const double writer = median(writerSeconds);
    const double ddFrame = median(ddFrameSeconds);
    const double ddLarge = median(ddLargeSeconds);
    const double mb = double(bytes) / (1 << 20);
    auto line = [&](const char* name, const std::vector<double>& runs, double taken) {
        std::printf("%-22s %.0f MB in %.3f s (%4.0f MB/s), median of", name, mb, taken, mb / taken);
        for (double r : runs)
            std::printf(" %.3f", r);
        std::printf("\n");
    };
    line("avi writer:", writerSeconds, writer);
    line("dd bs=20000 (a frame):", ddFrameSeconds, ddFrame);
    line("dd bs=1M:", ddLargeSeconds, ddLarge);
    std::printf("throughput ratio writer/dd, one write per frame: %.2f (target >= 0.90)\n",
                ddFrame / writer);
    std::printf("throughput ratio writer/dd, 1 MiB writes:       %.2f\n", ddLarge / writer);
    return 0;
}
