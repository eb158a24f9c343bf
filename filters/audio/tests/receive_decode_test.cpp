// The camera's TrueSpeech from the receive filter through "ACM Wrapper":
// byte for byte what ffmpeg decodes from the same blocks, steady at the
// simulator's 400 Hz, and played by the SDL renderer (disk driver).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/little_endian.h"
#include "filters/audio/receive_filter.h"
#include "platform/graph/renderers.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/graph/tests/graph_test_support.h"
#include "tools/camsim/testing/camsim_process.h"
#include "tools/camsim/testing/events_file.h"

namespace vtl::audio {
namespace {

using camsim::testing::CamsimProcess;
using camsim::testing::scratch;
using graph::ComPtr;
using graph::testing::FilterHarness;
using std::chrono::milliseconds;

// A WAV file of TrueSpeech blocks, the wave format as the pins declare it.
void writeTrueSpeechWav(const std::string& path, const std::vector<uint8_t>& blocks) {
    // Writes the 18-byte wave-format layout with the extra bytes after it, every field
    // little-endian.
    const graph::WaveFormat w = *graph::trueSpeechAudioType().audio();
    std::vector<uint8_t> fmt(18 + w.extra.size());
    common::put16(&fmt[0], w.formatTag);
    common::put16(&fmt[2], w.channels);
    common::put32(&fmt[4], w.samplesPerSecond);
    common::put32(&fmt[8], w.averageBytesPerSecond);
    common::put16(&fmt[12], w.blockAlign);
    common::put16(&fmt[14], w.bitsPerSample);
    common::put16(&fmt[16], uint16_t(w.extra.size()));
    std::copy(w.extra.begin(), w.extra.end(), fmt.begin() + 18);
    std::vector<uint8_t> file;
    auto tag = [&](const char* t, uint32_t size) {
        file.insert(file.end(), t, t + 4);
        uint8_t n[4];
        common::put32(n, size);
        file.insert(file.end(), n, n + 4);
    };
    // The RIFF size covers everything after its own field: "WAVE", the fmt chunk header and body,
    // and the data chunk header and body.
    tag("RIFF", uint32_t(4 + 8 + fmt.size() + 8 + blocks.size()));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    tag("fmt ", uint32_t(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    tag("data", uint32_t(blocks.size()));
    file.insert(file.end(), blocks.begin(), blocks.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Returns the whole file as bytes, or nothing if it cannot be opened.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads little-endian 16-bit values; an odd trailing byte is ignored.
std::vector<int16_t> samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

// The lag in [minLag, maxLag] where the sound best matches itself.
int strongestPeriod(const std::vector<int16_t>& x, int minLag, int maxLag) {
    // Autocorrelation: each lag sums the products of the signal with itself shifted, and since
    // only a larger sum replaces the best, a tie keeps the smaller lag. A 400 Hz train at 8000
    // samples a second repeats every 20 samples, so lag 20 wins between 10 and 30.
    int best = 0;
    double bestSum = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (size_t i = 0; i + size_t(lag) < x.size(); ++i)
            sum += double(x[i]) * x[i + size_t(lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The receive filter is aimed at the first audio port with a guest login; socket type and audio
// type stay at their defaults.
ComPtr<ReceiveAudioFilter> receiver(const CamsimProcess& camsim) {
    auto filter = com::makeObject<ReceiveAudioFilter>();
    filter->SetAddress("127.0.0.1", camsim.audioPorts("cam1").first);
    filter->SetLogin("guest", "guest");
    return filter;
}

TEST(ReceiveDecode, AcmWrapperDecodesTheDeliveredBlocksAsFfmpegDoes) {
    CamsimProcess camsim({"--mjpeg", "cam1,audio=truespeech"});
    std::vector<uint8_t> blocks;
    {
        auto filter = receiver(camsim);
        FilterHarness h(ComPtr<graph::Filter>(filter.get()));
        ASSERT_EQ(h.capture(kAudioPinName), com::S_OK);
        ASSERT_EQ(h.run(), com::S_OK);
        // Collects at least 60 blocks in whatever sample sizes the pin delivers.
        while (blocks.size() < 60 * kTrueSpeechBlock) {
            auto s = h.pull(kAudioPinName, milliseconds(2000));
            ASSERT_TRUE(s);
            blocks.insert(blocks.end(), s->data.begin(), s->data.end());
        }
    }
    std::vector<uint8_t> ours;
    {
        // The decoder runs in its own harness and gets one block per push, each decoding to 480
        // bytes (240 16-bit samples).
        FilterHarness h(graph::test::createFilter(graph::kAcmWrapperClsid));
        ASSERT_EQ(h.feed("Input", graph::trueSpeechAudioType()), com::S_OK);
        ASSERT_EQ(h.capture("Output"), com::S_OK);
        ASSERT_EQ(h.run(), com::S_OK);
        for (size_t at = 0; at < blocks.size(); at += kTrueSpeechBlock) {
            ASSERT_EQ(h.push("Input", std::span(blocks).subspan(at, kTrueSpeechBlock)), com::S_OK);
            auto out = h.pull("Output");
            ASSERT_TRUE(out);
            ASSERT_EQ(out->data.size(), 480u);
            ours.insert(ours.end(), out->data.begin(), out->data.end());
        }
    }
    const std::string wav = scratch("camera.wav");
    // The same blocks go into a WAV for ffmpeg, which must be on the path, and come out as raw
    // signed 16-bit little-endian PCM.
    writeTrueSpeechWav(wav, blocks);
    const std::string raw = scratch("ffmpeg.raw");
    ASSERT_EQ(
        std::system(("ffmpeg -v error -i '" + wav + "' -f s16le -acodec pcm_s16le -y '" + raw + "'")
                        .c_str()),
        0);
    const auto theirs = readFile(raw);
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_TRUE(theirs == ours);
    // Steady: after the decoder settles, a 400 Hz pulse train.
    const auto pcm = samples(theirs);
    // The first 2400 samples (ten blocks) are skipped while the decoder settles.
    EXPECT_EQ(strongestPeriod({pcm.begin() + 2400, pcm.end()}, 10, 30), 20);
}

TEST(ReceiveDecode, PlaysThroughTheWrapperIntoTheSdlRenderer) {
    const std::string played = scratch("played.raw");
    std::filesystem::remove(played);
    // SDL's disk audio driver writes what it plays to this file; it was removed above so output
    // from an earlier run cannot count.
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    CamsimProcess camsim({"--mjpeg", "cam1,audio=truespeech"});
    auto filter = receiver(camsim);
    ComPtr<graph::Graph> graph = graph::createGraph();
    ComPtr<graph::Filter> wrapper = graph::test::createFilter(graph::kAcmWrapperClsid);
    ComPtr<graph::Filter> renderer = graph::test::createFilter(graph::kDSoundAudioRendererClsid);
    ASSERT_EQ(graph->AddFilter(filter.get(), kReceiveAudioName), com::S_OK);
    ASSERT_EQ(graph->AddFilter(wrapper.get(), graph::kAcmWrapperName), com::S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.get(), "renderer"), com::S_OK);
    ComPtr<graph::Pin> audio;
    ASSERT_EQ(filter->FindPin(kAudioPinName, audio.put()), com::S_OK);
    // Wrapper pins are taken by index: 0 as its input and 1 as its output.
    ASSERT_EQ(
        graph->ConnectDirect(audio.get(), graph::test::pinOf(wrapper.get(), 0).get(), nullptr),
        com::S_OK);
    ASSERT_EQ(graph->ConnectDirect(graph::test::pinOf(wrapper.get(), 1).get(),
                                   graph::test::pinOf(renderer.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(graph->Run(), com::S_OK);
    // About three seconds of playback.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(graph->Stop(), com::S_OK);
    const auto pcm = samples(readFile(played));
    // The renderer's queue starts with silence; look where the sound is.
    const auto loud = std::find_if(pcm.begin(), pcm.end(), [](int16_t v) { return v > 1000; });
    // At least 8000 samples must follow the first loud one, because the period check reads 2400 to
    // 8000 samples past it.
    ASSERT_GT(std::distance(loud, pcm.end()), 8000);
    EXPECT_EQ(strongestPeriod({loud + 2400, loud + 8000}, 10, 30), 20);
}

}  // namespace
}  // namespace vtl::audio
