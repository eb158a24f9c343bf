// The compressor as the send-audio control finds and uses it: by category
// and name, PCM in, TrueSpeech blocks out.
#include "filters/audio/truespeech/truespeech_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "filters/audio/truespeech/tests/libav_truespeech.h"
#include "platform/com/registry.h"
#include "platform/graph/categories.h"
#include "platform/graph/testing/filter_harness.h"

namespace vtl::truespeech {
namespace {

using graph::MediaType;
using graph::testing::FilterHarness;

// Looks the compressor up the way the control does, by the compressor category and its display
// name. The first matching class that creates successfully is returned, and a null pointer if none
// does.
graph::ComPtr<graph::Filter> compressorFromCategory() {
    for (const auto& c :
         com::Registry::instance().classesInCategory(graph::kCategoryAudioCompressors)) {
        if (c.name != "DSP Group TrueSpeech(TM)") continue;
        graph::ComPtr<graph::Filter> filter;
        if (com::Registry::instance().create(c.clsid, &filter) == com::S_OK) return filter;
    }
    return {};
}

// Two bytes per sample, in the machine's own byte order, which is what the harness pushes as
// 16-bit PCM.
std::vector<uint8_t> pcmBytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
}

// The output type must match the camera's exactly: 32-byte blocks, 32 extra bytes with byte 0 set
// to 1 and byte 2 set to 240. The 1067 bytes a second is 8000 / 240 × 32 = 1066.67, rounded up.
TEST(TrueSpeechCompressor, IsFoundInTheCompressorCategoryAndOffersExactlyTheCameraType) {
    auto filter = compressorFromCategory();
    ASSERT_TRUE(filter) << com::Registry::instance().describe();
    FilterHarness bench(filter);
    ASSERT_EQ(bench.feed("Input", graph::pcmAudioType(1, 8000, 16)), com::S_OK);
    ASSERT_EQ(bench.capture("Output"), com::S_OK);

    graph::ComPtr<graph::Pin> out;
    ASSERT_EQ(filter->FindPin("Output", out.put()), com::S_OK);
    MediaType type;
    ASSERT_EQ(out->ConnectionMediaType(&type), com::S_OK);
    const graph::WaveFormat* wave = type.audio();
    ASSERT_TRUE(wave);
    EXPECT_EQ(type.majorType, graph::major::kAudio);
    EXPECT_EQ(wave->formatTag, 0x22);
    EXPECT_EQ(wave->channels, 1);
    EXPECT_EQ(wave->samplesPerSecond, 8000u);
    EXPECT_EQ(wave->averageBytesPerSecond, 1067u);
    EXPECT_EQ(wave->blockAlign, 32);
    EXPECT_EQ(wave->bitsPerSample, 1);
    std::vector<uint8_t> extra(32, 0);
    extra[0] = 1, extra[2] = 240;
    EXPECT_EQ(wave->extra, extra);
}

TEST(TrueSpeechCompressor, RefusesPcmItCannotCode) {
    const MediaType wrong[] = {
        graph::pcmAudioType(2, 8000, 16),
        graph::pcmAudioType(1, 16000, 16),
        graph::pcmAudioType(1, 8000, 8),
        graph::trueSpeechAudioType(),
    };
    // Each refused type gets its own fresh harness, so one rejected connection cannot affect the
    // next.
    for (const auto& type : wrong) {
        FilterHarness bench(compressorFromCategory());
        EXPECT_NE(bench.feed("Input", type), com::S_OK) << type.describe();
    }
}

TEST(TrueSpeechCompressor, CodesUnevenBuffersIntoStampedBlocksLikeTheEncoder) {
    FilterHarness bench(compressorFromCategory());
    ASSERT_EQ(bench.feed("Input", graph::pcmAudioType(1, 8000, 16)), com::S_OK);
    ASSERT_EQ(bench.capture("Output"), com::S_OK);
    ASSERT_EQ(bench.run(), com::S_OK);

    std::vector<int16_t> pcm(10 * kFrameSamples);
    for (size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = int16_t(5000 * std::sin(2 * std::numbers::pi * 440 * double(n) / 8000));
    const auto bytes = pcmBytes(pcm);
    // Buffers that never line up with blocks; the first stamped at 1 s.
    const size_t sizes[] = {2 * 100, 2 * 333, 2 * 1000, 2 * 967};
    size_t at = 0;
    graph::ReferenceTime time = graph::kUnitsPerSecond;
    for (size_t size : sizes) {
        ASSERT_EQ(bench.push("Input", std::span(bytes.data() + at, size), time), com::S_OK);
        at += size;
        // At 1250 time units a sample, each 240-sample block spans 300000 units. Block b therefore
        // starts at 1 s + b × 300000, whichever buffer it began in.
        time += graph::ReferenceTime(size / 2) * 1250;
    }
    ASSERT_EQ(at, bytes.size());

    Encoder reference;
    std::vector<uint8_t> stream;
    for (size_t b = 0; b < 10; ++b) {
        const auto sample = bench.pull("Output");
        ASSERT_TRUE(sample) << "block " << b;
        // A separate encoder fed the same whole frames must produce byte-identical blocks, so
        // splitting the input into buffers must not change the coding.
        const Block expected = reference.encode(
            std::span<const int16_t, kFrameSamples>(pcm.data() + b * kFrameSamples, kFrameSamples));
        ASSERT_EQ(sample->data, std::vector<uint8_t>(expected.begin(), expected.end()))
            << "block " << b;
        EXPECT_TRUE(sample->hasTime);
        EXPECT_EQ(sample->start, graph::kUnitsPerSecond + graph::ReferenceTime(b) * 300000);
        EXPECT_EQ(sample->end, sample->start + 300000);
        stream.insert(stream.end(), sample->data.begin(), sample->data.end());
    }
    // The 2400 samples make exactly 10 blocks, so an eleventh must not appear.
    EXPECT_FALSE(bench.pull("Output", std::chrono::milliseconds(100)));
    // libavcodec must accept the captured stream and decode all 2400 samples.
    EXPECT_EQ(testing::libavDecode(stream).size(), pcm.size());

    // A new run is a new stream: the first block is coded from a fresh state.
    ASSERT_EQ(bench.stop(), com::S_OK);
    ASSERT_EQ(bench.run(), com::S_OK);
    ASSERT_EQ(bench.push("Input", std::span(bytes.data(), 2 * kFrameSamples)), com::S_OK);
    const auto again = bench.pull("Output");
    ASSERT_TRUE(again);
    // The first block after a restart must equal the first block of the first run, which proves
    // the coder state was reset. The push has no time, so the block has none either.
    EXPECT_EQ(again->data, std::vector<uint8_t>(stream.begin(), stream.begin() + 32));
    EXPECT_FALSE(again->hasTime);
}

TEST(TrueSpeechCompressor, EndOfStreamSendsTheLastPartBlock) {
    FilterHarness bench(compressorFromCategory());
    ASSERT_EQ(bench.feed("Input", graph::pcmAudioType(1, 8000, 16)), com::S_OK);
    ASSERT_EQ(bench.capture("Output"), com::S_OK);
    ASSERT_EQ(bench.run(), com::S_OK);
    // 300 silent samples make one full block plus 60 left over. End of stream must turn the
    // remainder into a second block.
    const std::vector<uint8_t> bytes(2 * 300, 0);
    ASSERT_EQ(bench.push("Input", bytes), com::S_OK);
    ASSERT_EQ(bench.endOfStream("Input"), com::S_OK);
    ASSERT_TRUE(bench.pull("Output"));
    ASSERT_TRUE(bench.pull("Output"));
}

}  // namespace
}  // namespace vtl::truespeech
