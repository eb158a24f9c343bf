// The receiver controller with the suite's own filters but no camera: the
// member table, each on-set action seen at the filters, the state word,
// the notification-to-event table, persistence and the control's lock.

#include <gmock/gmock.h>

#include <future>
#include <set>

#include "common/notification_codes.h"
#include "controls/common/out_argument.h"
#include "controls/receiver/receiver_proxy.h"
#include "controls/receiver/tests/receiver_test_support.h"

namespace vtl::receiver::testing {
namespace {
namespace notify = common::notify;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gets the filter's pin at index and asks it for interface I; a failed GetPin gives an empty
// pointer.
template <class I>
com::ComPtr<I> pinInterface(graph::Filter* filter, int index) {
    com::ComPtr<graph::Pin> pin;
    if (com::failed(filter->GetPin(index, pin.put()))) return {};
    return pin.as<I>();
}

class ReceiverControllerTest : public ReceiverFixture {
  protected:
    // Pin 0 of the source carries the preview settings and pin 1 the capture settings.
    com::ComPtr<mjpeg::IPreviewSettings> previewPin() {
        return pinInterface<mjpeg::IPreviewSettings>(c().sourceFilter(), 0);
    }
    com::ComPtr<mjpeg::ICaptureSettings> capturePin() {
        return pinInterface<mjpeg::ICaptureSettings>(c().sourceFilter(), 1);
    }
    // GetPictureSize fills height before width, so the pair is turned around to (width, height) to
    // match the test tables.
    std::pair<int32_t, int32_t> pictureSize() {
        int32_t height = 0, width = 0;
        previewPin()->GetPictureSize(&height, &width);
        return {width, height};
    }
};

TEST_F(ReceiverControllerTest, MemberTableHasEveryMemberAndPersistsThePartsList) {
    const auto members = c().dispatchMap().members();
    int properties = 0, methods = 0, events = 0;
    for (const auto& m : members) {
        if (m.kind == com::MemberKind::Property) ++properties;
        if (m.kind == com::MemberKind::Method) ++methods;
        // Events with a dispid of zero or less are left out of the count.
        if (m.kind == com::MemberKind::Event && m.dispid > 0) ++events;
    }
    EXPECT_EQ(properties, 31);
    EXPECT_EQ(methods, 43);
    EXPECT_EQ(events, 28);

    std::set<std::string> saved;
    // Only the names of the saved values are compared, not the values.
    for (const auto& value : c().saveProperties())
        saved.insert(value.name);
    const std::set<std::string> expected = {"BkColor",
                                            "CameraName",
                                            "CaptionData",
                                            "CaptureFPS",
                                            "EnableCaptureFPS",
                                            "EnableDIOEvent",
                                            "EnableNoImage",
                                            "EnableMotionEvent",
                                            "Channel",
                                            "FPS",
                                            "FPSEvent",
                                            "FileName",
                                            "GraphState",
                                            "ID",
                                            "IPAddress",
                                            "ListenAudioVolume",
                                            "LocationName",
                                            "OutputType",
                                            "Port",
                                            "Quality",
                                            "Resolution",
                                            "SamplingAudioVolume",
                                            "SaveIDX",
                                            "SocketType",
                                            "EnableAudioListen"};
    EXPECT_EQ(saved, expected);  // never "Password"
}

TEST_F(ReceiverControllerTest, InitialValuesComeFromTheFilters) {
    // properties() gives every property value at once.
    const auto p = c().properties();
    EXPECT_EQ(p.Channel, 1);
    EXPECT_EQ(p.Port, 1852);
    EXPECT_EQ(p.ID, "guest");
    EXPECT_EQ(p.Resolution, 1);
    EXPECT_TRUE(p.SaveIDX);
    int32_t type = 0;
    previewPin()->GetOutputType(&type);
    // OutputType has no fixed initial value to check; it must equal whatever the preview pin
    // reports.
    EXPECT_EQ(p.OutputType, type);
    EXPECT_EQ(state(), 0);
}

TEST_F(ReceiverControllerTest, ResolutionSetsThePictureSizeAndThreeSetsNothing) {
    struct Case {
        int32_t resolution;
        std::pair<int32_t, int32_t> size;
    };
    // Resolution 1 comes last, so the check of 3 starts from a known 320 by 240; 3 leaves that
    // size because it sets nothing at the filter.
    for (const Case& k : {Case{0, {160, 120}}, Case{2, {640, 240}}, Case{1, {320, 240}}}) {
        c().putProperty(prop::Resolution, k.resolution);
        EXPECT_EQ(pictureSize(), k.size) << k.resolution;
    }
    c().putProperty(prop::Resolution, int32_t{3});
    EXPECT_EQ(pictureSize(), (std::pair<int32_t, int32_t>{320, 240}));
}

TEST_F(ReceiverControllerTest, FpsEventIsClampedToTheCamerasRange) {
    // Values above 50 are stored as 50 and negative ones as 0; 25 is kept as given.
    for (auto [given, stored] : {std::pair{70, 50}, {-1, 0}, {25, 25}}) {
        c().putProperty(prop::FPSEvent, int32_t{given});
        EXPECT_EQ(c().property(prop::FPSEvent).toInt32(), stored) << given;
    }
}

TEST_F(ReceiverControllerTest, IndexPathReplacesTheLastComponentsExtension) {
    // Only the last component's extension is swapped: "/rec/day.1/cam.avi" gives
    // "/rec/day.1/cam.idx", and the dot in "day.1" is left alone.
    c().putProperty(prop::FileName, std::string("/rec/day.1/cam.avi"));
    c().putProperty(prop::SaveIDX, true);
    char path[512] = {};
    int32_t on = 0;
    capturePin()->GetIndexPath(path, sizeof path);
    capturePin()->GetIndexEnabled(&on);
    EXPECT_STREQ(path, "/rec/day.1/cam.idx");
    EXPECT_EQ(on, 1);

    // A last component without "." turns index writing off, property and
    // filter alike, whatever dots the folders have.
    c().putProperty(prop::FileName, std::string("/rec/day.1/cam"));
    c().putProperty(prop::SaveIDX, true);
    // SaveIDX reads false even right after it was set true.
    EXPECT_FALSE(c().property(prop::SaveIDX).toBool());
    capturePin()->GetIndexEnabled(&on);
    EXPECT_EQ(on, 0);
}

TEST_F(ReceiverControllerTest, LoginAndAddressReachBothFilters) {
    c().putProperty(prop::ID, std::string("admin"));
    c().putProperty(prop::Password, std::string("secret"));
    // Port goes to the video source and AudioPort to the audio filter; both filters see the host
    // the fixture set.
    c().putProperty(prop::Port, int32_t{4100});
    c().putProperty(prop::AudioPort, int32_t{4101});

    auto connection = com::ComPtr<graph::Filter>(c().sourceFilter()).as<mjpeg::ICameraConnection>();
    auto audio = com::ComPtr<graph::Filter>(c().audioFilter()).as<audio::IAudioReceiveSettings>();
    char user[64] = {}, password[128] = {}, host[256] = {};
    ASSERT_EQ(connection->GetLogin(user, sizeof user, password, sizeof password), com::S_OK);
    EXPECT_STREQ(user, "admin");
    EXPECT_STRNE(password, "secret");  // kept only in its ciphered form
    ASSERT_EQ(audio->GetLogin(user, sizeof user, password, sizeof password), com::S_OK);
    EXPECT_STREQ(user, "admin");

    int32_t port = 0, channel = 0;
    ASSERT_EQ(connection->GetAddress(host, sizeof host, &port, &channel), com::S_OK);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, 4100);
    ASSERT_EQ(audio->GetAddress(host, sizeof host, &port), com::S_OK);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, 4101);
}

TEST_F(ReceiverControllerTest, TextOutArgumentsComeBackWhole) {
    c().PutAddress("127.0.0.1", 4100, 2);
    std::string host;
    int32_t port = 0, channel = 0;
    // outArgument binds each local so that GetAddress writes its result back into it.
    ASSERT_TRUE(c().GetAddress(control::outArgument(host), control::outArgument(port),
                               control::outArgument(channel)));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 4100);
    EXPECT_EQ(channel, 2);
    // An out-argument too small for its value is left alone.
    int16_t small = 7;
    // An empty {} skips that argument. Port is a 32-bit value, so a 16-bit holder is too small and
    // keeps its 7.
    EXPECT_TRUE(c().GetAddress({}, control::outArgument(small), {}));
    EXPECT_EQ(small, 7);
}

TEST_F(ReceiverControllerTest, StateWordsOfTheStartMethodsWithoutAWindow) {
    ASSERT_TRUE(c().Preview());
    EXPECT_EQ(state(), 1);  // no window: built but not run
    EXPECT_NE(c().videoRenderer(), nullptr);
    ASSERT_TRUE(c().CloseGraph());
    EXPECT_EQ(state(), 0);
    // CloseGraph removes every filter from the graph.
    EXPECT_EQ(c().graph()->FilterCount(), 0);

    c().putProperty(prop::EnableAudio, true);
    ASSERT_TRUE(c().Preview());
    // With audio, the state word gains 0x100 and an audio renderer appears.
    EXPECT_EQ(state(), 0x101);
    EXPECT_NE(c().audioRenderer(), nullptr);

    // Capture with no name refuses before anything is closed.
    EXPECT_FALSE(c().Capture(""));
    EXPECT_EQ(state(), 0x101);
    // StopGraph stops the graph but keeps its state word; only CloseGraph returns it to 0.
    ASSERT_TRUE(c().StopGraph());
    EXPECT_EQ(state(), 0x101);
    ASSERT_TRUE(c().CloseGraph());
    EXPECT_EQ(state(), 0);
}

TEST_F(ReceiverControllerTest, OutputTypeOtherThanOneOrTwoLeavesTheRendererUnconnected) {
    // Output type 0 is neither of the two types that connect the renderer.
    c().PutOutputType(0);
    ASSERT_TRUE(c().Preview());
    com::ComPtr<graph::Pin> in;
    ASSERT_EQ(c().videoRenderer()->GetPin(0, in.put()), com::S_OK);
    // The renderer is still built; only its input pin stays unconnected.
    EXPECT_FALSE(control::isConnected(in.get()));
}

TEST_F(ReceiverControllerTest, WrittenOrLoadedGraphStateIsNeverApplied) {
    c().putProperty(prop::GraphState, int32_t{3});
    EXPECT_EQ(state(), 0);
    ReceiverController other;
    const com::NamedValue loaded[] = {{"GraphState", static_cast<int32_t>(0x80000001u)}};
    // A loaded GraphState is ignored just as a written one is.
    other.loadProperties(loaded);
    EXPECT_EQ(other.property(prop::GraphState).toInt32(), 0);
}

TEST_F(ReceiverControllerTest, LoadRunsEachOnSetActionAndAppliesAStoredPassword) {
    // Each value set here has an action on set, so loading must run those actions again at the new
    // controller's filters.
    c().putProperty(prop::Resolution, int32_t{2});
    c().putProperty(prop::Channel, int32_t{3});
    c().putProperty(prop::CaptionData, int16_t{0x2D});
    c().putProperty(prop::EnableAudio, true);
    auto saved = c().saveProperties();

    ReceiverController loaded;
    // Password is never saved, so it and ID are appended to the list by hand.
    saved.push_back({"Password", std::string("secret")});
    saved.push_back({"ID", std::string("admin")});
    loaded.loadProperties(saved);
    const auto p = loaded.properties();
    EXPECT_EQ(p.Resolution, 2);
    EXPECT_EQ(p.CaptionData, 0x2D);
    EXPECT_TRUE(p.EnableAudio);
    EXPECT_EQ(p.Password, "secret");
    int32_t height = 0, width = 0;
    pinInterface<mjpeg::IPreviewSettings>(loaded.sourceFilter(), 0)
        ->GetPictureSize(&height, &width);
    // Width 640 at the filter shows that loading Resolution 2 ran its action.
    EXPECT_EQ(width, 640);
    auto connection =
        com::ComPtr<graph::Filter>(loaded.sourceFilter()).as<mjpeg::ICameraConnection>();
    char user[64] = {}, password[128] = {};
    connection->GetLogin(user, sizeof user, password, sizeof password);
    EXPECT_STREQ(user, "admin");
}

// The notification table: what each code raises, in order.
TEST_F(ReceiverControllerTest, NotificationsBecomeEvents) {
    struct Case {
        int32_t code;
        intptr_t p1, p2;
        std::vector<FiredEvent> expected;
    };
    // Each case sends one code with its two parameters and lists, in order, the events it must
    // fire; an empty list means the code fires nothing.
    const Case cases[] = {
        {32770, 0, 0, {ev(event::LoginFail)}},
        {32771, 0, 0, {ev(event::MotionStart)}},
        {32772, 0, 0, {ev(event::MotionEnd)}},
        {32773, 0, 0, {ev(event::DIOStart)}},
        {32774, 0, 0, {ev(event::DIOEnd)}},
        {32775, 0, 0, {ev(event::SocketError)}},
        {32776, 0, 0, {ev(event::ServerError)}},
        {32777, 0, 0, {ev(event::InvalidMessage)}},
        {32779, 0, 0, {}},
        {32780, 12, 0, {ev(event::FPSChanged, {int32_t{12}})}},
        {32781, 0, 0, {ev(event::LocationName, {std::string("none")})}},
        {32782, 0, 0, {ev(event::CameraName, {std::string("none")})}},
        {32783, 77, 0, {ev(event::QualityChanged, {int32_t{77}})}},
        {32784, 0, 0, {ev(event::AudioMaxConnectFail)}},
        {32785, 0, 0, {ev(event::AudioLoginFail)}},
        {32786, -3, 0, {ev(event::GetAudioVolume, {int32_t{-3}})}},
        {32787, 0, 0, {ev(event::AudioSocketError)}},
        {32788, 0, 0, {ev(event::AudioServerError)}},
        {32789, 0x25, 0, {ev(event::ZoomChanged, {25.0f})}},
        {32790, 4, 0, {ev(event::SharpnessChanged, {int16_t{4}})}},
        {32791, 5, 0, {ev(event::BrightnessChanged, {int16_t{5}})}},
        {32792, 6, 0, {ev(event::ControlIndexArrived, {int16_t{6}})}},
        {32793, 7, 2, {ev(event::ControlInfoArrived, {int16_t{7}, int16_t{2}})}},
        {32794, 8, 3, {ev(event::ControlValueArrived, {int16_t{8}, int16_t{3}})}},
        {32795, 0, 0, {ev(event::ProtocolV2)}},
        {3, notify::kDiskFullResult, 0, {ev(event::DiskFull)}},
        {40000, 0, 0, {}},
    };
    // A graph must exist because notify adds its filter to it.
    ASSERT_TRUE(c().Preview());
    for (const Case& k : cases) {
        // take() empties the log, so each case sees only its own events.
        notify(k.code, k.p1, k.p2);
        EXPECT_EQ(events_->take(), k.expected) << "code " << k.code;
    }
    // Some notifications also store their value: FPSChanged 12 into FPSEvent, QualityChanged 77
    // into Quality, and GetAudioVolume -3 into SamplingAudioVolume.
    EXPECT_EQ(c().property(prop::FPSEvent).toInt32(), 12);
    EXPECT_EQ(c().property(prop::Quality).toInt32(), 77);
    EXPECT_EQ(c().property(prop::SamplingAudioVolume).toInt32(), -3);
    // None of the table's codes closes the graph, code 3 with kDiskFullResult included.
    EXPECT_EQ(state(), 1);
}

TEST_F(ReceiverControllerTest, StreamErrorsAndWriteFailuresCloseTheGraphThenStop) {
    // Each round closes the graph, so Preview runs again every time. Code 3 with a result other
    // than kDiskFullResult is the write failure here, unlike the DiskFull case in the table.
    for (auto [code, p1] : {std::pair<int32_t, intptr_t>{6, notify::kFailResult},
                            {3, static_cast<int32_t>(0x80070005)}}) {
        ASSERT_TRUE(c().Preview());
        notify(code, p1);
        // StreamStoped is the only event, and by the time it is seen the state word is 0.
        EXPECT_THAT(events_->take(), ElementsAre(ev(event::StreamStoped))) << code;
        EXPECT_EQ(state(), 0);
    }
}

TEST_F(ReceiverControllerTest, SizeNotificationSetsResolutionAndRestartsOnlyAPreview) {
    ASSERT_TRUE(c().Preview());
    // Width sits in the low 16 bits and height in the high ones: 640 | (480 << 16) is 31457920.
    notify(10, 640 | (480 << 16));
    EXPECT_THAT(events_->take(),
                ElementsAre(ev(event::VideoSizeChanged, {int16_t{640}, int16_t{480}})));
    // A 640 by 480 picture maps to resolution 2, and the preview is rebuilt with its state word
    // still 1.
    EXPECT_EQ(c().property(prop::Resolution).toInt32(), 2);
    EXPECT_EQ(state(), 1);
    notify(10, 640 | (480 << 16));  // the same size again: nothing
    EXPECT_THAT(events_->take(), IsEmpty());

    // Capture needs VANTREL_TEST_SCRATCH to be set.
    ASSERT_TRUE(c().Capture(std::string(getenv("VANTREL_TEST_SCRATCH")) + "/size.avi"));
    notify(10, 160 | (120 << 16));
    // 160 by 120 maps to resolution 0, while the low byte still shows a capture.
    EXPECT_EQ(c().property(prop::Resolution).toInt32(), 0);
    EXPECT_EQ(state() & 0xFF, 2);  // a recording is not restarted
}

TEST_F(ReceiverControllerTest, CaptionLineFollowsTheBitsAndFlags) {
    // withWindow draws through surface_, whose last entry holds the most recent caption.
    ASSERT_TRUE(withWindow());
    c().putProperty(prop::ViewNum, int16_t{3});
    c().putProperty(prop::CaptionData, int16_t{0x7D});
    ASSERT_TRUE(c().Preview());
    // Sets FPS to 9, then sends motion start and input start.
    notify(32780, 9);
    notify(32771);
    notify(32773);
    // Names stay empty until the camera reports them.
    EXPECT_EQ(surface_.last.text, "# 3  /9///CIF/MD");
    EXPECT_FALSE(surface_.last.cellsShown);
    // Resolution 3 sets no picture size, yet the caption shows VGA; the motion end that follows
    // drops the M.
    c().putProperty(prop::Resolution, int32_t{3});
    notify(32772);
    EXPECT_EQ(surface_.last.text, "# 3  /9///VGA/D");
    c().putProperty(prop::CaptionData, int16_t{0});
    // Caption data of 0 hides the caption.
    EXPECT_FALSE(surface_.last.shown);
}

TEST_F(ReceiverControllerTest, EventsFireOnlyAfterTheLockIsReleased) {
    // A sink that asks the control from another thread while the event is
    // delivered: it would wait forever if the control still held its lock.
    class Asker final : public com::ComObject<com::EventSink> {
      public:
        explicit Asker(ReceiverController& c) : c_(c) {}
        // fire runs while the event is delivered, and the property read runs on a second thread.
        // The five-second wait turns a still-held lock into a failed check rather than a hung
        // test.
        void fire(int32_t, std::span<const com::Variant>) override {
            auto answer = std::async(std::launch::async,
                                     [this] { return c_.property(prop::GraphState).toInt32(); });
            answered = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            if (answered) state = answer.get();
        }
        bool answered = false;
        int32_t state = -1;

      private:
        ReceiverController& c_;
    };
    auto asker = com::makeObject<Asker>(c());
    c().events().advise(asker.get());
    ASSERT_TRUE(c().Preview());
    notify(6, notify::kFailResult);
    EXPECT_TRUE(asker->answered);
    EXPECT_EQ(asker->state, 0);  // the event reports a graph already closed
    c().events().unadvise(asker.get());
}

TEST(ReceiverConstructionTest, MissingSourceLeavesTheControlFailedNotTheProcess) {
    // Removing the source's class makes construction fail. The controller is still built, reports
    // failed(), and every start method refuses with the state word at 0.
    com::Registry::instance().removeClass(mjpeg::kMjpegSourceClsid);
    ReceiverController c;
    EXPECT_TRUE(c.failed());
    EXPECT_FALSE(c.Preview());
    EXPECT_FALSE(c.Capture("/tmp/never.avi"));
    EXPECT_FALSE(c.PreviewCapture("/tmp/never.avi"));
    EXPECT_EQ(c.property(prop::GraphState).toInt32(), 0);
}

}  // namespace
}  // namespace vtl::receiver::testing
