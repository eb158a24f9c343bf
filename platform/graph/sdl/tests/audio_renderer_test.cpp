// The SDL audio renderer: tones pushed through it come out of SDL's disk
// driver (which writes what it plays to $SDL_DISKAUDIOFILE) at the right
// pitch and volume; the queue and volume pieces on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/graph/renderers.h"
#include "platform/graph/sdl/pcm_queue.h"
#include "platform/graph/sdl/pcm_volume.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/graph/tests/graph_test_support.h"

namespace vtl::graph::sdl {
namespace {

using com::S_OK;
using testing::FilterHarness;

// Files go under $VANTREL_TEST_SCRATCH, or under /tmp when it is unset. The same name always gives
// the same path, so callers delete any old file first.
std::string scratch(const std::string& name) {
    const char* folder = std::getenv("VANTREL_TEST_SCRATCH");
    return std::string(folder ? folder : "/tmp") + "/" + name;
}

// One channel of interleaved PCM as numbers around 0.
std::vector<int> channel(const std::vector<uint8_t>& pcm, int bits, int channels, int which) {
    std::vector<int> out;
    // Frame size in bytes: 16-bit stereo gives 2 × 2 = 4. The loop drops a partial frame at the
    // end.
    const size_t frame = size_t(bits / 8 * channels);
    for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
        const uint8_t* p = &pcm[at + size_t(which * bits / 8)];
        // 8-bit PCM is unsigned around 128. 16-bit PCM is little-endian and signed, so the two
        // bytes are joined and then read as int16_t.
        out.push_back(bits == 8 ? int(p[0]) - 128 : int(int16_t(uint16_t(p[0] | p[1] << 8))));
    }
    return out;
}

struct Tone {
    double frequencyHz = 0;
    int peak = 0;
};

// Pitch from the median distance between rising zero crossings, so that a
// gap (a device that ran dry on a busy machine) cannot move it; the loudest sample.
Tone measure(const std::vector<int>& samples, int rateHz) {
    Tone tone;
    for (int s : samples)
        tone.peak = std::max(tone.peak, std::abs(s));
    std::vector<size_t> periods;
    size_t previous = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        // A rising crossing is a negative sample followed by one at or above zero. previous is 0
        // until the first crossing, which can never fall at index 0, so the first crossing only
        // marks a start.
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (previous) periods.push_back(i - previous);
            previous = i;
        }
    }
    // With fewer than two crossings, as in silence, the frequency stays 0 and only the peak is
    // meaningful.
    if (periods.empty()) return tone;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    // For 22050 Hz and a 1000 Hz tone the periods are mostly 22 samples, which gives 22050 / 22 ≈
    // 1002 Hz.
    tone.frequencyHz = double(rateHz) / double(periods[periods.size() / 2]);
    return tone;
}

TEST(AudioRenderer, PlaysTonesAtTheirPitchAndVolumeThroughSdl) {
    struct Case {
        const char* name;
        int rateHz, bits, channels;
        double toneHz;
        // Volume is in hundredths of a decibel and gain is the matching amplitude factor: -2000 is
        // -20 dB, a factor of 0.1, and -10000 is silence.
        int32_t volume;
        double gain;
    };
    const Case cases[] = {
        {"16-bit mono, full volume", 8000, 16, 1, 440, 0, 1.0},
        {"8-bit stereo, -20 dB", 22050, 8, 2, 1000, -2000, 0.1},
        {"16-bit stereo, silent", 44100, 16, 2, 700, -10000, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = scratch("tone.raw");
        // The old capture is removed so an earlier case's output cannot be measured. The variable
        // is set before the renderer is created and run, so SDL writes to this file.
        std::remove(file.c_str());
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

        ComPtr<Filter> renderer = test::createFilter(kDSoundAudioRendererClsid);
        ASSERT_TRUE(renderer);
        ASSERT_EQ(renderer.as<BasicAudio>()->SetVolume(c.volume), S_OK);
        FilterHarness bench(renderer);
        const MediaType type =
            pcmAudioType(uint16_t(c.channels), uint32_t(c.rateHz), uint16_t(c.bits));
        ASSERT_EQ(bench.feed("In", type), S_OK);
        ASSERT_EQ(bench.run(), S_OK);

        // 0.6 s of tone on the first channel (the second stays silent),
        // unstamped, in 40 ms blocks at the pace a live source sends them
        // after a head start of 200 ms, so a busy machine leaves no gap.
        const int amplitude = c.bits == 8 ? 100 : 20000;
        // One block is 40 ms: 8000 / 25 = 320 frames, and 15 blocks make 0.6 s.
        const int blockFrames = c.rateHz / 25;
        int64_t n = 0;
        for (int block = 0; block < 15; ++block) {
            std::vector<uint8_t> pcm;
            // n counts frames across all blocks, so the sine keeps its phase from one block to the
            // next.
            for (int i = 0; i < blockFrames; ++i, ++n) {
                const int s = int(
                    std::lround(amplitude * std::sin(2 * M_PI * c.toneHz * double(n) / c.rateHz)));
                for (int ch = 0; ch < c.channels; ++ch) {
                    const int v = ch == 0 ? s : 0;
                    if (c.bits == 8) {
                        pcm.push_back(uint8_t(v + 128));
                    } else {
                        // Low byte first; the uint16_t cast keeps the two's-complement bits of
                        // negative samples.
                        pcm.push_back(uint8_t(uint16_t(v)));
                        pcm.push_back(uint8_t(uint16_t(v) >> 8));
                    }
                }
            }
            ASSERT_EQ(bench.push("In", pcm), S_OK);
            // The first five blocks (200 ms) go in at once; each later block waits 40 ms.
            if (block >= 5) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // The wait lets the device play out what is queued before stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(bench.stop(), S_OK);

        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        // Half a second in bytes: 22050 × 2 × 8 / 8 / 2 = 22050 for the 8-bit stereo case.
        ASSERT_GT(played.size(), size_t(c.rateHz * c.channels * c.bits / 8 / 2))
            << "half a second at least";
        const Tone left = measure(channel(played, c.bits, c.channels, 0), c.rateHz);
        // The tolerance is 2% of the amplitude plus one for rounding. At -20 dB in 8 bits the peak
        // should be 10 ± 3.
        EXPECT_NEAR(left.peak, amplitude * c.gain, amplitude * 0.02 + 1);
        if (c.gain > 0) {
            // Periods are whole samples: 8000 / 440 lies between 18 and 19.
            EXPECT_NEAR(left.frequencyHz, c.toneHz, c.toneHz * 0.02);
        }
        if (c.channels == 2) {
            // The second channel was written as zeros, so any nonzero sample there means the
            // channels got mixed.
            EXPECT_EQ(measure(channel(played, c.bits, 2, 1), c.rateHz).peak, 0)
                << "channels kept apart";
        }
    }
}

TEST(AudioRenderer, TakesPlainPcmOnlyAndKeepsTheVolumeInRange) {
    ComPtr<Filter> renderer = test::createFilter(kDSoundAudioRendererClsid);
    ComPtr<Pin> in = test::pinOf(renderer.get(), 0);
    struct Case {
        MediaType type;
        bool accepted;
    };
    MediaType adpcm = pcmAudioType(1, 8000, 16);
    // Only the format tag makes this type non-PCM; everything else is a valid PCM format.
    adpcm.audio()->formatTag = 0x11;
    MediaType badAlign = pcmAudioType(2, 8000, 16);
    // 16-bit stereo needs 4 bytes per frame, so a block alignment of 2 contradicts the rest of the
    // format.
    badAlign.audio()->blockAlign = 2;
    const Case cases[] = {
        {pcmAudioType(1, 8000, 8), true},
        {pcmAudioType(2, 48000, 16), true},
        {pcmAudioType(1, 11025, 16), true},
        {pcmAudioType(3, 8000, 16), false},
        {pcmAudioType(1, 8000, 24), false},
        {pcmAudioType(1, 96000, 16), false},
        {adpcm, false},
        {badAlign, false},
        {rawVideoType(subtype::kRGB32, 16, 16), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(in->QueryAccept(c.type) == S_OK, c.accepted) << c.type.describe();

    auto audio = renderer.as<BasicAudio>();
    // The start value is nonzero so the check proves that GetVolume wrote the default of 0.
    int32_t volume = 1;
    EXPECT_EQ(audio->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, 0);
    // The accepted range is -10000 to 0 inclusive, and values outside it change nothing.
    EXPECT_EQ(audio->SetVolume(-10001), com::E_INVALIDARG);
    EXPECT_EQ(audio->SetVolume(1), com::E_INVALIDARG);
    EXPECT_EQ(audio->SetVolume(-2500), S_OK);
    EXPECT_EQ(audio->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -2500);
    EXPECT_EQ(audio->GetVolume(nullptr), com::E_POINTER);
}

TEST(PcmQueue, DropsTheOldestWholeFramesWhenFullAndWrapsAround) {
    PcmQueue queue(10, 4);  // room for two 4-byte frames
    const uint8_t a[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // push returns how many bytes it had to drop.
    EXPECT_EQ(queue.push(a, 8), 0u);
    const uint8_t b[] = {9, 10, 11, 12, 99};  // the stray byte is no whole frame
    EXPECT_EQ(queue.push(b, 5), 4u) << "one old frame makes room";
    uint8_t out[16] = {};
    EXPECT_EQ(queue.pull(out, 16), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
              (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12}));

    // Of 12 bytes only the newest 8 fit, so {1,1,1,1} is dropped and {2,2,2,2,3,3,3,3} is kept.
    const uint8_t big[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    EXPECT_EQ(queue.push(big, 12), 4u) << "only the newest part of an oversized block";
    // Asking for 7 bytes yields one 4-byte frame, {2,2,2,2}. {3,3,3,3} stays in the queue for the
    // next pull.
    EXPECT_EQ(queue.pull(out, 7), 4u) << "whole frames only";
    EXPECT_EQ(queue.push(a, 4), 0u);
    EXPECT_EQ(queue.pull(out, 16), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 3, 3, 3, 1, 2, 3, 4}));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(PcmVolume, GainFollowsHundredthsOfADecibel) {
    EXPECT_DOUBLE_EQ(volumeGain(0), 1.0);
    // 10^(-600/2000) = 10^-0.3 ≈ 0.501.
    EXPECT_NEAR(volumeGain(-600), 0.501, 0.001);
    EXPECT_NEAR(volumeGain(-2000), 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(volumeGain(-10000), 0.0);

    uint8_t eight[] = {128, 228, 28, 255};
    // 8-bit samples are scaled around 128. 228 → 128 + 50 = 178, 28 → 78, and 255 → 128 + 63.5,
    // rounded to 192.
    applyGain(eight, 4, 8, 0.5);
    EXPECT_EQ(std::vector<uint8_t>(eight, eight + 4), (std::vector<uint8_t>{128, 178, 78, 192}));
    uint8_t sixteen[] = {0x10, 0x27, 0xF0, 0xD8};  // 10000, -10000
    // 10000 × 0.1 = 1000 = 0x03E8, and -1000 = 0xFC18, both stored low byte first.
    applyGain(sixteen, 4, 16, 0.1);
    EXPECT_EQ(std::vector<uint8_t>(sixteen, sixteen + 4),
              (std::vector<uint8_t>{0xE8, 0x03, 0x18, 0xFC}));
}

}  // namespace
}  // namespace vtl::graph::sdl
