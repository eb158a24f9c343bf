/*
 * Tests PanePool, which owns one COM control per slot, viewer or receiver as kindOfIndex gives,
 * maps each screen position to the slot showing it, and starts, moves and stops those controls as
 * channels are put on screen or dropped. Fake controls log every property put and method call as
 * text, FakeHost records what is shown, where, and which warnings and boxes appear, and FakeTimers
 * records armed intervals. The pool is built and started before channels are placed; control
 * events and timer firings then drive warnings, reconnection, captions, mute and camera clock
 * sync.
 */
#include "manager/core/pane_pool.h"

#include <gtest/gtest.h>

#include "manager/core/tests/fake_controls.h"
#include "manager/core/window_texts.h"

namespace vtl::manager {
namespace {

using testing::callText;
using testing::FakeControl;
using testing::FakeHost;
using testing::FakeTimers;
using testing::putText;
namespace vp = viewer_ids::prop;
namespace vm = viewer_ids::method;
namespace ve = viewer_ids::event;
namespace rp = receiver_ids::prop;
namespace rm = receiver_ids::method;
namespace re = receiver_ids::event;

// The account, protocol, output form, frame rate and microphone port reappear in the receiver's
// expected calls as PutLogin, PutSocketType 1, PutOutputType 2, PutFPS 15 and AudioPort 1853.
std::unique_ptr<Node> makeNode(int model, std::string address, int port) {
    auto node = std::make_unique<Node>();
    node->record.cameraModel = model;
    node->record.address = address;
    node->record.port = port;
    node->record.channelCount = 4;
    node->record.user = "admin";
    node->record.password.set("secret");
    node->record.protocol = 1;
    node->record.outputForm = 2;
    node->record.frameRate = 15;
    node->record.micPort = 1853;
    node->record.speakerEnabled = 1;
    return node;
}

class PanePoolTest : public ::testing::Test {
  protected:
    PanePoolTest() {
        nodes.append(makeNode(4, "127.0.0.1", 9000));  // MPEG-4 streamer
        nodes.append(makeNode(0, "127.0.0.2", 80));    // motion-JPEG camera
        // Mode 2 is the four-pane split, so positions 0 to 3 are on screen.
        screen.divideNum = 2;
    }

    // Builds the pool; `withReceivers` false leaves the receiver class out.
    void build(bool withReceivers = true) {
        // Without receivers, every Mjpeg index stays an empty pointer in controls and nullptr in
        // fakes.
        std::array<com::ComPtr<com::Dispatch>, kPoolSize> controls;
        for (int i = 0; i < kPoolSize; ++i) {
            const PaneKind kind = kindOfIndex(i);
            if (kind == PaneKind::Mjpeg && !withReceivers) continue;
            auto fake = com::makeObject<FakeControl>(kind);
            fakes[static_cast<size_t>(i)] = fake.get();
            controls[static_cast<size_t>(i)] = fake;
        }
        pool = std::make_unique<PanePool>(std::move(controls), nodes, screen, settings, texts, host,
                                          timers);
    }
    void startPool(bool withReceivers = true) {
        build(withReceivers);
        pool->start();
        // Start-up calls are dropped so each test sees only the calls its own actions cause.
        for (FakeControl* f : fakes)
            if (f) f->calls.clear();
    }
    FakeControl& fake(int index) { return *fakes[static_cast<size_t>(index)]; }
    NodeRecord& record(int n) { return nodes.at(n).record; }

    NodeList nodes;
    NodeFileSettings screen;
    Settings settings;
    TextLookup texts;
    FakeHost host;
    FakeTimers timers;
    std::array<FakeControl*, kPoolSize> fakes{};
    std::unique_ptr<PanePool> pool;
};

TEST_F(PanePoolTest, StartGivesEveryControlItsFirstSettingsAndArmsTheTimers) {
    build();
    pool->start();
    // ViewNum is the slot plus one, 4 for slot 3 and 18 for slot 17; slots 40 and 50 get none, and
    // the receiver slots 17 and 40 get SaveIDX.
    EXPECT_EQ(fake(3).calls, (std::vector<std::string>{putText(vp::ViewNum, int16_t(4)),
                                                       putText(vp::EnableAudio, false)}));
    EXPECT_EQ(fake(17).calls, (std::vector<std::string>{putText(rp::ViewNum, int16_t(18)),
                                                        putText(rp::SaveIDX, true)}));
    EXPECT_EQ(fake(40).calls, (std::vector<std::string>{putText(rp::SaveIDX, true),
                                                        putText(rp::EnableAudio, false)}));
    EXPECT_EQ(fake(50).calls, (std::vector<std::string>{putText(vp::EnableAudio, false)}));
    // Start arms timers 0, 3 and 4 with these intervals in milliseconds and posts timers 1 and 4.
    EXPECT_EQ(timers.running, (std::map<int, int>{{0, 1000}, {3, 40000}, {4, 21000}}));
    EXPECT_EQ(timers.posted, (std::vector<int>{1, 4}));
    // Mode 2: positions 0…3 shown, the rest and every MJPEG pane hidden.
    for (int slot = 0; slot < 32; ++slot)
        EXPECT_EQ(host.shown[slot], slot < 4) << slot;
    // Position 3 takes the fourth mode-2 rectangle; pane 0's indicator sits at 46 + 359 - 32 =
    // 373, 94 + 239 - 32 = 301.
    EXPECT_EQ(host.rects[3], (Rect{406, 334, 360, 240}));
    EXPECT_EQ(host.indicators[0], (Rect{373, 301, 32, 32}));
}

TEST_F(PanePoolTest, LayoutRefusesModesOutsideOneToSeven) {
    startPool();
    EXPECT_FALSE(pool->layout(0));
    EXPECT_FALSE(pool->layout(8));
    EXPECT_EQ(pool->mode(), 2);
    ASSERT_TRUE(pool->layout(7));
    EXPECT_EQ(host.rects[5], (Rect{226, 214, 179, 119}));
    EXPECT_TRUE(host.shown[15]);
    // Single mode without a selection shows position 0, idle.
    ASSERT_TRUE(pool->layout(1));
    // With no selection the single pane uses the width-0 MPEG-4 rectangle, 360 by 240 centred in
    // the video area.
    EXPECT_EQ(host.rects[0], (Rect{226, 214, 360, 240}));
    EXPECT_TRUE(host.shown[0]);
    EXPECT_FALSE(host.shown[1]);
    pool->setFullScreen(Size{1280, 1024});
    pool->layout(7);
    // After setFullScreen, mode 7 uses the 1280 by 1024 partition: cell 6, column 2 of row 1,
    // starts at (640, 256).
    EXPECT_EQ(host.rects[6], (Rect{640, 256, 319, 255}));
}

TEST_F(PanePoolTest, PuttingAStreamerOnScreenConfiguresAndStartsItsPane) {
    startPool();
    // Channel 2 is index 1 of viewSlot and displayed, set to position 0 and 1 after Preview
    // succeeds. Caption 121 is the mask with all four switches on in the default screen settings,
    // and the started pane becomes the selection, framed at position 0.
    ASSERT_EQ(pool->putOnScreen(0, 2, PutSource::DoubleClick), PutOutcome::Started);
    EXPECT_EQ(fake(0).calls,
              (std::vector<std::string>{
                  putText(vp::Channel, int32_t(2)),
                  callText(vm::PutAddress, {"127.0.0.1", int32_t(9000), ""}),
                  callText(vm::PutAccount, {"admin", "secret"}),
                  putText(vp::EnableInternalCodec, false), putText(vp::EnableAudio, true),
                  // Muted by default: the listening volume is silent.
                  putText(vp::ListenAudioVolume, int32_t(-10000)), callText(vm::Preview),
                  putText(vp::CaptionData, int16_t(64 | 1 | 8 | 32 | 16))}));
    EXPECT_EQ(record(0).viewSlot[1], 0);
    EXPECT_EQ(record(0).displayed[1], 1);
    EXPECT_EQ(channelImage(nodes.at(0), 2), TreeImage::Shown);
    EXPECT_EQ(pool->selected(), 0);
    EXPECT_EQ(host.frame, std::optional<Rect>(Rect{46, 94, 359, 239}));
    // The next double-click takes the next free position.
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::CameraButton), PutOutcome::Started);
    EXPECT_EQ(record(0).viewSlot[0], 1);
    // A channel already shown: the box, nothing started.
    EXPECT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::AlreadyShown);
    // Showing a channel twice reports AlreadyShown and posts this box text.
    EXPECT_EQ(host.boxes.back(), "Warning: Screens are full!");
}

TEST_F(PanePoolTest, PuttingACameraOnScreenMovesAReceiverOverTheTarget) {
    startPool();
    screen.mute = 0;
    // The camera starts on receiver slot 16, which takes position 2's rectangle while pane 2 is
    // hidden; mute 0 gives listening volume 0. The record stores slot 16, not the position.
    ASSERT_EQ(pool->putOnScreen(1, 3, PutSource::Drop, 2), PutOutcome::Started);
    EXPECT_EQ(fake(16).calls,
              (std::vector<std::string>{
                  putText(rp::ViewNum, int16_t(3)),
                  callText(rm::PutAddress, {"127.0.0.2", int32_t(80), int32_t(3)}),
                  putText(rp::AudioPort, int32_t(1853)),
                  callText(rm::PutLogin, {"admin", "secret"}), callText(rm::PutSocketType, {1}),
                  callText(rm::PutOutputType, {2}), callText(rm::PutFPS, {15}),
                  putText(rp::EnableAudio, true), callText(rm::PutListenAudioVolume, {0}),
                  callText(rm::Preview), putText(rp::CaptionData, int16_t(121))}));
    EXPECT_EQ(pool->slotAt(2), 16);
    EXPECT_EQ(host.rects[16], (Rect{46, 334, 359, 240}));
    EXPECT_TRUE(host.shown[16]);
    EXPECT_FALSE(host.shown[2]);
    EXPECT_EQ(record(1).viewSlot[2], 16);

    // Dropping again on a covered position does nothing, and a dropped channel
    // that is already shown only has its volume set again.
    EXPECT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 2), PutOutcome::Ignored);
    // Node 0 channel 1 is not shown, yet a drop on the covered position is ignored without
    // touching pane 2.
    EXPECT_EQ(pool->putOnScreen(0, 1, PutSource::Drop, 2), PutOutcome::Ignored);
    EXPECT_TRUE(fake(2).calls.empty());
    fake(16).calls.clear();
    EXPECT_EQ(pool->putOnScreen(1, 3, PutSource::Drop, 0), PutOutcome::AlreadyShown);
    EXPECT_EQ(fake(16).calls, (std::vector<std::string>{callText(rm::PutListenAudioVolume, {0})}));

    // Disconnect gives the position back to its own pane.
    pool->disconnect(16);
    // Disconnect closes the receiver's graph, returns position 2 to slot 2 with the same rectangle
    // and clears the channel's slot and displayed flag.
    EXPECT_EQ(fake(16).calls.back(), callText(rm::CloseGraph));
    EXPECT_EQ(pool->slotAt(2), 2);
    EXPECT_TRUE(host.shown[2]);
    EXPECT_FALSE(host.shown[16]);
    EXPECT_EQ(host.rects[2], (Rect{46, 334, 359, 240}));
    EXPECT_EQ(record(1).viewSlot[2], -1);
    EXPECT_EQ(record(1).displayed[2], 0);
    EXPECT_EQ(channelImage(nodes.at(1), 3), TreeImage::Idle);
}

TEST_F(PanePoolTest, FailedStartsLeaveNothingBehind) {
    startPool();
    fake(0).previewWorks = false;
    // A failed Preview leaves the record without a slot and the pane without a node.
    EXPECT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::StartFailed);
    EXPECT_EQ(record(0).viewSlot[0], -1);
    EXPECT_EQ(pool->pane(0).node, nullptr);
    EXPECT_EQ(fake(0).calls.back(), callText(vm::Preview));  // no caption after a failure

    // A receiver that fails gives its position back at once.
    fake(16).previewWorks = false;
    EXPECT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 1), PutOutcome::StartFailed);
    EXPECT_EQ(pool->slotAt(1), 1);
    EXPECT_TRUE(host.shown[1]);
    EXPECT_FALSE(host.shown[16]);
    fake(16).previewWorks = true;
    EXPECT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 1), PutOutcome::Started);
    EXPECT_EQ(pool->slotAt(1), 16);
}

TEST_F(PanePoolTest, AMissingReceiverClassFailsTheCameraLikeAFailedStart) {
    startPool(false);
    ::testing::internal::CaptureStderr();
    // With no receiver controls the camera start fails with a stderr message naming the receiver
    // class; position 0 and the record stay untouched.
    EXPECT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 0), PutOutcome::StartFailed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("OrvOCX"), std::string::npos) << err;
    EXPECT_EQ(pool->slotAt(0), 0);
    EXPECT_EQ(record(1).viewSlot[0], -1);
    // Streamers still work.
    EXPECT_EQ(pool->putOnScreen(0, 1, PutSource::Drop, 0), PutOutcome::Started);
}

TEST_F(PanePoolTest, ScreensFullWhenNoPositionIsFree) {
    startPool();
    // Each added single-channel streamer takes the next free position; with none left, node 0
    // channel 1, not yet shown, gets ScreensFull and the only box of the test.
    for (int p = 0; p < kPositions; ++p) {
        auto n = makeNode(4, "127.0.0.1", 9100 + p);
        n->record.channelCount = 1;
        nodes.append(std::move(n));
        ASSERT_EQ(pool->putOnScreen(nodes.count() - 1, 1, PutSource::DoubleClick),
                  PutOutcome::Started);
    }
    EXPECT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::ScreensFull);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Warning: Screens are full!"}));
}

TEST_F(PanePoolTest, APaneThatLostItsConnectionIsNotFree) {
    startPool();
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    // LoginFail with argument 2 drops the control to state 0, but the pane keeps its node and so
    // still counts as taken.
    pool->controlEvent(0, ve::LoginFail.dispid, std::vector<com::Variant>{int16_t(2)});
    EXPECT_EQ(fake(0).state, 0);
    // Neither a double-click nor a drop takes the lost pane.
    ASSERT_EQ(pool->putOnScreen(0, 2, PutSource::DoubleClick), PutOutcome::Started);
    EXPECT_EQ(record(0).viewSlot[1], 1);
    EXPECT_EQ(pool->putOnScreen(0, 3, PutSource::Drop, 0), PutOutcome::Ignored);
}

TEST_F(PanePoolTest, DeletingANodeDisconnectsItsShownChannels) {
    startPool();
    // The pool serves as the registry's ChannelControl, so removing node 1 disconnects receiver
    // slot 16 and gives position 3 back to slot 3.
    NodeRegistry registry(
        nodes, *pool, [](const NodeList&) { return 0; }, texts);
    ASSERT_EQ(pool->putOnScreen(1, 2, PutSource::Drop, 3), PutOutcome::Started);
    ASSERT_EQ(pool->slotAt(3), 16);
    ASSERT_TRUE(registry.remove(1).changed);
    EXPECT_EQ(pool->slotAt(3), 3);
    EXPECT_EQ(pool->pane(16).node, nullptr);
    EXPECT_EQ(fake(16).calls.back(), callText(rm::CloseGraph));
}

TEST_F(PanePoolTest, StoredScreenIsCheckedAtStart) {
    screen.screenArray = {0, 16, 16, 40, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
    // Streamer channel 1 on its own pane 0: fine. Channel 2 claims pane 1,
    // which an MJPEG pane covers: idle.
    record(0).viewSlot = {0, 1, 0, -1};
    record(0).displayed = {1, 1, 1, 0};
    // Camera channel 1 on slot 16 (in the array): fine; channel 2 on slot 18
    // (not in the array): idle.
    record(1).viewSlot = {16, 18, -1, -1};
    record(1).displayed = {1, 1, 0, 0};
    build();
    pool->start();
    // Channel 3 of node 0 repeats slot 0, already held by channel 1, and is cleared as well.
    EXPECT_EQ(record(0).viewSlot, (std::array<int32_t, 4>{0, -1, -1, -1}));
    EXPECT_EQ(record(1).viewSlot, (std::array<int32_t, 4>{16, -1, -1, -1}));
    // Slot 16 twice, 40 out of range, 17 serving nobody: reset to the position.
    for (int p = 0; p < kPositions; ++p)
        EXPECT_EQ(pool->slotAt(p), p == 1 ? 16 : p) << p;
    // Channels that pass the check are started at once, leaving their controls in state 1.
    EXPECT_EQ(fake(0).state, 1);
    EXPECT_EQ(fake(16).state, 1);
    EXPECT_EQ(record(1).displayed[1], 0);
}

TEST_F(PanePoolTest, SingleModeToggleAndSelection) {
    startPool();
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::Drop, 3), PutOutcome::Started);
    fake(3).width = 640;
    // togglePane enters mode 1 with that pane; width 640 sizes it to the whole 720 by 480 area and
    // hides the others, and toggling again restores mode 2.
    pool->togglePane(3);
    EXPECT_EQ(pool->mode(), 1);
    EXPECT_EQ(host.rects[3], (Rect{46, 94, 720, 480}));
    EXPECT_FALSE(host.shown[0]);
    pool->togglePane(3);
    EXPECT_EQ(pool->mode(), 2);
    EXPECT_TRUE(host.shown[0]);
    // An idle pane clears the selection; a guest's pane reports it.
    pool->select(1);
    EXPECT_EQ(host.frame, std::nullopt);
    EXPECT_EQ(host.panelSlot, -1);
    record(0).user = "guest";
    pool->select(3);
    EXPECT_EQ(host.panelSlot, 3);
    EXPECT_TRUE(host.panelGuest);
}

TEST_F(PanePoolTest, CaptionMaskAndSwitches) {
    startPool();
    struct Case {
        std::array<int32_t, 5> info;
        uint8_t mask;
    };
    // Each of the first four captionInfo entries adds a bit to a base of 64: 1, 8, 32 and 16, so
    // all four give 121.
    for (const Case& c :
         {Case{{0, 0, 0, 0, 0}, 64}, Case{{1, 0, 0, 0, 0}, 65}, Case{{0, 1, 0, 0, 0}, 72},
          Case{{0, 0, 1, 0, 0}, 96}, Case{{0, 0, 0, 1, 0}, 80}, Case{{1, 1, 1, 1, 0}, 121}}) {
        screen.captionInfo = c.info;
        EXPECT_EQ(pool->captionMask(), c.mask);
    }
    screen.captionInfo = {0, 0, 0, 0, 1};
    // With the fifth entry set, this toggle hides captions and sends 0 to every pane. A switch
    // changed while hidden only alters the mask; showing sends 65, and a switch toggled while
    // shown is sent at once, 65 + 32 = 97.
    pool->toggleCaptions();  // hide: every position gets 0
    EXPECT_FALSE(pool->captionsShown());
    EXPECT_EQ(fake(15).calls, (std::vector<std::string>{putText(vp::CaptionData, int16_t(0))}));
    fake(15).calls.clear();
    pool->toggleCaptionSwitch(CaptionSwitch::Channel);
    EXPECT_EQ(pool->captionMask(), 65);
    EXPECT_TRUE(fake(15).calls.empty());
    pool->toggleCaptions();
    EXPECT_EQ(fake(15).calls, (std::vector<std::string>{putText(vp::CaptionData, int16_t(65))}));
    pool->toggleCaptionSwitch(CaptionSwitch::Fps);
    EXPECT_EQ(fake(15).calls.back(), putText(vp::CaptionData, int16_t(97)));
}

TEST_F(PanePoolTest, MuteSetsTheSelectedPaneAndTheFlag) {
    startPool();
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    // A new pane starts muted at volume -10000; each toggle sends 0 or -10000 to the selected
    // pane.
    ASSERT_TRUE(pool->muted());
    fake(0).calls.clear();
    pool->toggleMute();
    EXPECT_FALSE(pool->muted());
    EXPECT_EQ(fake(0).calls,
              (std::vector<std::string>{putText(vp::ListenAudioVolume, int32_t(0))}));
    pool->toggleMute();
    EXPECT_EQ(fake(0).calls.back(), putText(vp::ListenAudioVolume, int32_t(-10000)));
}

struct FixedClock {
    // std::tm counts years from 1900 and months from 0, so 105 and 11 print as 2005 and 12;
    // tm_wday 2 prints as TUE.
    std::tm operator()() const {
        std::tm t{};
        t.tm_year = 105;
        t.tm_mon = 11;
        t.tm_mday = 6;
        t.tm_hour = 22;
        t.tm_min = 15;
        t.tm_sec = 0;
        t.tm_wday = 2;
        return t;
    }
};

TEST(ClockTexts, TimeBarWeekdayAndCameraClock) {
    std::tm t = FixedClock()();
    // A twelve-hour clock: hour 22 prints as PM 10 and hour 0 as AM 12.
    EXPECT_EQ(timeBarText(t), "2005-12-06 TUE PM 10:15:00");
    t.tm_hour = 0;
    EXPECT_EQ(timeBarText(t), "2005-12-06 TUE AM 12:15:00");
    t.tm_hour = 10;
    EXPECT_EQ(cameraClockText(t), "D5070C060A0F00");
    // Monday is bit 1, each later day doubles it up to Saturday 32, and Sunday, tm_wday 0, takes
    // 64.
    const int bits[] = {64, 1, 2, 4, 8, 16, 32};  // Sunday first
    for (int day = 0; day < 7; ++day) {
        t.tm_wday = day;
        EXPECT_EQ(weekdayBit(t), bits[day]);
    }
}

// A sync goes out every timeSyncSeconds + 1 ticks, here every 4, so at ticks 3, 7 and 11 after
// start's tick 0. Slot 2, set to state 3, receives nothing.
TEST_F(PanePoolTest, TimeIsSentEverySecPlusOneTicksToShowingStreamers) {
    settings.enableTimeSync = 1;
    settings.timeSyncSeconds = 3;
    std::vector<std::string> texts;
    build();
    pool->localTime = [] {
        std::tm t = FixedClock()();
        t.tm_hour = 10;
        return t;
    };
    pool->onTimeText = [&](const std::string& s) { texts.push_back(s); };
    pool->start();  // tick 0
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    ASSERT_EQ(pool->putOnScreen(1, 1, PutSource::DoubleClick), PutOutcome::Started);
    fake(2).state = 3;  // recording: not synchronised
    const std::string sync = callText(vm::PutCamCtlStringEx,
                                      {int32_t(1), int16_t(0x4000), "D5070C060A0F00", int16_t(7)});
    std::vector<int> syncedAt;
    for (int tick = 1; tick <= 12; ++tick) {
        fake(0).calls.clear();
        fake(2).calls.clear();
        pool->timerFired(PanePool::kClockTimer);
        if (!fake(0).calls.empty()) {
            EXPECT_EQ(fake(0).calls, std::vector<std::string>{sync});
            syncedAt.push_back(tick);
        }
        EXPECT_TRUE(fake(2).calls.empty());
    }
    EXPECT_EQ(syncedAt, (std::vector<int>{3, 7, 11}));
    EXPECT_EQ(texts.front(), "2005-12-06 TUE AM 10:15:00");
    // Receivers have no camera clock.
    for (const std::string& call : fake(16).calls)
        EXPECT_EQ(call.find(std::to_string(vm::PutCamCtlStringEx) + "("), std::string::npos);
}

TEST_F(PanePoolTest, StorageTimerIsReArmed) {
    startPool();
    int runs = 0;
    pool->onStorageTimer = [&] { ++runs; };
    // Firing the storage timer runs the callback once and arms the same timer again at 5500 ms.
    pool->timerFired(PanePool::kStorageTimer);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(timers.running[PanePool::kStorageTimer], 5500);
}

TEST_F(PanePoolTest, WarningsAndReconnection) {
    startPool();
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    // Each pane has its own reconnect timer, numbered kReconnectTimer plus the slot.
    const int timer = PanePool::kReconnectTimer + 0;

    // Login refused: slot 2, the cancel line, no timer.
    pool->controlEvent(0, ve::LoginFail.dispid, std::vector<com::Variant>{int16_t(2)});
    EXPECT_EQ(host.messages[0],
              "Warning : Log In Failed, insert ID, Password.!!\n\n\nClick here to cancel");
    EXPECT_FALSE(timers.running.count(timer));
    EXPECT_EQ(channelImage(nodes.at(0), 1), TreeImage::ConnectionLost);
    pool->disconnect(0);
    EXPECT_EQ(host.messages[0], "");

    // Socket error: slot 4, the reconnection line, Preview again after 4 s.
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    fake(0).calls.clear();
    pool->controlEvent(0, ve::SocketError.dispid, {});
    EXPECT_EQ(fake(0).calls, (std::vector<std::string>{callText(vm::Stop)}));
    EXPECT_EQ(host.messages[0],
              "Warning : Disconnected Server!!\n\nReconnecting Server ......\n"
              "Click here to Cancel");
    EXPECT_EQ(timers.running[timer], 4000);
    pool->controlEvent(0, ve::StreamStopped.dispid, {});  // already pending: nothing
    EXPECT_EQ(fake(0).calls.size(), 1u);
    // The timer is one-shot: firing kills it and calls Preview again, which on success clears the
    // warning and shows the channel as Shown.
    pool->timerFired(timer);
    EXPECT_FALSE(timers.running.count(timer));
    EXPECT_EQ(fake(0).calls[1], callText(vm::Preview));
    EXPECT_EQ(fake(0).state, 1);
    EXPECT_EQ(host.messages[0], "");
    EXPECT_EQ(channelImage(nodes.at(0), 1), TreeImage::Shown);

    // A click cancels: no restart, the pane keeps its channel.
    pool->controlEvent(0, ve::ServerError.dispid, {});
    // cancelReconnect kills the timer but leaves node and channel on the pane, in state 0.
    pool->cancelReconnect(0);
    EXPECT_FALSE(timers.running.count(timer));
    EXPECT_EQ(pool->pane(0).node, &nodes.at(0));
    EXPECT_EQ(fake(0).state, 0);
}

TEST_F(PanePoolTest, ReceiverEventsAndLanguageTextsInWarnings) {
    settings.warnings[3] = "Verbindung verloren";  // from "ErrMsg", shown as is
    startPool();
    ASSERT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 0), PutOutcome::Started);
    // The receiver's audio socket error uses the text from settings.warnings[3] before the
    // reconnection lines and arms its own 4000 ms timer.
    pool->controlEvent(16, re::AudioSocketError, {});
    EXPECT_EQ(host.messages[16],
              "Verbindung verloren\n\nReconnecting Server ......\nClick here to Cancel");
    EXPECT_EQ(timers.running[PanePool::kReconnectTimer + 16], 4000);
    // Reason 5: slot 7, no timer.
    pool->disconnect(16);
    ASSERT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 0), PutOutcome::Started);
    pool->controlEvent(16, re::AudioMaxConnectFail, {});
    EXPECT_EQ(host.messages[16],
              "Warning : A lot of People Connected ...\n\n\nClick here to cancel");
    EXPECT_FALSE(timers.running.count(PanePool::kReconnectTimer + 16));
    // For an Mpeg4 control, LoginFail with argument 1 maps to reason 5.
    EXPECT_EQ(connectionErrorReason(PaneKind::Mpeg4, ve::LoginFail.dispid,
                                    std::vector<com::Variant>{int16_t(1)}),
              5);
    EXPECT_EQ(warningSlotOf(6), 6);
}

}  // namespace
}  // namespace vtl::manager

namespace vtl::manager {
namespace {

// A thousand rounds alternate the streamer's stop events while the receiver stops each time. In
// rounds divisible by 3, starting with round 0, Preview fails, the reconnect timer stays armed and
// a second firing succeeds; after every round both panes run with no warning left.
TEST_F(PanePoolTest, ReconnectionUnderChurnComesBackEveryTime) {
    startPool();
    ASSERT_EQ(pool->putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    ASSERT_EQ(pool->putOnScreen(1, 1, PutSource::Drop, 1), PutOutcome::Started);
    const int reconnect0 = PanePool::kReconnectTimer + 0,
              reconnect16 = PanePool::kReconnectTimer + 16;
    for (int round = 0; round < 1000; ++round) {
        pool->controlEvent(0, round % 2 ? ve::SocketError.dispid : ve::StreamStopped.dispid, {});
        pool->controlEvent(16, re::StreamStoped, {});
        ASSERT_FALSE(host.messages[0].empty());
        ASSERT_EQ(timers.running.count(reconnect0), 1u);
        // Every third time the camera is still away when the timer fires.
        fake(0).previewWorks = round % 3 != 0;
        pool->timerFired(reconnect0);
        if (!fake(0).previewWorks) {
            ASSERT_EQ(timers.running.count(reconnect0), 1u) << round;
            fake(0).previewWorks = true;
            pool->timerFired(reconnect0);
        }
        pool->timerFired(reconnect16);
        ASSERT_EQ(fake(0).state, 1) << round;
        ASSERT_EQ(fake(16).state, 1) << round;
        ASSERT_TRUE(host.messages[0].empty());
        ASSERT_TRUE(host.messages[16].empty());
        fake(0).calls.clear();
        fake(16).calls.clear();
    }
    // No reconnect timer outlives the churn, and the receiver still covers position 1.
    EXPECT_EQ(timers.running.count(reconnect0) + timers.running.count(reconnect16), 0u);
    EXPECT_EQ(pool->slotAt(1), 16);
    EXPECT_EQ(channelImage(nodes.at(0), 1), TreeImage::Shown);
    EXPECT_EQ(channelImage(nodes.at(1), 1), TreeImage::Shown);
}

}  // namespace
}  // namespace vtl::manager
