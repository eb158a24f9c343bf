// The SDL capture filter: found in the audio-input category, it records
// through SDL's disk driver from a file of samples made by ffmpeg (recipe in
// platform/graph/sdl/testing/tone_file.h) and delivers them unchanged.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/registry.h"
#include "platform/graph/categories.h"
#include "platform/graph/sdl/audio_capture.h"
#include "platform/graph/sdl/testing/tone_file.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/graph/tests/graph_test_support.h"

namespace vtl::graph::sdl {
namespace {

using com::S_OK;
using testing::FilterHarness;

// Scratch files go to $VANTREL_TEST_SCRATCH, or to /tmp when it is unset.
std::string scratchPath(const std::string& name) {
    const char* folder = std::getenv("VANTREL_TEST_SCRATCH");
    return std::string(folder ? folder : "/tmp") + "/" + name;
}

TEST(AudioCapture, EveryDeviceIsAnAudioInputAndTheFirstRecordsTheFileUnchanged) {
    const std::string raw = tones::makeToneFile(scratchPath("capture-tone"), 440, 2);
    ASSERT_FALSE(raw.empty()) << "ffmpeg made no tone";
    // Must be set before the capture device opens at Pause, because the disk driver reads this
    // file.
    setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
    const std::vector<int16_t> expected = tones::readSamples(raw);
    // Two seconds at 8000 Hz is 16000 samples.
    ASSERT_EQ(expected.size(), 16000u);

    const auto inputs = com::Registry::instance().classesInCategory(kCategoryAudioInputDevices);
    ASSERT_FALSE(inputs.empty()) << "SDL's disk driver has a capture device";
    EXPECT_EQ(inputs[0].clsid, audioCaptureClsid(0));
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_FALSE(inputs[i].name.empty());
    // No class may exist one past the last listed device, so the listed devices are exactly the
    // registered ones.
    EXPECT_FALSE(com::Registry::instance().find(audioCaptureClsid(int(inputs.size()))));

    ComPtr<Filter> capture = test::createFilter(inputs[0].clsid);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->Name(), inputs[0].name);
    FilterHarness bench(capture);
    MediaType pattern;
    pattern.majorType = major::kAudio;
    // Only the major type is given, so the format comes from the pin's own proposal.
    ASSERT_EQ(bench.capture(kAudioCapturePinName, pattern), S_OK);
    MediaType connected;
    ComPtr<Pin> pin;
    ASSERT_EQ(capture->FindPin(kAudioCapturePinName, pin.put()), S_OK);
    ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
    ASSERT_TRUE(connected.audio());
    EXPECT_EQ(*connected.audio(), *pcmAudioType(1, 8000, 16).audio());
    ASSERT_EQ(bench.run(), S_OK);

    // One second: 30 ms samples, stamped by their count, the file's samples
    // in order.
    std::vector<int16_t> got;
    ReferenceTime nextStart = 0;
    // 8000 sound samples are 33.3 samples of 240, so the loop takes 34 and gathers 8160.
    while (got.size() < 8000) {
        auto s = bench.pull(kAudioCapturePinName, std::chrono::seconds(3));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->data.size(), kCaptureSampleBytes);
        ASSERT_TRUE(s->hasTime);
        // Each start must equal the previous end, so the stamps advance by 30 ms per sample
        // without gaps.
        EXPECT_EQ(s->start, nextStart);
        EXPECT_EQ(s->discontinuity, nextStart == 0);
        nextStart = s->end;
        for (size_t i = 0; i + 1 < s->data.size(); i += 2)
            got.push_back(int16_t(uint16_t(s->data[i] | s->data[i + 1] << 8)));
    }
    // The last end is the count received divided by 8000 Hz: 8160 samples end at 1.02 s.
    EXPECT_EQ(nextStart, ReferenceTime(got.size()) * kUnitsPerSecond / 8000);
    EXPECT_EQ(bench.dropped(kAudioCapturePinName), 0u);
    ASSERT_EQ(bench.stop(), S_OK);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "sample " << i;

    // Stopped and run again: the device opens anew.
    ASSERT_EQ(bench.run(), S_OK);
    // This delivers only if Stop closed the device and the next Pause opened it again.
    EXPECT_TRUE(bench.pull(kAudioCapturePinName, std::chrono::seconds(3)));
    ASSERT_EQ(bench.stop(), S_OK);
}

}  // namespace
}  // namespace vtl::graph::sdl
