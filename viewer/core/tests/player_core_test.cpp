// The player without a window: speed, event bar, zoom, names, and one
// screen's transport over the real chain with a null renderer.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/graph/stock_filters.h"
#include "viewer/core/event_bar.h"
#include "viewer/core/player_deck.h"
#include "viewer/core/player_screen.h"
#include "viewer/core/player_speed.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;

// One table drives speedForPosition, speedTip and speedLabel. Speeds under 1 keep one decimal
// ("0.2"), while 1 and above print as whole numbers ("4"). Position 7 is off the slider's grid and
// gives speed 0.0.
TEST(PlayerSpeed, PositionsSpeedsTipsAndLabels) {
    const struct {
        int position;
        double speed;
        const char* tip;
        const char* label;
    } cases[] = {
        {0, 0.0, "Current Speed : 0.0", "0.0"}, {1, 0.2, "Current Speed : 0.2", "0.2"},
        {4, 0.8, "Current Speed : 0.8", "0.8"}, {5, 1.0, "Current Speed : 1", "1"},
        {10, 4.0, "Current Speed : 4", "4"},    {15, 8.0, "Current Speed : 8", "8"},
        {20, 12.0, "Current Speed : 12", "12"}, {25, 16.0, "Current Speed : 16", "16"},
        {7, 0.0, "Current Speed : 0.0", "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_DOUBLE_EQ(speedForPosition(c.position), c.speed);
        EXPECT_EQ(speedTip("Current Speed", speedForPosition(c.position)), c.tip);
        EXPECT_EQ(speedLabel(speedForPosition(c.position)), c.label);
    }
    // Snapping keeps 3, moves 7 down to 5, moves 8 up to 10, and moves 24 to 25: above 5, the
    // nearest multiple of 5 wins.
    EXPECT_EQ(snapSliderPosition(3), 3);
    EXPECT_EQ(snapSliderPosition(7), 5);
    EXPECT_EQ(snapSliderPosition(8), 10);
    EXPECT_EQ(snapSliderPosition(24), 25);
    // Stepping goes to the next allowed position: 5 up is 10, 3 up is 5, 10 down is 5, 3 down is
    // 0, and 25 up stays at the top.
    EXPECT_EQ(stepSliderPosition(5, true), 10);
    EXPECT_EQ(stepSliderPosition(3, true), 5);
    EXPECT_EQ(stepSliderPosition(10, false), 5);
    EXPECT_EQ(stepSliderPosition(3, false), 0);
    EXPECT_EQ(stepSliderPosition(25, true), 25);
    // Speeds 1.0 and 0.8 keep audio; 0.6 and 4.0 do not.
    EXPECT_TRUE(speedKeepsAudio(1.0));
    EXPECT_TRUE(speedKeepsAudio(0.8));
    EXPECT_FALSE(speedKeepsAudio(0.6));
    EXPECT_FALSE(speedKeepsAudio(4.0));
}

// Writes <recording>.idx beside the recording, replacing any earlier one. The 33-byte header is
// zero except for bytes 1 to 4, which hold the frame count in little-endian order: 400 gives 0x90
// 0x01 0x00 0x00. Each 17-byte record holds its frame, little-endian, in bytes 0 to 3 and the
// flags in byte 4; the rest is zero.
void writeIndex(const fs::path& recording, uint32_t frames,
                const std::vector<std::pair<uint32_t, uint8_t>>& records) {
    fs::path index = recording;
    index.replace_extension(".idx");
    std::ofstream out(index, std::ios::binary);
    std::vector<uint8_t> header(33, 0);
    for (int i = 0; i < 4; ++i)
        header[1 + i] = uint8_t(frames >> (8 * i));
    out.write(reinterpret_cast<const char*>(header.data()), 33);
    for (const auto& [frame, flags] : records) {
        uint8_t r[17] = {};
        for (int i = 0; i < 4; ++i)
            r[i] = uint8_t(frame >> (8 * i));
        r[4] = flags;
        out.write(reinterpret_cast<const char*>(r), 17);
    }
}

// The scratch folder comes from VANTREL_TEST_SCRATCH, or /tmp when that is unset.
TEST(EventBar, RangesMarkersAndPixels) {
    const fs::path dir =
        fs::path(std::getenv("VANTREL_TEST_SCRATCH") ? std::getenv("VANTREL_TEST_SCRATCH")
                                                     : "/tmp") /
        "event_bar";
    fs::create_directories(dir);
    const fs::path recording = dir / "r.avi";
    // More than one block of 20 records, so the blocks join up.
    std::vector<std::pair<uint32_t, uint8_t>> records = {{100, 16}, {102, 16}, {104, 16}};
    // Adds 25 records at frames 200, 202, ..., 248. They are two apart like the first three, and
    // each group comes out as one range; with the three before and the one after, there are 29
    // records in all.
    for (uint32_t f = 200; f < 250; f += 2)
        records.push_back({f, 17});
    records.push_back({300, 1});
    // The index claims 400 frames, which becomes the bar's maximum.
    writeIndex(recording, 400, records);
    EventBarModel bar;
    bar.load(recording);
    EXPECT_EQ(bar.maximum(), 400u);
    ASSERT_EQ(bar.ranges().size(), 3u);
    EXPECT_EQ(bar.ranges()[0].first, 100u);
    EXPECT_EQ(bar.ranges()[0].last, 104u);
    // Flags 16 give a motion range and flag 1 does not, as the checks here show.
    EXPECT_TRUE(bar.ranges()[0].motion());
    EXPECT_EQ(bar.ranges()[1].first, 200u);
    EXPECT_EQ(bar.ranges()[1].last, 248u);
    EXPECT_EQ(bar.ranges()[2].first, 300u);
    EXPECT_FALSE(bar.ranges()[2].motion());
    // After a load, the marker sits on the first frame of the first range, 100.
    EXPECT_EQ(bar.marker(), 100u);
    // The expected pixel is 3 + 200 * 400 / 400 = 203 for a bar 420 pixels wide.
    EXPECT_EQ(bar.pixelOf(200, 420), 3 + 200 * 400 / 400);
    // From 100, inside range 100..104, the next mark is the next frame, 101. From 104, the end of
    // that range, it is 200, the start of the next range.
    EXPECT_EQ(bar.nextMark(), std::optional<uint32_t>(101)) << "inside the range";
    bar.setMarker(104);
    EXPECT_EQ(bar.nextMark(), std::optional<uint32_t>(200));
    // From 300, in the last range, nothing follows, and going back gives 248, the end of the range
    // before. markerFraction is 300 / 400 = 0.75.
    bar.setMarker(300);
    EXPECT_EQ(bar.nextMark(), std::nullopt);
    EXPECT_EQ(bar.previousMark(), std::optional<uint32_t>(248));
    EXPECT_DOUBLE_EQ(bar.markerFraction(), 0.75);

    // Reloading replaces the earlier ranges.
    writeIndex(recording, 400, {{0, 16}, {1, 16}, {50, 1}});
    bar.load(recording);
    ASSERT_FALSE(bar.ranges().empty());
    EXPECT_FALSE(bar.ranges()[0].drawn()) << "a range from frame 0 is not drawn";
    // A frame count of 0 leaves the bar empty even with a record present. With no index at all, it
    // is empty too.
    writeIndex(recording, 0, {{10, 16}});
    bar.load(recording);
    EXPECT_TRUE(bar.empty());
    fs::remove(dir / "r.idx");
    bar.load(recording);
    EXPECT_TRUE(bar.empty());
}

// 320 x 240 at 2× becomes 640 x 480, offset by a quarter of the growth: (640 - 320) / 4 = 80 to
// the left and (480 - 240) / 4 = 60 up.
TEST(PlayerZoom, QuarterOffsetAndPanLimits) {
    const ZoomRect z = zoomRect(320, 240, 2.0);
    EXPECT_EQ(z.width, 640);
    EXPECT_EQ(z.height, 480);
    EXPECT_EQ(z.left, -80);
    EXPECT_EQ(z.top, -60);
    // Panning is clamped: left stays between 320 - 640 = -160 and 0, and top between -120 and 0.
    EXPECT_EQ(panZoomRect(z, 320, 240, 500, 500).left, 0);
    EXPECT_EQ(panZoomRect(z, 320, 240, 500, 500).top, 0);
    EXPECT_EQ(panZoomRect(z, 320, 240, -500, -500).left, -160);
    EXPECT_EQ(panZoomRect(z, 320, 240, -500, -500).top, -120);
    // At 1×, both limits are 0, so any pan leaves left at 0.
    const ZoomRect one = zoomRect(320, 240, 1.0);
    EXPECT_EQ(panZoomRect(one, 320, 240, 30, 30).left, 0);
}

// The start and end times follow the address, port and channel fields in the file name, each split
// by "-". The folders here contain "-" too.
TEST(PlayerNames, StartTimeCameraMatchAndStillName) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A "-" in a folder must not shift the start time.
    const fs::path file = "/rec-a/b-c/10.0.0.5-80-1-20051206_235959-20051207_000100.avi";
    // 2005-12-06 23:59:59 in UTC is shown as 23:59:59.
    const std::time_t start = recordingStartTime(file);
    EXPECT_EQ(clockText(start), "23:59:59");
    EXPECT_EQ(recordingStartTime("/x/not-a-recording.avi"), -1);
    EXPECT_TRUE(sameCameraAndChannel(file, "/y/10.0.0.5-80-1-20051207_000100-20051207_000200.avi"));
    EXPECT_FALSE(
        sameCameraAndChannel(file, "/y/10.0.0.50-80-1-20051207_000100-20051207_000200.avi"));
    EXPECT_FALSE(
        sameCameraAndChannel(file, "/y/10.0.0.5-80-2-20051207_000100-20051207_000200.avi"));
    // 59 s + 3 s carries into the next minute, hour and day.
    EXPECT_EQ(stillPath("/shots", file, start + 3),
              fs::path("/shots/2005/12/07/10.0.0.5-80-1-20051207_000002.bmp"));
    // MJPG is playable and XVID is not. The screen test below writes XVID into a recording to make
    // it fail to open.
    EXPECT_TRUE(isPlayableCompression(graph::fourcc("MJPG")));
    EXPECT_FALSE(isPlayableCompression(graph::fourcc("XVID")));
}

class PlayerScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};

    // Video goes to the null renderer and audio is off, so the screen runs without a window.
    static PlayerScreenConfig headless() {
        PlayerScreenConfig c;
        c.videoRenderers = {graph::kNullRendererClsid};
        c.audio = false;
        return c;
    }
    // 600 frames at 10 fps make 60 s, with a key frame every 10 frames.
    fs::path sixtySeconds() {
        test::RecordingPlan plan;
        plan.frames = 600;
        plan.fps = 10;
        plan.gop = 10;
        return tree.add(plan);
    }
    // Dividing the position by 1e7 gives seconds.
    static double seconds(const PlayerScreen& s) { return double(s.position()) / 1e7; }
};

// The fixture's default start shows as 10:00:00. A 60 s recording has a bar maximum of 59, one
// step per second from 0.
TEST_F(PlayerScreenTest, TransportOnASixtySecondRecording) {
    PlayerScreen screen(headless());
    std::vector<ScreenReport> reports;
    screen.setReporter([&](ScreenReport r) { reports.push_back(r); });
    ASSERT_TRUE(screen.openRecording(sixtySeconds()));
    EXPECT_EQ(screen.state(), ScreenState::Loaded);
    EXPECT_EQ(screen.durationSeconds(), 60);
    EXPECT_EQ(screen.barMaximum(), 59);
    EXPECT_EQ(screen.timeText(), "10:00:00");
    ASSERT_TRUE(screen.play());
    EXPECT_EQ(screen.state(), ScreenState::Playing);

    ASSERT_TRUE(screen.seekTo(58));
    EXPECT_NEAR(seconds(screen), 58, 0.2);
    // From 58 s, the 3 s fast-forward jump (30 goes to 33 below) passes 60 s. Playback stops,
    // returns to the start, and reports Stopped alone.
    ASSERT_TRUE(screen.fastForward());
    EXPECT_EQ(screen.state(), ScreenState::Loaded) << "past the end: back to the first picture";
    EXPECT_EQ(screen.position(), 0);
    EXPECT_EQ(reports, std::vector<ScreenReport>{ScreenReport::Stopped});

    ASSERT_TRUE(screen.play());
    ASSERT_TRUE(screen.seekTo(2));
    // Rewinding from 2 s lands before 0.3 s and keeps playing.
    ASSERT_TRUE(screen.rewind());
    EXPECT_LT(seconds(screen), 0.3);
    EXPECT_EQ(screen.state(), ScreenState::Playing);

    ASSERT_TRUE(screen.seekTo(30));
    ASSERT_TRUE(screen.fastForward());
    EXPECT_NEAR(seconds(screen), 33, 0.3);

    // toLast pauses on the last second, 59, and the bar goes there too.
    ASSERT_TRUE(screen.toLast());
    EXPECT_EQ(screen.state(), ScreenState::Paused);
    EXPECT_EQ(screen.barValue(), 59);
    EXPECT_NEAR(seconds(screen), 59, 0.01);
    // Closing empties the screen, after which play has no file to act on.
    screen.closeScreen();
    EXPECT_EQ(screen.state(), ScreenState::Empty);
    EXPECT_FALSE(screen.play()) << "nothing to play without a file";
}

// 20 frames at 10 fps make 2 s, so the bar maximum is 1. At 4×, the end comes after about half a
// second.
TEST_F(PlayerScreenTest, TheEndStopsAtTheStartAndReports) {
    test::RecordingPlan plan;
    plan.frames = 20;
    plan.fps = 10;
    PlayerScreen screen(headless());
    std::vector<ScreenReport> reports;
    screen.setReporter([&](ScreenReport r) { reports.push_back(r); });
    ASSERT_TRUE(screen.openRecording(tree.add(plan)));
    EXPECT_EQ(screen.barMaximum(), 1);
    ASSERT_TRUE(screen.setSpeed(4.0));
    ASSERT_TRUE(screen.play());
    // handleMediaEvents is polled every 10 ms, at most 400 times (about 4 s), until two reports
    // have arrived. The second report must be EndWhilePlaying.
    for (int i = 0; i < 400 && reports.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        screen.handleMediaEvents();
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], ScreenReport::EndWhilePlaying);
    EXPECT_EQ(screen.state(), ScreenState::Loaded);
    EXPECT_EQ(screen.position(), 0);
}

// Speed 0 freezes the position but leaves the state Playing. Speed 1 then moves the position on
// within 300 ms.
TEST_F(PlayerScreenTest, SpeedZeroFreezesWhileStillPlaying) {
    PlayerScreen screen(headless());
    ASSERT_TRUE(screen.openRecording(sixtySeconds()));
    ASSERT_TRUE(screen.play());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(screen.setSpeed(0));
    EXPECT_EQ(screen.state(), ScreenState::Playing);
    const int64_t at = screen.position();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(screen.position(), at);
    ASSERT_TRUE(screen.setSpeed(1.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(screen.position(), at);
}

// Sound stays only between 0.7 and 1.5: at 4× the audio filters leave the
// running chain, at 1× they return, and the position carries on.
TEST_F(PlayerScreenTest, AudioLeavesAndReturnsWithTheSpeed) {
    // Audio is on in both the plan and the config, and the audio also goes to the null renderer.
    test::RecordingPlan plan;
    plan.frames = 600;
    plan.fps = 10;
    plan.audio = true;
    PlayerScreenConfig config = headless();
    config.audio = true;
    config.audioRenderer = graph::kNullRendererClsid;
    PlayerScreen screen(config);
    ASSERT_TRUE(screen.openRecording(tree.add(plan)));
    ASSERT_TRUE(screen.hasAudio()) << "IMA ADPCM through the ACM Wrapper";
    ASSERT_TRUE(screen.play());
    ASSERT_TRUE(screen.seekTo(20));
    // At 4× the audio leaves, and back at 1× it returns. The position must not drop below its 4×
    // value, nor jump by 10'000'000 units, which is one second by the 1e7 scale in seconds().
    ASSERT_TRUE(screen.setSpeed(4.0));
    EXPECT_FALSE(screen.hasAudio());
    EXPECT_EQ(screen.state(), ScreenState::Playing);
    const int64_t before = screen.position();
    ASSERT_TRUE(screen.setSpeed(1.0));
    EXPECT_TRUE(screen.hasAudio());
    EXPECT_GE(screen.position(), before);
    EXPECT_LT(screen.position() - before, 10'000'000) << "no jump back to the start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(screen.position(), before) << "playing on";
}

TEST_F(PlayerScreenTest, UnknownCompressionAndMissingFilesDoNotOpen) {
    PlayerScreen screen(headless());
    // A missing file fails to open; a valid recording then opens.
    EXPECT_FALSE(screen.openRecording(tree.drive() / "missing.avi"));
    const fs::path file = sixtySeconds();
    ASSERT_TRUE(screen.openRecording(file));
    // A copy under another camera's name, identical except that four bytes at offset 188 are set
    // to "XVID". The fstream's block closes the file before the open.
    const fs::path other = tree.drive() / "10.0.0.9-80-1-20051206_100000-20051206_100100.avi";
    fs::copy_file(file, other);
    {
        std::fstream patch(other, std::ios::binary | std::ios::in | std::ios::out);
        patch.seekp(188);
        patch.write("XVID", 4);
    }
    // The failed open leaves the screen Empty, even though the earlier file was loaded.
    EXPECT_FALSE(screen.openRecording(other));
    EXPECT_EQ(screen.state(), ScreenState::Empty) << "the old chain is released first";
}

TEST(PlayerDeckTarget, SameCameraFirstEmptyOrSelected) {
    const fs::path five = "/d/10.0.0.5-80-1-20051206_100000-20051206_100500.avi";
    const fs::path fiveLater = "/d/10.0.0.5-80-1-20051206_100500-20051206_101000.avi";
    const fs::path fifty = "/d/10.0.0.50-80-1-20051206_100500-20051206_101000.avi";
    const fs::path other = "/d/10.0.0.7-80-1-20051206_100500-20051206_101000.avi";
    std::array<fs::path, kScreenCount> shown{{{}, {}, five, {}}};
    EXPECT_EQ(chooseTargetScreen(shown, fiveLater, 0, ViewerMode::Multi, false), 2);
    EXPECT_EQ(chooseTargetScreen(shown, fifty, 0, ViewerMode::Multi, false), 0);
    EXPECT_EQ(chooseTargetScreen(shown, fifty, 2, ViewerMode::Multi, false), 3);
    EXPECT_EQ(chooseTargetScreen(shown, fiveLater, 1, ViewerMode::Single, false), 1);
    EXPECT_EQ(chooseTargetScreen(shown, fiveLater, 1, ViewerMode::Multi, true), 1);
    const std::array<fs::path, kScreenCount> full{{fifty, fifty, fifty, fifty}};
    EXPECT_EQ(chooseTargetScreen(full, other, 3, ViewerMode::Multi, false), 3);
}

// first and second run back to back on one camera; third keeps second's times under address
// 10.0.0.2.
TEST_F(PlayerScreenTest, DeckPlaysAllTogetherAndCarriesOnToTheNextRecording) {
    test::RecordingPlan plan;
    plan.frames = 20;
    plan.fps = 10;
    plan.start = {2005, 12, 6, 10, 0, 0};
    plan.end = {2005, 12, 6, 10, 0, 2};
    const fs::path first = tree.add(plan);
    plan.start = {2005, 12, 6, 10, 0, 2};
    plan.end = {2005, 12, 6, 10, 0, 4};
    const fs::path second = tree.add(plan);
    plan.address = "10.0.0.2";
    const fs::path third = tree.add(plan);

    PlayerDeck deck(headless());
    deck.setMode(ViewerMode::Multi);
    // Opening starts playback. The other camera goes to the next screen, 1, and the selection
    // follows it.
    EXPECT_EQ(deck.openFromTree(first), 0);
    EXPECT_EQ(deck.openFromTree(third), 1);
    EXPECT_EQ(deck.selection(), 1);
    EXPECT_EQ(deck.combinedState(), int(ScreenState::Playing));
    // With all screens selected, the first press restarts them all together and the second press
    // pauses them.
    deck.select(kAllScreens);
    ASSERT_TRUE(deck.playButton({}));
    EXPECT_EQ(deck.combinedState(), int(ScreenState::Playing)) << "all restarted together";
    ASSERT_TRUE(deck.playButton({}));
    EXPECT_EQ(deck.combinedState(), int(ScreenState::Paused));
    // The speed applies to each screen; screen 0 reports 4.
    ASSERT_TRUE(deck.setSpeed(4.0));
    EXPECT_DOUBLE_EQ(deck.screen(0).rate(), 4.0);

    // next maps first to second and anything else to an empty path.
    const auto next = [&](const fs::path& shown) { return shown == first ? second : fs::path(); };
    // Screen 0 loads second and keeps playing at 4×. For second, next gives an empty path, so the
    // following playNext fails.
    ASSERT_TRUE(deck.playNext(0, next));
    EXPECT_EQ(deck.screen(0).file(), second);
    EXPECT_EQ(deck.screen(0).state(), ScreenState::Playing);
    EXPECT_DOUBLE_EQ(deck.screen(0).rate(), 4.0);
    EXPECT_FALSE(deck.playNext(0, next)) << "the day's last recording: nothing follows";
}

}  // namespace
}  // namespace vtl::viewer
