// Writes recordings of 4 Mbit/s streams (20 000-byte frames at 25 fps, with
// an audio block every other frame) through AviWriter and lets dd write the
// same number of bytes to the same folder, alternating so both see the same
// machine. Both include the final fsync. Prints the throughput ratio
// (writer ÷ dd; target ≥ 0.9). The dd baseline uses 1 MiB blocks, its best.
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

#include "filters/avi/avi_writer.h"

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
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 131 + 7);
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
        if (opened.writer->writeVideo(frame, n % 25 == 0 ? FrameType::I : FrameType::P, extra) != 0 ||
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

double runDd(const fs::path& file, uint64_t bytes) {
    const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=1M count=" +
                                std::to_string(bytes) + " iflag=count_bytes conv=fsync status=none";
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
    fs::path folder = argc > 1 ? fs::path(argv[1])
                               : fs::read_symlink("/proc/self/exe").parent_path() / "avi-bench-scratch";
    const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    fs::create_directories(folder);
    const fs::path aviFile = folder / "bench.avi";
    const fs::path ddFile = folder / "bench.dd";

    std::vector<double> writerSeconds;
    std::vector<double> ddSeconds;
    uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // The first recording only learns its exact size, which dd then writes.
    bytes = writeRecording(aviFile, megabytes << 20).second;
    fs::remove(aviFile);
    for (int round = 0; round < kRounds; ++round) {
        // Alternate who goes first; start each from a clean page cache so
        // neither pays for the other's write-back or deletion.
        for (int turn = 0; turn < 2; ++turn) {
            ::sync();
            if ((round + turn) % 2 == 0) {
                writerSeconds.push_back(writeRecording(aviFile, megabytes << 20).first);
                fs::remove(aviFile);
            } else {
                ddSeconds.push_back(runDd(ddFile, bytes));
                fs::remove(ddFile);
            }
        }
        if (seconds(start) > kBudgetSeconds) break;
    }
    fs::remove_all(folder);

    const double writer = median(writerSeconds);
    const double dd = median(ddSeconds);
    const double mb = double(bytes) / (1 << 20);
    std::printf("avi writer: %.0f MB in %.3f s (%.0f MB/s), median of %zu\n", mb, writer, mb / writer,
                writerSeconds.size());
    std::printf("dd bs=1M:   %.0f MB in %.3f s (%.0f MB/s), median of %zu\n", mb, dd, mb / dd,
                ddSeconds.size());
    std::printf("runs (s): writer");
    for (double s : writerSeconds) std::printf(" %.3f", s);
    std::printf("; dd");
    for (double s : ddSeconds) std::printf(" %.3f", s);
    std::printf("\n");
    std::printf("throughput ratio writer/dd: %.2f (target >= 0.90)\n", dd / writer);
    return 0;
}
