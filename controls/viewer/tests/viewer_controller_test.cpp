// The controller against logged fakes: the start-method table, the
// connection-test path, the notification table, captions, still pictures,
// camera control and screen mode.

#include "controls/viewer/viewer_controller.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "controls/common/caption.h"
#include "controls/common/screen_saver_guard.h"
#include "controls/viewer/tests/viewer_test_support.h"

namespace vtl::viewer::testing {
namespace {
namespace notify = common::notify;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
// The caption model and the screen-saver guard live in the control kit.
using control::captionBarHeight;
using control::CaptionInputs;
using control::captionText;
using control::DesktopInhibitor;
using control::kMaxCaptionText;
using control::motionCellColour;
using control::noSignalCellColour;
using control::ScreenSaverGuard;

// Names the three start methods so the tables can call them by row.
enum class Method { Preview, Capture, PreviewCapture };

// Dispatches a row's method; Preview ignores `file`. The final false is reached only for a value
// outside the enum.
bool call(ViewerController& c, Method m, const std::string& file) {
    switch (m) {
        case Method::Preview:
            return c.Preview();
        case Method::Capture:
            return c.Capture(file);
        case Method::PreviewCapture:
            return c.PreviewCapture(file);
    }
    return false;
}

// Builder for expected events; no argument list means an event with no arguments.
FiredEvent ev(int32_t dispid, std::vector<com::Variant> args = {}) {
    return {dispid, std::move(args)};
}

// Position of the first `call` in the log, or calls.size() when absent. So EXPECT_LT(indexOf(a),
// indexOf(b)) fails when `a` is missing, and EXPECT_LT(indexOf(a), calls.size()) checks only that
// `a` was made.
size_t indexOf(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

class ViewerControllerTest : public ViewerFixture {};

TEST_F(ViewerControllerTest, StartMethodsFollowTheirTableInEveryState) {
    enum class Step { Build, StopBuild, SwitchFile, EndRecording };
    struct Row {
        int from;
        Method method;
        Step step;
        int32_t word;
    };
    using enum Step;
    // Each row starts from state `from` (0 stopped, else reached by the method with that number),
    // calls `method`, and names what the source must see: Build a fresh run, StopBuild a stop
    // before the run, SwitchFile a new file on the running graph, EndRecording recording off with
    // the picture kept.
    const Row rows[] = {
        {0, Method::Preview, Build, 1},
        {1, Method::Preview, StopBuild, 1},
        {2, Method::Preview, StopBuild, 1},
        {3, Method::Preview, EndRecording, 1},
        {0, Method::Capture, Build, 2},
        {1, Method::Capture, StopBuild, 2},
        {2, Method::Capture, SwitchFile, 2},
        {3, Method::Capture, StopBuild, 2},
        {0, Method::PreviewCapture, Build, 3},
        {1, Method::PreviewCapture, SwitchFile, 3},
        {2, Method::PreviewCapture, StopBuild, 3},
        {3, Method::PreviewCapture, SwitchFile, 3},
    };
    // The probe counts as passed, so every start builds at once and StartConnectionTest must never
    // appear.
    passProbe();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "from " << row.from << " method " << static_cast<int>(row.method));
        // Stop first, so each row starts from state 0 whatever the last row left.
        c().Stop();
        const Method reach[] = {Method::Preview, Method::Capture, Method::PreviewCapture};
        if (row.from != 0) {
            // reach[from - 1] maps state 1 to Preview, 2 to Capture and 3 to PreviewCapture; row
            // {2, Preview, StopBuild} first runs Capture("a.avi").
            ASSERT_TRUE(call(c(), reach[row.from - 1], "a.avi"));
        }
        // A reached state shows its number with 0x8000 set, so 2 is read back as 0x8002.
        ASSERT_EQ(state(), row.from == 0 ? 0 : (row.from | 0x8000));
        // Read before the call: SwitchFile expects StartRecording only when the source was not yet
        // capturing. PreviewCapture from state 1 must start recording; from state 3 it must not.
        const bool wasCapturing = source_->capturing;
        auto* rendererBefore = c().videoRenderer();
        // Only the calls made by the method under test are checked.
        source_->clearCalls();

        ASSERT_TRUE(call(c(), row.method, "b.avi"));
        EXPECT_EQ(state(), row.word | 0x8000);
        const auto calls = source_->calls();
        EXPECT_FALSE(source_->called("StartConnectionTest"));
        switch (row.step) {
            case Build:
                EXPECT_EQ(source_->count("Run"), 1);
                break;
            case StopBuild:
                // Also fails when Stop is absent, since its index is then calls.size().
                EXPECT_LT(indexOf(calls, "Stop"), indexOf(calls, "Run"));
                break;
            case SwitchFile:
                EXPECT_FALSE(source_->called("Stop"));
                EXPECT_FALSE(source_->called("Run"));
                EXPECT_TRUE(source_->called("SetCapture(1)"));
                EXPECT_TRUE(source_->called("SetRecordFile(b.avi)"));
                EXPECT_EQ(source_->called("StartRecording"), !wasCapturing);
                break;
            case EndRecording:
                // Recording ends, the picture keeps running on the same renderer.
                EXPECT_FALSE(source_->called("Stop"));
                EXPECT_FALSE(source_->called("Run"));
                EXPECT_LT(indexOf(calls, "SetCapture(0)"), calls.size());
                EXPECT_TRUE(source_->called("StopRecording"));
                EXPECT_EQ(c().videoRenderer(), rendererBefore);
                EXPECT_TRUE(FakeVideoRenderer::last()->visible);
                break;
        }
        // Preview keeps the last FileName, so only the recording methods are checked for "b.avi".
        if (row.method != Method::Preview) {
            EXPECT_EQ(c().properties().FileName, "b.avi");
        }
    }
    // No transition in the table may raise an event.
    EXPECT_THAT(events_->take(), IsEmpty());
}

TEST_F(ViewerControllerTest, AudioSetsTheStateWordsAndBranch) {
    passProbe();
    c().putProperty(prop::EnableAudio, true);
    // The volume is carried into the audio renderer at build and checked per row below through
    // BasicAudio.
    c().putProperty(prop::ListenAudioVolume, int32_t{-2500});
    struct Row {
        Method method;
        int32_t word;
        bool audioRenderer;
    };
    // With audio on, each method has its own word: Preview 0x8101 and PreviewCapture 0x8703 with
    // an audio renderer, Capture 0x8202 without one.
    for (const Row& row : {Row{Method::Preview, 0x8101, true}, Row{Method::Capture, 0x8202, false},
                           Row{Method::PreviewCapture, 0x8703, true}}) {
        c().Stop();
        ASSERT_TRUE(call(c(), row.method, "a.avi"));
        EXPECT_EQ(state(), row.word);
        ASSERT_EQ(c().audioRenderer() != nullptr, row.audioRenderer);
        if (row.audioRenderer) {
            int32_t volume = 0;
            auto basic = com::ComPtr<graph::Filter>(c().audioRenderer()).as<graph::BasicAudio>();
            basic->GetVolume(&volume);
            EXPECT_EQ(volume, -2500);
        }
    }
    // Recording audio is switched on at least once across the rows.
    EXPECT_TRUE(source_->called("SetRecordAudio(1)"));
}

TEST_F(ViewerControllerTest, StartWithoutAnAudioRendererFailsToStateZero) {
    passProbe();
    // Both audio renderer classes are taken out of the registry, so the build cannot find one.
    removeAudioRenderers();
    c().putProperty(prop::EnableAudio, true);
    EXPECT_FALSE(c().Preview());
    EXPECT_EQ(state(), 0);
    // The registry is shared by the whole process, so the renderers go back for the tests that
    // follow.
    registerFakeRenderers();
}

TEST_F(ViewerControllerTest, ConnectionTestSuccessBuildsAndReportsANewSize) {
    // The fake reports 176×144 at login, so the success must raise VideoSizeChanged with that
    // size.
    source_->width = 176;
    source_->height = 144;
    ASSERT_TRUE(c().Preview());
    EXPECT_EQ(state(), 1);  // written, not running yet
    EXPECT_TRUE(source_->called("StartConnectionTest"));
    EXPECT_FALSE(source_->called("Run"));

    // testResult delivers the result as the source's test thread would and lets the controller
    // handle it; login success builds and runs the graph.
    testResult(notify::kTestLoggedIn);
    EXPECT_EQ(state(), 0x8001);
    EXPECT_THAT(events_->take(),
                ElementsAre(ev(event::VideoSizeChanged, {int16_t{176}, int16_t{144}})));
    EXPECT_EQ(c().properties().FrameWidth, 176);
    // A passed probe is remembered, so later starts skip the test.
    EXPECT_FALSE(c().probeNeeded());
    EXPECT_EQ(source_->count("Run"), 1);

    // A late duplicate while stopped changes nothing.
    c().Stop();
    testResult(notify::kTestLoggedIn);
    EXPECT_EQ(state(), 0);
    // Still one Run: the stale result did not rebuild.
    EXPECT_EQ(source_->count("Run"), 1);
}

TEST_F(ViewerControllerTest, ConnectionTestFailuresStopAndRaiseTheirEvent) {
    struct Row {
        int32_t code;
        std::vector<FiredEvent> expected;
    };
    const FiredEvent stopped = ev(event::StreamStopped);
    // Each failure code maps to its own event followed by StreamStopped. kTestStopped is reported
    // as a server error, and an unknown code such as 12345 gives StreamStopped alone.
    const Row rows[] = {
        {notify::kLoginRefusedAuth, {ev(event::LoginFail, {int16_t{2}}), stopped}},
        {notify::kLoginRefusedFull, {ev(event::LoginFail, {int16_t{1}}), stopped}},
        {notify::kSocketError, {ev(event::SocketError), stopped}},
        {notify::kServerError, {ev(event::ServerError), stopped}},
        {notify::kTestStopped, {ev(event::ServerError), stopped}},
        {notify::kInvalidMessage, {ev(event::InvalidMessage), stopped}},
        {12345, {stopped}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        source_->clearCalls();
        ASSERT_TRUE(c().PreviewCapture("x.avi"));
        EXPECT_TRUE(source_->called("StartConnectionTest"));  // the next start tests again
        testResult(row.code);
        // Every failure returns to state 0 without running the graph, and the probe stays pending
        // for the next row.
        EXPECT_EQ(state(), 0);
        EXPECT_EQ(events_->take(), row.expected);
        EXPECT_FALSE(source_->called("Run"));
        EXPECT_TRUE(c().probeNeeded());
    }
}

TEST_F(ViewerControllerTest, StartsRefuseWithoutWindowOrFileName) {
    // A controller with no window: starts refuse, and Stop has no graph to stop.
    ViewerController bare;
    auto log = com::makeObject<EventLog>();
    bare.events().advise(log.get());
    EXPECT_FALSE(bare.Preview());
    EXPECT_FALSE(bare.Stop());  // no graph
    // The two calls together raise exactly one ServerError.
    EXPECT_THAT(log->take(), ElementsAre(ev(event::ServerError)));
    EXPECT_FALSE(bare.Capture(""));
    // An empty file name is refused with no event.
    EXPECT_THAT(log->take(), IsEmpty());

    // With a window the empty name still refuses, before the connection test begins.
    EXPECT_FALSE(c().Capture(""));
    EXPECT_FALSE(c().PreviewCapture(""));
    EXPECT_EQ(state(), 0);
    EXPECT_FALSE(source_->called("StartConnectionTest"));
}

TEST_F(ViewerControllerTest, EveryStartFallsBackToTheInternalDecoder) {
    passProbe();
    // Internal decoding off with output type 3: the start still succeeds by turning internal
    // decoding on.
    c().putProperty(prop::EnableInternalCodec, false);
    c().putProperty(prop::OutputType, int16_t{3});
    ASSERT_TRUE(c().Preview());
    // The property itself is switched on, so the host can read the fallback.
    EXPECT_TRUE(c().properties().EnableInternalCodec);
    const auto calls = source_->calls();
    // Settings re-applied after the switch, the server last.
    EXPECT_LT(indexOf(calls, "SetInternalDecoder(1)"),
              indexOf(calls, "SetServer(127.0.0.1,1852,)"));
    // SetServer must be present too; indexOf gives calls.size() when absent.
    EXPECT_LT(indexOf(calls, "SetServer(127.0.0.1,1852,)"), calls.size());
    // With internal decoding the renderer takes the source's raw frames directly.
    EXPECT_EQ(c().graph()->FilterCount(), 2);  // source and renderer, nothing in between

    // A codec the table does not know fails every start, unless decoding inside.
    c().Stop();
    c().putProperty(prop::EnableInternalCodec, false);
    // Types 6 and 0 fail and leave state 0 while internal decoding is off; switched on below,
    // Preview succeeds.
    for (int16_t codec : {int16_t{6}, int16_t{0}}) {
        c().putProperty(prop::OutputType, codec);
        EXPECT_FALSE(c().Preview()) << codec;
        EXPECT_EQ(state(), 0);
    }
    c().putProperty(prop::EnableInternalCodec, true);
    EXPECT_TRUE(c().Preview());
}

// Preview running with probe passed and a known size, so that size
// notifications compare against 320×240.
class NotificationTest : public ViewerFixture {
  protected:
    void SetUp() override {
        // Base setup, then Preview and a successful login. The login's own events and source calls
        // are dropped, so each row sees only its own effects.
        ViewerFixture::SetUp();
        ASSERT_TRUE(c().Preview());
        testResult(notify::kTestLoggedIn);
        events_->take();
        source_->clearCalls();
    }
};

TEST_F(NotificationTest, NotificationsBecomeEvents) {
    struct Row {
        int32_t code;
        intptr_t p1, p2;
        std::vector<FiredEvent> expected;
        bool restart;
    };
    // Size notifications carry the width in the low 16 bits of p1 and the height above, so 176 +
    // 144×65536 is 176×144. The first row repeats the current 320×240 and must stay silent; a new
    // size raises the event and restarts the preview with one Run.
    const Row rows[] = {
        {notify::kVideoSizeChanged, 320 + 240 * 65536, 0, {}, false},
        {notify::kVideoSizeChanged,
         176 + 144 * 65536,
         0,
         {ev(event::VideoSizeChanged, {int16_t{176}, int16_t{144}})},
         true},
        {notify::kDiskFull, notify::kDiskFullResult, 0, {ev(event::DiskFull)}, false},
        {notify::kDiskFull, notify::kFailResult, 0, {}, false},
        {notify::kMotionStart, 224, 3, {ev(event::MotionStart, {int16_t{3}, int16_t{224}})}, false},
        {notify::kMotionEnd, 0, 3, {ev(event::MotionEnd, {int16_t{3}})}, false},
        {notify::kDioStart, 0, 1, {ev(event::DIOStart, {int16_t{1}})}, false},
        {notify::kDioEnd, 0, 1, {ev(event::DIOEnd, {int16_t{1}})}, false},
        {notify::kSocketError, 0, 0, {ev(event::SocketError)}, false},
        {notify::kServerError, 0, 0, {ev(event::ServerError)}, false},
        {notify::kInvalidMessage, 0, 0, {ev(event::InvalidMessage)}, false},
        {notify::kChangeOutputType, 0, 0, {ev(event::ChangeOutputType)}, false},
        {notify::kFpsChanged, 25, 0, {ev(event::FPSChanged, {int32_t{25}})}, false},
        {notify::kCameraName, 0, 0, {ev(event::CameraName, {std::string("fake cam")})}, false},
        {notify::kBitrateChanged, 800, 0, {ev(event::MPEG4BitRateChanged, {int16_t{800}})}, false},
        {notify::kLoginSuccess, 0, 0, {ev(event::LoginSuccess)}, false},
        {notify::kAudioFormatChanged, 1, 0, {ev(event::AudioFormatChanged, {true})}, false},
        {notify::kFrameTypeChanged, 2, 0, {ev(event::FrameTypeChanged, {int16_t{2}})}, false},
        {notify::kRecordingFailed, 5, 0, {ev(event::RecordingFailed, {int32_t{5}})}, false},
        {notify::kNoSignal, 2, 0x40, {ev(event::NoSignal, {int16_t{2}, true})}, false},
        {32000, 0, 0, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Motion passes the value in p1 and the channel in p2, yet the event lists the channel
        // first. DiskFull is raised only with kDiskFullResult. The unknown 32000 raises nothing,
        // and state stays 0x8001 for every row.
        notify(row.code, row.p1, row.p2);
        EXPECT_EQ(events_->take(), row.expected);
        EXPECT_EQ(source_->count("Run"), row.restart ? 1 : 0);
        EXPECT_EQ(state(), 0x8001);
        source_->clearCalls();
    }
    // Values the notifications above stored: the last FPS, the frame type and the model read from
    // the source at login.
    EXPECT_EQ(c().properties().FPSEvent, 25);
    EXPECT_EQ(c().properties().MPEGFrameType, 2);
    EXPECT_EQ(c().properties().CameraModel, "R24C");
}

TEST_F(NotificationTest, RecordingFailureSwitchesRecordingOffAndKeepsPreview) {
    // Recording starts on top of the running preview, so the state word becomes 0x8003.
    ASSERT_TRUE(c().PreviewCapture("rec.avi"));
    source_->clearCalls();
    notify(notify::kRecordingFailed, 7, 28);
    // Exactly these two source calls, in this order: capture off, then the recording stopped.
    EXPECT_THAT(source_->calls(), ElementsAre("SetCapture(0)", "StopRecording"));
    EXPECT_THAT(events_->take(), ElementsAre(ev(event::RecordingFailed, {int32_t{7}})));
    EXPECT_EQ(state(), 0x8003);
}

TEST_F(NotificationTest, SizeChangeRestartsOnlyAPreview) {
    ASSERT_TRUE(c().PreviewCapture("rec.avi"));
    source_->clearCalls();
    // A size change during PreviewCapture reports the size but does not rebuild.
    notify(notify::kVideoSizeChanged, 176 + 144 * 65536, 0);
    EXPECT_THAT(events_->take(),
                ElementsAre(ev(event::VideoSizeChanged, {int16_t{176}, int16_t{144}})));
    EXPECT_FALSE(source_->called("Run"));
    EXPECT_EQ(state(), 0x8003);
}

TEST_F(NotificationTest, AudioFormatChangeRestartsWhenAudioWasOn) {
    c().putProperty(prop::EnableAudio, true);
    // Preview again with audio now on, so the running graph carries audio before the format
    // change.
    ASSERT_TRUE(c().Preview());
    source_->clearCalls();
    notify(notify::kAudioFormatChanged, 1, 0);
    EXPECT_THAT(events_->take(), ElementsAre(ev(event::AudioFormatChanged, {true})));
    // One Run: the graph was rebuilt for the new audio format.
    EXPECT_EQ(source_->count("Run"), 1);
    EXPECT_EQ(state(), 0x8101);
}

TEST_F(NotificationTest, WindowPositionCarriesTheFiveValuesAndTheByte) {
    // Five 4-byte values fill bytes 0 to 19 and the extra byte sits at 20, 21 bytes in all; the
    // event carries them as five int32 and one int16.
    uint8_t block[21] = {};
    const uint32_t values[5] = {10, 20, 300, 400, 2};
    std::memcpy(block, values, sizeof values);
    block[20] = 3;
    source_->notifyWithData(notify::kWindowPosChanged, block, sizeof block, 0);
    run();
    EXPECT_THAT(events_->take(),
                ElementsAre(ev(event::WindowPosChanged, {int32_t{10}, int32_t{20}, int32_t{300},
                                                         int32_t{400}, int32_t{2}, int16_t{3}})));
}

TEST_F(NotificationTest, StreamErrorStopsThenReports) {
    // A stream stop with a fail result stops the graph and drops the video renderer, then raises
    // StreamStopped.
    notify(notify::kStreamStopped, notify::kFailResult, 0);
    EXPECT_THAT(events_->take(), ElementsAre(ev(event::StreamStopped)));
    EXPECT_EQ(state(), 0);
    EXPECT_TRUE(source_->called("Stop"));
    EXPECT_FALSE(FakeVideoRenderer::last() && c().videoRenderer());
}

TEST_F(NotificationTest, SerialCallbackOutlivesTheControllerAndGoesQuiet) {
    // The filter keeps the callback it was given (it refuses none); once the
    // controller is gone, serial data the filter still delivers reaches nobody.
    com::ComPtr<FakeNetSource> source(source_);
    source_->sendSerial(1, 232, {0x01});  // on its way when the controller goes
    controller_.reset();
    source->sendSerial(1, 232, {0x02});
    // The first runs and finds the link cut (reaching the controller would be
    // a use after free, which the sanitizer build reports); the second is
    // never posted.
    EXPECT_EQ(poster_->runPending(), 1);
    EXPECT_EQ(source->count("SetSerialCallback(null)"), 0);
    EXPECT_THAT(events_->take(), IsEmpty());
    EXPECT_EQ(source->SetSerialCallback(nullptr), com::E_INVALIDARG);
}

TEST_F(NotificationTest, SerialDataArrivesOnTheHostThreadAsACopy) {
    // The fake calls the callback on another thread and overwrites the lent bytes with 0xEE after
    // the call; seeing 1, 2, 3 here shows the controller copied them.
    source_->sendSerial(2, 485, {0x01, 0x02, 0x03});
    EXPECT_THAT(events_->take(), IsEmpty());  // nothing from the streaming thread itself
    std::vector<uint8_t> seen;
    auto handlers = com::makeObject<com::EventHandlers>();
    handlers->on(event::SerialDataReceived, [&](std::span<const com::Variant> a) {
        // Arguments in order: channel, port kind, length, pointer to the bytes.
        const com::Pointer p = a[3].toPointer();
        const auto* bytes = static_cast<const uint8_t*>(p.data);
        seen.assign(bytes, bytes + a[2].toInt32());
        EXPECT_EQ(a[0].toInt32(), 2);
        EXPECT_EQ(a[1].toInt32(), 485);
    });
    c().events().advise(handlers.get());
    // The posted event runs only now, on this thread.
    run();
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    // Unadvised so the handler, which refers to locals, is not called after the test.
    c().events().unadvise(handlers.get());
}

TEST(CaptionTextTest, ItemsInTheirOrder) {
    struct Row {
        CaptionInputs in;
        std::string text;
    };
    // Exact texts, spacing included; two rows expect no text at all.
    const Row rows[] = {
        {{0x21, 0, 25, "gate", 0, 0}, "/25/gate"},
        {{0x40, 3, 0, "", 0, 0}, "# 3  "},
        {{0x40, 0, 0, "", 0, 0}, ""},
        {{0x69, 12, 7, "yard", 352, 288}, "#12  /7/yard/352x288"},
        {{0x10, 1, 7, "yard", 352, 288}, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(captionText(row.in), row.text);
    // A 400-character name is cut so the text is exactly kMaxCaptionText long.
    EXPECT_EQ(captionText({0x01, 0, 0, std::string(400, 'n'), 0, 0}).size(), kMaxCaptionText);
}

TEST(CaptionTextTest, BarHeightRule) {
    // Width to bar height as the rule gives it, e.g. 352 wide gives 17; zero width gives no bar.
    const std::pair<int, int> rows[] = {{0, 0}, {34, 3}, {352, 17}, {704, 23}, {1920, 30}};
    for (auto [width, height] : rows)
        EXPECT_EQ(captionBarHeight(width), height) << width;
}

TEST_F(ViewerControllerTest, CaptionBarOnlyWhileAStateIsSet) {
    // Caption data set while stopped: no bar until a start.
    c().putProperty(prop::CaptionData, int16_t{0x31});
    EXPECT_FALSE(c().caption().shown);
    passProbe();
    ASSERT_TRUE(c().Preview());
    notify(common::notify::kFpsChanged, 25, 0);  // the bar comes with the stream's news
    EXPECT_TRUE(surface_.last.shown);
    // The text comes from the FPS just notified and the fake's camera name.
    EXPECT_EQ(surface_.last.text, "/25/fake cam");
    EXPECT_TRUE(surface_.last.cellsShown);
    // Zero caption data hides the bar while running; a nonzero value shows it again.
    c().putProperty(prop::CaptionData, int16_t{0});
    EXPECT_FALSE(surface_.last.shown);
    c().putProperty(prop::CaptionData, int16_t{0x01});
    EXPECT_TRUE(surface_.last.shown);
    // Stop hides the bar whatever the caption data.
    c().Stop();
    EXPECT_FALSE(surface_.last.shown);
}

TEST_F(ViewerControllerTest, StatusCellsFollowMotionAndModel) {
    passProbe();
    c().putProperty(prop::CaptionData, int16_t{0x10});
    ASSERT_TRUE(c().Preview());
    // Channel 3 with motion value 224 belongs in cell index 2.
    notify(notify::kMotionStart, 224, 3);
    EXPECT_EQ(surface_.last.motion[2], 0);  // the bar shows channel 1 only before "R24C"
    notify(notify::kLoginSuccess, 0, 0);
    EXPECT_EQ(surface_.last.model, "R24C");
    // The motion value stored earlier is shown once the model is known.
    EXPECT_EQ(surface_.last.motion[2], 224);
    notify(notify::kDioStart, 0, 1);
    EXPECT_TRUE(surface_.last.digitalInput);
    // The fixed colours the cells use for these inputs.
    EXPECT_EQ(motionCellColour(224), 0xFF0000u);
    EXPECT_EQ(noSignalCellColour(true), 0xA5F078u);
}

// A 7 × 5 picture: rows padded to 4 bytes, different top and bottom.
std::vector<uint8_t> testPicture() {
    // Pixels are B, G, R at 21 bytes per row; each row has its own green value, so a vertically
    // flipped picture is caught.
    std::vector<uint8_t> bgr;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            bgr.push_back(static_cast<uint8_t>(x * 30));  // B
            bgr.push_back(static_cast<uint8_t>(y * 50));  // G
            bgr.push_back(static_cast<uint8_t>(200));     // R
        }
    }
    return bgr;
}

TEST_F(ViewerControllerTest, BufSnapShotReportsTheSizeAndRefusesASmallBuffer) {
    int32_t size = 0;
    // No renderer yet, so even the size query fails.
    EXPECT_FALSE(c().BufSnapShot(nullptr, &size));  // no renderer yet
    passProbe();
    ASSERT_TRUE(c().Preview());
    FakeVideoRenderer::last()->show(7, 5, testPicture());
    // Width 7 × 3 = 21 bytes per row, rounded up to 24; 5 rows plus the 40-byte header make 160.
    const int32_t needed = 40 + 24 * 5;
    // A null buffer asks only for the size.
    EXPECT_TRUE(c().BufSnapShot(nullptr, &size));
    EXPECT_EQ(size, needed);
    std::vector<uint8_t> buffer(needed, 0);
    size = needed - 1;
    // One byte short: refused, with the needed size written back.
    EXPECT_FALSE(c().BufSnapShot(buffer.data(), &size));
    EXPECT_EQ(size, needed);
    size = needed;
    EXPECT_TRUE(c().BufSnapShot(buffer.data(), &size));
    // Header size 40 at byte 0 and 24 bits per pixel at byte 14.
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(buffer[14], 24);
}

TEST_F(ViewerControllerTest, FileSnapShotWritesABmpImageMagickReads) {
    passProbe();
    ASSERT_TRUE(c().Preview());
    // Preview runs but no picture has been shown, so there is nothing to write.
    EXPECT_FALSE(c().FileSnapShot("never.bmp"));  // nothing shown yet
    FakeVideoRenderer::last()->show(7, 5, testPicture());
    const std::string dir = std::getenv("VANTREL_TEST_SCRATCH");
    const std::string file = dir + "/still.bmp";
    ASSERT_TRUE(c().FileSnapShot(file));

    // ImageMagick's own reading, top row first, as R G B.
    const std::string raw = dir + "/still.rgb";
    // convert writes raw 8-bit RGB with the top row first, so a flip or a channel swap in the BMP
    // shows up below.
    const std::string command = "convert '" + file + "' -depth 8 'rgb:" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), {});
    const auto bgr = testPicture();
    ASSERT_EQ(rgb.size(), bgr.size());
    // R comes from the picture's byte 2 and B from byte 0 of each pixel.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        EXPECT_EQ(rgb[i], bgr[i + 2]);
        EXPECT_EQ(rgb[i + 1], bgr[i + 1]);
        EXPECT_EQ(rgb[i + 2], bgr[i]);
    }
}

TEST_F(ViewerControllerTest, CameraControlChecksSizesAndDigits) {
    struct Row {
        std::function<bool()> call;
        bool result;
        std::string sent;  // empty: nothing sent
    };
    ViewerController& v = c();
    // Hex strings need two digits per byte matching the length exactly: "0A1" for 2 bytes and "0G"
    // are refused, as are length 0 and 256; 255 bytes pass. Digits go out in upper case. Numeric
    // forms send the value's low bytes first, so 0x11223344 with length 2 sends 44 33; length 5 is
    // refused. Forms without a channel send channel 1.
    const Row rows[] = {
        {[&] { return v.PutCamCtlStringEx(2, 9, "0A1b", 2); }, true, "CameraControl(2,9,0A1B)"},
        {[&] { return v.PutCamCtlString(9, "ff00ee", 3); }, true, "CameraControl(1,9,FF00EE)"},
        {[&] { return v.PutCamCtlStringEx(1, 9, "0A1", 2); }, false, ""},
        {[&] { return v.PutCamCtlStringEx(1, 9, "0G", 1); }, false, ""},
        {[&] { return v.PutCamCtlStringEx(1, 9, "", 0); }, false, ""},
        {[&] { return v.PutCamCtlStringEx(1, 9, std::string(512, '0'), 256); }, false, ""},
        {[&] { return v.PutCamCtlStringEx(1, 9, std::string(510, '1'), 255); }, true,
         "CameraControl(1,9," + std::string(510, '1') + ")"},
        {[&] { return v.PutCamCtlEx(3, 4, 0x11223344, 2); }, true, "CameraControl(3,4,4433)"},
        {[&] { return v.PutCamCtl(4, 0x11223344, 4); }, true, "CameraControl(1,4,44332211)"},
        {[&] { return v.PutCamCtlEx(3, 4, 1, 5); }, false, ""},
    };
    for (const Row& row : rows) {
        source_->clearCalls();
        // A refused call must send nothing at all.
        EXPECT_EQ(row.call(), row.result) << row.sent;
        const auto calls = source_->calls();
        if (row.sent.empty()) {
            EXPECT_THAT(calls, IsEmpty());
        } else {
            EXPECT_THAT(calls, ElementsAre(row.sent));
        }
    }
}

TEST_F(ViewerControllerTest, ScreenModeIsCheckedBeforeAnythingIsSent) {
    struct Row {
        int32_t mode, pip;
        std::string sent;  // empty: FALSE and nothing sent
    };
    // Below mode 6 only the low byte of `mode` counts. Mode 6 takes channel bytes from bytes 1 and
    // 2 of `mode` and the low two bytes of `pip`: 0x020106 with 0x0203 sends 6,1,2,3,2. Modes 0
    // and 7, a zero channel byte, and the bytes 5 and 4 in the last two rows are refused.
    const Row rows[] = {
        {1, 0, "SendScreenMode(1,0,0,0,0)"},
        {0x0605, 0, "SendScreenMode(5,0,0,0,0)"},  // upper bytes ignored below mode 6
        {0, 0, ""},
        {7, 0, ""},
        {0x020106, 0x0203, "SendScreenMode(6,1,2,3,2)"},
        {0x020006, 0x0203, ""},  // a zero channel byte
        {0x020106, 0x0205, ""},
        {0x020106, 0x0403, ""},
    };
    for (const Row& row : rows) {
        source_->clearCalls();
        // True only when something was sent.
        EXPECT_EQ(c().SetScreenMode(row.mode, row.pip), !row.sent.empty()) << row.mode;
        if (row.sent.empty()) {
            EXPECT_THAT(source_->calls(), IsEmpty());
        } else {
            EXPECT_THAT(source_->calls(), ElementsAre(row.sent));
        }
    }
}

TEST_F(ViewerControllerTest, FixedAnswersAndRefusals) {
    EXPECT_FALSE(c().PutOSD(1, 10, 10, 0xFFFFFF, 4, "TEXT"));  // though the fake accepts
    EXPECT_TRUE(source_->called("Reserved"));
    EXPECT_TRUE(c().SetScreenUserMode(1, 2, 3, 4, 1, 0));

    // The fake refuses the account, and the controller keeps the earlier ID.
    source_->refuseAccount = true;
    EXPECT_FALSE(c().PutAccount("other", "secret"));
    EXPECT_EQ(c().properties().ID, "admin");

    // The fake refuses 5000 as above its 4000 limit, so reading back gives the filter's unchanged
    // value.
    c().putProperty(prop::MPEG4BitRate, int16_t{5000});
    EXPECT_EQ(c().properties().MPEG4BitRate, 1000);  // the filter's value read back
    EXPECT_TRUE(c().PutServerFPS(15));
    // The fake accepts 1 to 30 only.
    EXPECT_FALSE(c().PutServerFPS(31));
    EXPECT_FALSE(c().ToggleFullScreen());  // no renderer
}

TEST_F(ViewerControllerTest, StopHidesTheVideoAndFullScreenKeysToggle) {
    passProbe();
    ASSERT_TRUE(c().Preview());
    FakeVideoRenderer* renderer = FakeVideoRenderer::last();
    // An extra reference keeps the renderer readable after Stop has taken down the graph.
    renderer->AddRef();
    EXPECT_EQ(renderer->position.width, 352);
    // 'f' switches to full screen and Esc (0x1B) leaves it.
    c().keyReleased('f');
    EXPECT_TRUE(renderer->fullScreen);
    c().keyReleased(0x1B);
    EXPECT_FALSE(renderer->fullScreen);
    c().keyReleased(0x1B);  // Esc outside full screen does nothing
    EXPECT_FALSE(renderer->fullScreen);
    // Stop hides the video, moves it to a fixed position and clears the camera name.
    EXPECT_TRUE(c().Stop());
    EXPECT_FALSE(renderer->visible);
    EXPECT_EQ(renderer->position.x, -100);
    EXPECT_EQ(renderer->position.y, -10);
    EXPECT_EQ(c().properties().CameraName, "");
    // Drops the reference taken above.
    renderer->Release();
}

// Counts calls so the guard's sharing between instances can be checked.
class CountingInhibitor final : public DesktopInhibitor {
  public:
    void inhibit() override { ++inhibits; }
    void release() override { ++releases; }
    int inhibits = 0, releases = 0;
};

TEST(ScreenSaverGuardTest, FirstInhibitsAndLastReleases) {
    auto inhibitor = std::make_shared<CountingInhibitor>();
    // One inhibitor serves every guard; set for this test and cleared at its end so later tests
    // see none.
    ScreenSaverGuard::setInhibitor(inhibitor);
    {
        auto first = std::make_unique<ScreenSaverGuard>();
        {
            ScreenSaverGuard second;
            // The second guard does not inhibit again.
            EXPECT_EQ(inhibitor->inhibits, 1);
        }
        // Released only once the last guard is gone.
        EXPECT_EQ(inhibitor->releases, 0);
    }
    EXPECT_EQ(inhibitor->releases, 1);
    ScreenSaverGuard::setInhibitor(nullptr);
}

}  // namespace
}  // namespace vtl::viewer::testing
