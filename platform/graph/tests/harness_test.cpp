// Single stock filters on the test bench: samples in, samples out.
#include <gtest/gtest.h>

#include "platform/graph/event_codes.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/graph/tests/graph_test_support.h"
#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

namespace vtl::graph::test {
namespace {

using testing::FilterHarness;

MediaType rgb32Pattern() {
    MediaType pattern;
    pattern.majorType = major::kVideo;
    pattern.subtype = subtype::kRGB32;
    return pattern;
}

// Sets up a colour converter with YV12 input at 64x48 and RGB32 capture, pushes one mid-grey
// picture stamped 400000 to 800000, and expects every colour byte within 2 of 128 and both stamps
// passed through unchanged.
TEST(Harness, ConverterTurnsAGreyYv12PictureIntoGreyRgbAndKeepsTheStamps) {
    FilterHarness bench(createFilter(kColourConverterClsid));
    ASSERT_EQ(bench.feed("Input", rawVideoType(subtype::kYV12, 64, 48)), com::S_OK);
    ASSERT_EQ(bench.capture("Output", rgb32Pattern()), com::S_OK);
    ASSERT_EQ(bench.run(), com::S_OK);
    // Mid-grey in limited range: Y 126, no colour (U = V = 128).
    std::vector<uint8_t> picture(64 * 48 * 3 / 2, 128);
    // The buffer holds 64*48*3/2 = 4608 bytes: a 3072-byte luma plane and two 768-byte chroma
    // planes, all set to 128; only the luma plane is then lowered to 126.
    std::fill(picture.begin(), picture.begin() + 64 * 48, uint8_t{126});
    ASSERT_EQ(bench.push("Input", picture, 400000, 800000), com::S_OK);
    const auto out = bench.pull("Output");
    ASSERT_TRUE(out);
    // RGB32 has 4 bytes a pixel, so 64*48*4 = 12288 bytes; the loop checks the first three bytes
    // of each pixel and leaves the fourth alone.
    ASSERT_EQ(out->data.size(), size_t{64 * 48 * 4});
    for (size_t i = 0; i < out->data.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(out->data[i + c], 128, 2) << "byte " << i + c;
    }
    EXPECT_TRUE(out->hasTime);
    EXPECT_EQ(out->start, 400000);
    EXPECT_EQ(out->end, 800000);
}

// With up to two B-frames the decoder holds pictures back, so some of the seven only come out once
// end of stream is signalled.
TEST(Harness, DecoderHandsOutTheDelayedPicturesAtTheEndOfTheStream) {
    media::VideoEncoderConfig config;
    config.fourcc = media::makeFourcc("MP4S");
    config.width = 176;
    config.height = 144;
    config.maxBFrames = 2;
    std::string error;
    auto encoder = media::VideoEncoder::create(config, &error);
    ASSERT_TRUE(encoder) << error;
    media::TestPattern pattern(176, 144, "eos");
    auto picture = media::allocPicture(176, 144, encoder->pixelFormat());
    std::vector<media::EncodedFrame> frames;
    for (int i = 0; i < 7; ++i) {
        pattern.render(picture.get(), i, 0);
        ASSERT_TRUE(encoder->encode(picture.get(), i, frames));
    }
    encoder->flush(frames);
    // The flush hands out the frames the encoder still held, so all seven packets are present
    // before decoding starts.
    ASSERT_EQ(frames.size(), 7u);

    FilterHarness bench(createFilter(kVideoDecoderClsid));
    ASSERT_EQ(bench.feed("Input", compressedVideoType(fourcc("MP4S"), 176, 144, 12, 65536, 400000)),
              com::S_OK);
    ASSERT_EQ(bench.capture("Output", rgb32Pattern()), com::S_OK);
    ASSERT_EQ(bench.run(), com::S_OK);
    for (const auto& f : frames) {
        // Each packet is stamped with its frame index times 400000 and no end time, and only
        // I-frames are marked as sync points.
        ASSERT_EQ(bench.push("Input", f.data, f.index * 400000, std::nullopt, f.frameType == 'I'),
                  com::S_OK);
    }
    ASSERT_EQ(bench.endOfStream("Input"), com::S_OK);
    std::vector<ReferenceTime> starts;
    // Pulls until a 500 ms wait yields nothing, which is taken to mean the decoder has handed out
    // everything.
    while (auto out = bench.pull("Output", std::chrono::milliseconds(500))) {
        EXPECT_EQ(out->data.size(), size_t{176 * 144 * 4});
        starts.push_back(out->start);
    }
    EXPECT_EQ(starts,
              (std::vector<ReferenceTime>{0, 400000, 800000, 1200000, 1600000, 2000000, 2400000}))
        << "every picture, in display order, stamped from its packet";
    // After the last picture the bench also reports the completion event.
    const auto complete = bench.event();
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->code(), event::kComplete);
}

}  // namespace
}  // namespace vtl::graph::test
