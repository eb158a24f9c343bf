// Sixteen receive channels from one simulated camera (TrueSpeech, 8 blocks a
// message, UDP then TCP): blocks lost by sequence number (target 0) and the
// processor time of each channel's receiving thread per second. Then the
// blocks received, decoded by "ACM Wrapper" in a graph and by the ffmpeg
// program from a WAV file, taking turns; prints the processor time of each
// and the ratio.
//
// Usage: audio_receive_bench [seconds]   (default 60)

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/netlib/process_cpu.h"
#include "common/little_endian.h"
#include "filters/audio/receive_channel.h"
#include "platform/com/registry.h"
#include "platform/graph/renderers.h"
#include "platform/graph/testing/filter_harness.h"
#include "tools/camsim/testing/camsim_process.h"

namespace {

using namespace vtl::audio;
using Camsim = vtl::camsim::testing::CamsimProcess;
constexpr int kChannels = 16;

// Reads the CPU clock of the calling thread, so each receiving thread measures only itself and the
// decoding loop measures only the main thread.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Sums user and system time of children that have already been waited for. std::system waits for
// its command, so the difference across one call covers that ffmpeg run and its shell.
double childrenCpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Drops every channel notification, so the measured thread does no work beyond receiving.
struct QuietSink final : ChannelSink {
    void notify(int32_t, intptr_t, intptr_t) override {}
};

// Per-channel totals. Each one is written only by its own thread and read by main after the join.
struct ChannelResult {
    uint64_t blocks = 0;
    uint64_t lost = 0;
    double cpu = 0;
};

// Only one thread writes it, and main reads it after all threads have joined, so no lock guards
// it.
std::vector<uint8_t> gBlocks;  // the first channel's blocks, for decoding

// Runs one channel on the calling thread until time is up or receive returns anything but Message,
// adding up blocks and lost blocks; keep also appends the payloads to gBlocks.
void receiveFor(uint16_t port, AudioTransport transport, double seconds, ChannelResult* out,
                bool keep) {
    QuietSink sink;
    ReceiveChannel channel(sink, vtl::common::CameraCipher::keyFromText("quokkas"),
                           {"127.0.0.1", "guest", "guest"});
    channel.setAddress("127.0.0.1", port);
    channel.setSocketType(int(transport));
    channel.startRun();
    std::stop_source stop;
    ReceivedAudio audio;
    std::optional<uint32_t> last;
    const double cpu0 = threadCpuSeconds();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The stop source is never requested, so the loop ends only on time or on a non-Message
        // outcome. Time is checked only between messages.
        if (channel.receive(stop.get_token(), &audio) != ReceiveChannel::Outcome::Message) break;
        // Integer division, so a message's trailing bytes short of a whole block are not counted.
        const uint64_t blocks = audio.length / kTrueSpeechBlock;
        // A gap counts the missing messages at the current message's block count. For example,
        // last 10 and sequence 13 means 2 missing messages, so 2 × 8 = 16 lost blocks. A repeated
        // or earlier sequence adds nothing.
        if (last && audio.sequence > *last + 1) out->lost += (audio.sequence - *last - 1) * blocks;
        last = audio.sequence;
        out->blocks += blocks;
        if (keep)
            gBlocks.insert(gBlocks.end(), audio.payload.begin(),
                           audio.payload.begin() + long(audio.length));
    }
    // Taken before endRun, so shutting the channel down is not counted.
    out->cpu = threadCpuSeconds() - cpu0;
    channel.endRun();
}

void writeWav(const std::string& path, const std::vector<uint8_t>& blocks) {
    const vtl::graph::WaveFormat w = *vtl::graph::trueSpeechAudioType().audio();
    // Header sizes: 12 for RIFF/WAVE, 8 for the fmt chunk header, 18 plus the extra bytes for the
    // format fields, and 8 for the data chunk header. With 2 extra bytes that makes 48.
    std::vector<uint8_t> f(12 + 8 + 18 + w.extra.size() + 8);
    auto at = f.data();
    std::memcpy(at, "RIFF", 4);
    // The RIFF size excludes its own first 8 bytes. With a 48-byte header and 512000 data bytes it
    // is 40 + 512000.
    vtl::common::put32(at + 4, uint32_t(f.size() - 8 + blocks.size()));
    std::memcpy(at + 8, "WAVEfmt ", 8);
    vtl::common::put32(at + 16, uint32_t(18 + w.extra.size()));
    at += 20;
    vtl::common::put16(at, w.formatTag);
    vtl::common::put16(at + 2, w.channels);
    vtl::common::put32(at + 4, w.samplesPerSecond);
    vtl::common::put32(at + 8, w.averageBytesPerSecond);
    vtl::common::put16(at + 12, w.blockAlign);
    vtl::common::put16(at + 14, w.bitsPerSample);
    vtl::common::put16(at + 16, uint16_t(w.extra.size()));
    std::copy(w.extra.begin(), w.extra.end(), at + 18);
    at += 18 + w.extra.size();
    std::memcpy(at, "data", 4);
    vtl::common::put32(at + 4, uint32_t(blocks.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    out.write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size()));
}

// Returns the main thread's CPU seconds for pushing each whole 15-block sample through the wrapper
// and pulling its output, or -1 when the registry cannot create the filter. Setup and stop fall
// outside the measurement.
double decodeWithWrapper(const std::vector<uint8_t>& blocks) {
    vtl::graph::ComPtr<vtl::graph::Filter> wrapper;
    if (vtl::com::Registry::instance().create(vtl::graph::kAcmWrapperClsid, &wrapper) !=
        vtl::com::S_OK)
        return -1;
    vtl::graph::testing::FilterHarness h(wrapper);
    h.feed("Input", vtl::graph::trueSpeechAudioType());
    h.capture("Output");
    h.run();
    const double cpu0 = threadCpuSeconds();
    // Samples as "Capture" delivers them: 15 blocks each.
    constexpr size_t kSample = 15 * kTrueSpeechBlock;
    // Bytes short of a whole sample at the end are not fed: 16000 blocks make 1066 samples and
    // leave 10 blocks.
    for (size_t at = 0; at + kSample <= blocks.size(); at += kSample) {
        h.push("Input", std::span(blocks).subspan(at, kSample));
        h.pull("Output");
    }
    const double cpu = threadCpuSeconds() - cpu0;
    h.stop();
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    // When the module path is unset, it and the bin folder are both set to bin beside this
    // program's parent folder. An existing VANTREL_BIN_DIR is kept.
    if (!std::getenv("VANTREL_MODULE_PATH")) {
        const auto bin =
            std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
        setenv("VANTREL_MODULE_PATH", bin.c_str(), 1);
        setenv("VANTREL_BIN_DIR", bin.c_str(), 0);
    }
    Camsim camsim({"--mjpeg", "cam1,audio=truespeech,audioblocks=8"});
    const uint16_t port = camsim.audioPorts("cam1").first;
    // A zero port means the simulator reported no audio port for cam1.
    if (!port) {
        std::fprintf(stderr, "no simulator\n");
        return 1;
    }
    // UDP runs first because only its first channel fills gBlocks, which the decoding below needs.
    for (AudioTransport transport : {AudioTransport::Udp, AudioTransport::Tcp}) {
        std::vector<ChannelResult> results(kChannels);
        // Simulator CPU over the whole run, later divided per channel and per second.
        const double camsim0 = vtl::bench::processCpuSeconds(camsim.pid());
        std::vector<std::thread> threads;
        for (int i = 0; i < kChannels; ++i)
            threads.emplace_back(receiveFor, port, transport, seconds, &results[size_t(i)],
                                 transport == AudioTransport::Udp && i == 0);
        for (auto& t : threads)
            t.join();
        uint64_t blocks = 0, lost = 0;
        double cpu = 0;
        for (const auto& r : results) {
            blocks += r.blocks;
            lost += r.lost;
            cpu += r.cpu;
        }
        // Values are fractions of a core. For example, 16 channels using 4.8 s in all over 60 s
        // print 4.8 / 16 / 60 = 0.005.
        std::printf(
            "%s: %d channels, %.0f s: %llu blocks, %llu lost; CPU per channel %.4f of a "
            "core; simulator %.4f of a core per channel\n",
            transport == AudioTransport::Udp ? "UDP" : "TCP", kChannels, seconds,
            (unsigned long long)blocks, (unsigned long long)lost, cpu / kChannels / seconds,
            (vtl::bench::processCpuSeconds(camsim.pid()) - camsim0) / kChannels / seconds);
    }

    // Decoding: at least a minute of sound, so ffmpeg's start-up counts little.
    std::vector<uint8_t> blocks;
    // Appends the captured blocks whole until there are 2000 × 32 × 8 = 512000 bytes, which is 480
    // s by the formula below. If nothing was captured, nothing is added.
    while (blocks.size() < 2000 * 32 * 8 && !gBlocks.empty())
        blocks.insert(blocks.end(), gBlocks.begin(), gBlocks.end());
    const std::string wav = "/tmp/audio_receive_bench_" + std::to_string(getpid()) + ".wav";
    writeWav(wav, blocks);
    double ours = 0, theirs = 0;
    // The two decoders take turns in each round, and each one's time is summed over all three
    // rounds.
    for (int round = 0; round < 3; ++round) {
        ours += decodeWithWrapper(blocks);
        const double c0 = childrenCpuSeconds();
        const std::string command =
            "ffmpeg -v error -threads 1 -i '" + wav + "' -f s16le -y /dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
        theirs += childrenCpuSeconds() - c0;
    }
    std::filesystem::remove(wav);
    // 32 bytes a block, 240 samples a block, 8000 samples a second: 512000 bytes → 16000 blocks →
    // 3840000 samples → 480 s.
    const double soundSeconds = double(blocks.size()) / 32 * 240 / 8000;
    // The ratio prints 0 when ffmpeg's measured time is zero.
    std::printf(
        "decoding %.0f s of TrueSpeech, 3 rounds: ACM Wrapper %.3f s, ffmpeg %.3f s, "
        "ratio %.2f\n",
        soundSeconds, ours, theirs, theirs > 0 ? ours / theirs : 0);
    return 0;
}
