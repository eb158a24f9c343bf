// Export of a time range, checked with ffprobe and ffmpeg.

#include "viewer/core/exporter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/avi/tests/test_media.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;
using avi::test::probeStreams;

// Parses the container duration printed by ffprobe in seconds. atof gives 0 when the output is not
// a number.
double probeDuration(const fs::path& file) {
    const auto result = avi::test::run(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + avi::test::quote(file));
    return std::atof(result.output.c_str());
}

// Presentation times of the decoded video frames, in display order as
// ffprobe hands them out.
std::vector<double> framePts(const fs::path& file) {
    const auto result = avi::test::run(
        "ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " +
        avi::test::quote(file));
    std::vector<double> out;
    size_t at = 0;
    // The loop stops at the end of the text, so a trailing newline adds no extra entry, and a last
    // line without one is still taken.
    while (at < result.output.size()) {
        const size_t end = result.output.find('\n', at);
        out.push_back(std::atof(result.output.substr(at, end - at).c_str()));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

class ExporterTest : public ::testing::Test {
  protected:
    // TZ is pinned to UTC before each test, so every local-time conversion in the exporter gives
    // the same result on any machine.
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    // Each test gets its own recording tree, named after the test.
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};

    // Two 20-second segments at 10 frames a second, key frames every 12,
    // the first ending at midnight where the second starts.
    void addMidnightPair(const char* codec, bool audio, int bFrames) {
        test::RecordingPlan plan;
        plan.codec = codec;
        plan.audio = audio;
        plan.bFrames = bFrames;
        plan.frames = 200;
        plan.gop = 12;
        plan.start = {2005, 12, 6, 23, 59, 40};
        plan.end = {2005, 12, 7, 0, 0, 0};
        tree.add(plan);
        plan.start = {2005, 12, 7, 0, 0, 0};
        plan.end = {2005, 12, 7, 0, 0, 20};
        tree.add(plan);
        // Another port of the same address must stay out.
        plan.port = 81;
        tree.add(plan);
    }
    // The range runs from 5 s into the first segment (23:59:45) to 15 s into the second
    // (00:00:15).
    ExportRequest request(const char* name) const {
        ExportRequest r;
        r.root = tree.root();
        r.channel = {"10.0.0.1", 80, 1};
        r.from = {2005, 12, 6, 23, 59, 45};
        r.to = {2005, 12, 7, 0, 0, 15};
        r.output = tree.drive() / name;
        return r;
    }
};

TEST_F(ExporterTest, Mpeg4WithAdpcmAcrossMidnightBecomesMp4) {
    addMidnightPair("MP4S", true, 0);
    const auto req = request("out.mp4");
    // Only the two port-80 segments are gathered; the port-81 copy stays out.
    EXPECT_EQ(gatherSegments(req.root, req.channel, req.from, req.to).size(), 2u);
    std::vector<int> seen;
    const auto result = exportRange(req, [&](int percent) {
        seen.push_back(percent);
        return true;
    });
    ASSERT_EQ(result.error, 0) << result.message;
    EXPECT_EQ(result.format, "mp4");
    EXPECT_EQ(seen.back(), 100);
    // From the key frame at 4.8 s of the first (frame 48) to frame 149 of the second.
    EXPECT_EQ(result.videoFrames, 152u + 150u);
    EXPECT_EQ(avi::test::decodeErrors(req.output), "");
    const auto streams = probeStreams(req.output);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "mpeg4");
    EXPECT_EQ(streams[0].at("nb_read_frames"), "302");
    EXPECT_EQ(streams[1].at("codec_name"), "aac");
    const double duration = probeDuration(req.output);
    // The 1.2 s margin is one 12-frame key-frame interval at 10 frames a second, the most the
    // start can move back.
    EXPECT_NEAR(duration, 30.0, 1.2 + 0.15);
    // A successful export leaves no .part file beside the output.
    EXPECT_FALSE(fs::exists(fs::path(req.output.string() + ".part")));
}

TEST_F(ExporterTest, BFramesShowInDisplayOrder) {
    addMidnightPair("MP4S", false, 2);
    const auto req = request("b.mp4");
    const auto result = exportRange(req);
    ASSERT_EQ(result.error, 0) << result.message;
    EXPECT_EQ(avi::test::decodeErrors(req.output), "");
    const auto pts = framePts(req.output);
    ASSERT_GT(pts.size(), 290u);
    // Strictly rising times show the frames come out in display order, with no repeats, despite
    // two B-frames.
    for (size_t i = 1; i < pts.size(); ++i) {
        ASSERT_LT(pts[i - 1], pts[i]) << "frame " << i;
    }
    EXPECT_EQ(pts.size(), result.videoFrames);
}

TEST_F(ExporterTest, MotionJpegFollowsTheCodecCheckAndCancelLeavesNothing) {
    addMidnightPair("MJPG", true, 0);
    const auto segments = gatherSegments(tree.root(), {"10.0.0.1", 80, 1},
                                         {2005, 12, 6, 23, 59, 45}, {2005, 12, 7, 0, 0, 15});
    ASSERT_EQ(segments.size(), 2u);
    // The expected container comes from the first segment's codec. The audio check below follows
    // whichever answer it gives.
    const auto expected = exportFormatFor(segments[0].path);
    ASSERT_TRUE(expected);
    auto req = request("mjpg.out");
    const auto result = exportRange(req);
    ASSERT_EQ(result.error, 0) << result.message;
    EXPECT_EQ(result.format, *expected);
    // Every picture is a key frame: the copy starts right at the start.
    EXPECT_EQ(result.videoFrames, 150u + 150u);
    EXPECT_EQ(avi::test::decodeErrors(req.output), "");
    const auto streams = probeStreams(req.output);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "mjpeg");
    EXPECT_EQ(streams[1].at("codec_name"), *expected == "mp4" ? "aac" : "adpcm_ima_wav");

    req.output = tree.drive() / "cancelled.mp4";
    // The callback returns false once progress reaches 40, which cancels the export.
    const auto cancelled = exportRange(req, [](int percent) { return percent < 40; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_NE(cancelled.error, 0);
    EXPECT_FALSE(fs::exists(req.output));
    // A cancelled export reports an error and leaves neither the output nor its .part file.
    EXPECT_FALSE(fs::exists(fs::path(req.output.string() + ".part")));
    // An existing output is not replaced unless asked.
    req.output = tree.drive() / "mjpg.out";
    // mjpg.out exists from the first export, so this call fails with EEXIST.
    EXPECT_EQ(exportRange(req).error, EEXIST);
}

TEST(ExportArgumentsTest, ChannelAndTimeTexts) {
    // The channel text is address-port-channel.
    auto plain = parseExportChannel("192.168.0.20-80-2");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->address, "192.168.0.20");
    EXPECT_EQ(plain->port, 80);
    EXPECT_EQ(plain->channel, 2);
    // Semicolons in the address come back as colons, as in IPv6 notation.
    auto v6 = parseExportChannel("fe80;;12-8080-1");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->address, "fe80::12");
    for (const char* bad :
         {"", "1.2.3.4-80", "1.2.3.4-80-5", "1.2.3.4-x-1", "../a-80-1", "1.2.3.4-80-1x", "-80-1"}) {
        EXPECT_FALSE(parseExportChannel(bad)) << bad;
    }
    EXPECT_TRUE(parseExportTime("20051206_235945"));
    // Month 13 is refused.
    EXPECT_FALSE(parseExportTime("20051306_235945"));
}

}  // namespace
}  // namespace vtl::viewer
