/*
 * Exercises RecordingManager through the fixture's fake controls and real scratch files. It covers
 * naming, starts and refusals, segment rotation, instant clips, stops, control events, the record
 * switch and snapshots. Most tests drive the manual clock, call rotateSegments or feed a control
 * event through the pool. They then compare the fakes' recorded calls and the sorted contents of
 * the day folders.
 */
#include "manager/recording/recording_manager.h"

#include <gtest/gtest.h>

#include "manager/recording/tests/recording_fixture.h"

namespace vtl::manager {
namespace {

namespace fs = std::filesystem;
using testing::callText;
using testing::putText;
namespace vp = viewer_ids::prop;
namespace vm = viewer_ids::method;
namespace ve = viewer_ids::event;
namespace rp = receiver_ids::prop;
namespace rm = receiver_ids::method;
namespace re = receiver_ids::event;

class RecordingManagerTest : public testing::RecordingFixture {};

// ---- names ---------------------------------------------------------------------

TEST_F(RecordingManagerTest, PathsFollowTheTreeInTheStoredForm) {
    // The colons of an IPv6 address appear as semicolons in the expected names.
    record(kMpeg4Node).address = "fe80::12";
    record(kMpeg4Node).port = 80;
    Node& n = node(kMpeg4Node);
    using K = RecordingManager::PathKind;

    // Channel 2 stores its name in recordingNames[1]. A Segment path also creates the day folder
    // and stores the start time read back by storedTime.
    EXPECT_EQ(manager->makeRecordPath(n, 2, K::Segment),
              "c:\\save\\2005\\12\\06\\fe80;;12-80-2-20051206_101500");
    EXPECT_TRUE(fs::is_directory(dayFolder(2005, 12, 6)));
    EXPECT_EQ(n.runtime.recordingNames[1], "c:\\save\\2005\\12\\06\\fe80;;12-80-2-20051206_101500");
    EXPECT_EQ(manager->makeRecordPath(n, 2, K::Current), n.runtime.recordingNames[1]);
    EXPECT_EQ(storedTime(n.record.timeStart, 1, 0), uint32_t(clock.wallSeconds()));

    EXPECT_EQ(manager->makeRecordPath(n, 2, K::Snapshot),
              "c:\\save\\2005_BMP\\12\\06\\fe80;;12-80-2-20051206_101500.bmp");
    EXPECT_TRUE(fs::is_directory(folder.path() / "save/2005_BMP/12/06"));

    // Without time: the name, but the stored start stays.
    setStoredTime(n.record.timeStart, 1, 0, 7);
    advanceSeconds(1);
    // The clock is at 10:15:01, so the name uses that second, while the stored start set to 7 is
    // left alone.
    EXPECT_EQ(manager->makeRecordPath(n, 2, K::SegmentWithoutTime),
              "c:\\save\\2005\\12\\06\\fe80;;12-80-2-20051206_101501");
    EXPECT_EQ(storedTime(n.record.timeStart, 1, 0), 7u);

    // An empty root reads "save" on drive C, not the working folder.
    manager->setRecordingRoot("");
    // An empty root gives "C:\save"; realPath resolves it through drive C into the scratch folder.
    auto base = manager->makeRecordPath(n, 1, K::Segment);
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, "C:\\save\\2005\\12\\06\\fe80;;12-80-1-20051206_101501");
    EXPECT_EQ(manager->realPath(*base),
              folder.path() / "save/2005/12/06/fe80;;12-80-1-20051206_101501");
}

// 10:15:00 is taken by a ".tmp" and 10:15:01 by a finished file starting then. freeBase therefore
// moves on to 10:15:02 and leaves both old files untouched.
TEST_F(RecordingManagerTest, ATakenNameMovesItsStartSecondOnAndNothingIsOverwritten) {
    Node& n = node(kMpeg4Node);
    const fs::path day = dayFolder(2005, 12, 6);
    fs::create_directories(day);
    testing::writeFile(day / "127.0.0.1-9000-1-20051206_101500.tmp", "old");
    testing::writeFile(day / "127.0.0.1-9000-1-20051206_101501-20051206_102000.avi", "old");
    EXPECT_EQ(manager->makeRecordPath(n, 1, RecordingManager::PathKind::Segment),
              "c:\\save\\2005\\12\\06\\127.0.0.1-9000-1-20051206_101502");
}

TEST_F(RecordingManagerTest, ARefusedAddressStartsNothing) {
    // Each address is refused. The channel must end with no pane, no recording flag and no
    // PreviewCapture call, detected by the first eight characters of the call text.
    for (const char* address : {"10.0.0.1/../x", "a\\b", "cam\x01"}) {
        SCOPED_TRACE(address);
        const int slot = show(kMpeg4Node, 1);
        record(kMpeg4Node).address = address;
        EXPECT_FALSE(manager->startRecording(slot));
        for (const std::string& call : fake(slot).calls)
            EXPECT_EQ(call.find(callText(vm::PreviewCapture).substr(0, 8)), std::string::npos)
                << call;
        EXPECT_EQ(record(kMpeg4Node).viewSlot[0], -1);
        EXPECT_EQ(record(kMpeg4Node).recording[0], 0);
        // The address is restored so the next round can put the channel on screen again.
        record(kMpeg4Node).address = "127.0.0.1";
    }
    EXPECT_TRUE(written.empty());
}

// ---- starts ---------------------------------------------------------------------

TEST_F(RecordingManagerTest, AStartHandsOverTheEventSettingsThenRecords) {
    NodeRecord& r = record(kMpeg4Node);
    r.digitalInput = 1;
    r.inputEventSeconds = 5;
    r.motion = 1;
    r.motionEventSeconds = 7;
    const int slot = show(kMpeg4Node, 2);
    ASSERT_TRUE(manager->startRecording(slot));
    const std::string file =
        (dayFolder(2005, 12, 6) / "127.0.0.1-9000-2-20051206_101500.tmp").string();
    // The event switches and their post-record seconds are set before saving the index is enabled
    // and the capture starts. The audio volume call comes after the start.
    EXPECT_EQ(
        fake(slot).calls,
        (std::vector<std::string>{
            putText(vp::EnableDIOEvent, true), putText(vp::EnableMotionEvent, true),
            putText(vp::DIOEventPostRecSec, int32_t(5)),
            putText(vp::MotionEventPostRecSec, int32_t(7)), putText(vp::EnableSaveIDX, true),
            callText(vm::PreviewCapture, {file}), putText(vp::ListenAudioVolume, int32_t(0))}));
    EXPECT_EQ(r.recording[1], 1);
    EXPECT_EQ(channelImage(node(kMpeg4Node), 2), TreeImage::ShownRecorded);

    // A receiver: switches by method, index and rate before the start; the
    // seconds of a switch that is off are not sent.
    NodeRecord& m = record(kMjpegNode);
    // With digital input off, no DIOEventPostRecSec is sent. The channel 1 rate of 12 is sent by
    // PutCaptureFPS before the start.
    m.digitalInput = 0;
    m.motion = 1;
    m.motionEventSeconds = 3;
    m.saveFps[0] = 12;
    const int mslot = show(kMjpegNode, 1);
    ASSERT_TRUE(manager->startRecording(mslot));
    const std::string mfile =
        (dayFolder(2005, 12, 6) / "127.0.0.2-80-1-20051206_101500.tmp").string();
    EXPECT_EQ(fake(mslot).calls,
              (std::vector<std::string>{
                  callText(rm::PutEnableDIOEvent, {int32_t(0)}),
                  callText(rm::PutEnableMotionEvent, {int32_t(1)}),
                  putText(rp::MotionEventPostRecSec, int32_t(3)), putText(rp::SaveIDX, true),
                  callText(rm::PutCaptureFPS, {int32_t(12)}), callText(rm::PreviewCapture, {mfile}),
                  callText(rm::PutListenAudioVolume, {int32_t(0)})}));
}

TEST_F(RecordingManagerTest, RefusedStartsLeaveTheChannelIdleOrUnchanged) {
    // A refused PreviewCapture: switches off, pane freed.
    int slot = show(kMpeg4Node, 1);
    // A refused PreviewCapture frees the pane and returns the channel to idle in the tree.
    fake(slot).refuse.insert(vm::PreviewCapture);
    EXPECT_FALSE(manager->startRecording(slot));
    EXPECT_EQ(record(kMpeg4Node).viewSlot[0], -1);
    EXPECT_EQ(record(kMpeg4Node).displayed[0], 0);
    EXPECT_EQ(channelImage(node(kMpeg4Node), 1), TreeImage::Idle);

    // A receiver that refuses the rate: nothing changes, nothing starts.
    slot = show(kMjpegNode, 1);
    // A refused rate comes before any start, so the pane stays on screen in state 1.
    fake(slot).refuse.insert(rm::PutCaptureFPS);
    EXPECT_FALSE(manager->startRecording(slot));
    EXPECT_EQ(record(kMjpegNode).viewSlot[0], slot);
    EXPECT_EQ(record(kMjpegNode).displayed[0], 1);
    EXPECT_EQ(fake(slot).state, 1);
}

// ---- segment changes --------------------------------------------------------------

TEST_F(RecordingManagerTest, SegmentLengthFollowsTimerInterval) {
    struct Case {
        int interval;
        int64_t seconds;  // 0: never
    };
    // Interval 0 rotates after 300 s and interval 3 after 1200 s; 4 and -1 never rotate. Each
    // rotating case checks that one second short starts nothing and the exact length starts
    // exactly one new file.
    for (const Case& c : {Case{0, 300}, Case{3, 1200}, Case{4, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.interval);
        screen.timerInterval = c.interval;
        const int slot = show(kMpeg4Node, 1);
        ASSERT_TRUE(manager->startRecording(slot));
        const size_t starts = written.size();
        if (c.seconds) {
            advanceSeconds(c.seconds - 1);
            manager->rotateSegments();
            EXPECT_EQ(written.size(), starts);
            advanceSeconds(1);
            manager->rotateSegments();
            EXPECT_EQ(written.size(), starts + 1);
        } else {
            advanceSeconds(5000);
            manager->rotateSegments();
            EXPECT_EQ(written.size(), starts);
        }
        // Disconnecting frees the pane so the next case can show the channel afresh.
        manager->disconnect(slot);
    }
}

TEST_F(RecordingManagerTest, AViewControlSwitchesFilesBeforeTheOldOneIsFinished) {
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    const fs::path day = dayFolder(2005, 12, 6);
    bool oldStillTmp = false;
    // The hook checks at the moment of the new PreviewCapture that the old ".tmp" still exists.
    // This shows the next file starts before the old one is renamed.
    fake(slot).onCall = [&](int32_t dispid, std::span<const com::Variant> args) {
        if (dispid == vm::PreviewCapture)
            oldStillTmp = fs::exists(day / "127.0.0.1-9000-1-20051206_101500.tmp");
        writeLikeAControl(fake(slot), dispid, args);
    };
    fake(slot).calls.clear();
    // 300 s after 10:15:00 the finished pair ends at 10:20:00, and the new segment starts then.
    advanceSeconds(300);
    manager->rotateSegments();
    EXPECT_TRUE(oldStillTmp);
    EXPECT_EQ(fake(slot).calls.size(), 3u);  // the two event switches, then the start
    EXPECT_EQ(
        fake(slot).calls.back(),
        callText(vm::PreviewCapture, {(day / "127.0.0.1-9000-1-20051206_102000.tmp").string()}));
    EXPECT_EQ(filesIn(day),
              (std::vector<std::string>{"127.0.0.1-9000-1-20051206_101500-20051206_102000.avi",
                                        "127.0.0.1-9000-1-20051206_101500-20051206_102000.idx",
                                        "127.0.0.1-9000-1-20051206_102000.idx",
                                        "127.0.0.1-9000-1-20051206_102000.tmp"}));
}

TEST_F(RecordingManagerTest, AReceiverIsClosedBeforeItsSegmentChanges) {
    const int slot = show(kMjpegNode, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    fake(slot).calls.clear();
    advanceSeconds(300);
    manager->rotateSegments();
    ASSERT_FALSE(fake(slot).calls.empty());
    // A receiver's first call in a rotation is CloseGraph, which releases its file before the
    // rename.
    EXPECT_EQ(fake(slot).calls.front(), callText(rm::CloseGraph));
    EXPECT_EQ(fake(slot).calls.back(),
              callText(rm::PreviewCapture,
                       {(dayFolder(2005, 12, 6) / "127.0.0.2-80-1-20051206_102000.tmp").string()}));
    EXPECT_TRUE(
        fs::exists(dayFolder(2005, 12, 6) / "127.0.0.2-80-1-20051206_101500-20051206_102000.avi"));
}

TEST_F(RecordingManagerTest, ASegmentCrossingMidnightStaysInItsStartDay) {
    // 23:58:00 plus 300 s is 00:03:00. The finished pair stays in the start day's folder, while
    // the new segment goes into the next day's folder.
    setLocal(2005, 12, 6, 23, 58, 0);
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    advanceSeconds(300);
    manager->rotateSegments();
    EXPECT_EQ(filesIn(dayFolder(2005, 12, 6)),
              (std::vector<std::string>{"127.0.0.1-9000-1-20051206_235800-20051207_000300.avi",
                                        "127.0.0.1-9000-1-20051206_235800-20051207_000300.idx"}));
    EXPECT_EQ(filesIn(dayFolder(2005, 12, 7)),
              (std::vector<std::string>{"127.0.0.1-9000-1-20051207_000300.idx",
                                        "127.0.0.1-9000-1-20051207_000300.tmp"}));
}

TEST_F(RecordingManagerTest, SegmentLengthIsMeasuredOnTheMonotonicClock) {
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    // Rotation still happens after 300 s of elapsed time even though the wall clock went back an
    // hour, giving two written files.
    clock.setWallMs(clock.wallMs() - 3600 * 1000);  // the wall clock set back an hour
    advanceSeconds(300);
    manager->rotateSegments();
    EXPECT_EQ(written.size(), 2u);
}

// ---- instant recording -------------------------------------------------------------

TEST_F(RecordingManagerTest, AnInstantClipStoppedEarlyIsDiscardedOneThatRunsItsLengthIsKept) {
    // "0530" gives 5 min 30 s, that is 330 s.
    settings.recPeriodSeconds = recPeriodToSeconds("0530");
    ASSERT_EQ(settings.recPeriodSeconds, 330);
    screen.driveName = "D:\\";
    const fs::path day = dayFolder(2005, 12, 6);

    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->instantRecording(slot));
    EXPECT_TRUE(manager->recorder(slot).instant);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record(kMpeg4Node).saveDrives.data())),
              "D:\\");
    advanceSeconds(100);
    manager->rotateSegments();
    // Stopped after 100 s, the clip is discarded, leaving the folder empty, and the control
    // returns to live view.
    ASSERT_TRUE(manager->stopRecording(slot, commands::kStopRecording));
    EXPECT_TRUE(filesIn(day).empty());
    EXPECT_EQ(fake(slot).state, 1);

    advanceSeconds(10);
    ASSERT_TRUE(manager->instantRecording(slot));
    // The second clip starts at 10:16:50. At 329 s it still records in state 3, and at 330 s it
    // ends and is finished as 10:16:50 to 10:22:20.
    advanceSeconds(329);
    manager->rotateSegments();
    EXPECT_EQ(fake(slot).state, 3);
    advanceSeconds(1);
    manager->rotateSegments();
    EXPECT_EQ(fake(slot).state, 1);
    EXPECT_FALSE(manager->recorder(slot).instant);
    EXPECT_EQ(filesIn(day),
              (std::vector<std::string>{"127.0.0.1-9000-1-20051206_101650-20051206_102220.avi",
                                        "127.0.0.1-9000-1-20051206_101650-20051206_102220.idx"}));
}

TEST_F(RecordingManagerTest, InstantRecordingIsRefusedOnAFullDisk) {
    // With diskFull reporting true, instant recording is refused with a message box naming the
    // drive, and no file is written.
    manager->diskFull = [] { return true; };
    screen.driveName = "E:\\";
    const int slot = show(kMpeg4Node, 1);
    EXPECT_FALSE(manager->instantRecording(slot));
    EXPECT_EQ(
        host.boxes,
        (std::vector<std::string>{"Vantrel: E:\\ Recording failure, Insufficient disk space"}));
    EXPECT_TRUE(written.empty());
}

// ---- stops, shutdown, disconnect ----------------------------------------------------

TEST_F(RecordingManagerTest, ShutdownFinishesEverySegmentAndKeepsTheRecordingFlags) {
    const int a = show(kMpeg4Node, 1);
    const int b = show(kMjpegNode, 2);
    ASSERT_TRUE(manager->startRecording(a));
    ASSERT_TRUE(manager->startRecording(b));
    // With CloseGraph refused, the fake keeps its file locks. The rename therefore reports Locked,
    // and the receiver's ".tmp" and ".idx" keep their working names.
    fake(b).refuse.insert(rm::CloseGraph);  // its ".tmp" stays for the next start
    advanceSeconds(60);
    manager->stopAll();
    EXPECT_EQ(filesIn(dayFolder(2005, 12, 6)),
              (std::vector<std::string>{"127.0.0.1-9000-1-20051206_101500-20051206_101600.avi",
                                        "127.0.0.1-9000-1-20051206_101500-20051206_101600.idx",
                                        "127.0.0.2-80-2-20051206_101500.idx",
                                        "127.0.0.2-80-2-20051206_101500.tmp"}));
    // A shutdown keeps the recording flag set.
    EXPECT_EQ(record(kMpeg4Node).recording[0], 1);
}

TEST_F(RecordingManagerTest, DisconnectKeepsTheSegmentAndFreesThePane) {
    record(kMpeg4Node).motion = 1;
    record(kMpeg4Node).motionEventSeconds = 4;
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    advanceSeconds(30);
    // The segment is finished at 10:15:30, the pane is freed, and the motion switch is reset to 0.
    manager->disconnect(slot);
    EXPECT_EQ(filesIn(dayFolder(2005, 12, 6)),
              (std::vector<std::string>{"127.0.0.1-9000-1-20051206_101500-20051206_101530.avi",
                                        "127.0.0.1-9000-1-20051206_101500-20051206_101530.idx"}));
    EXPECT_EQ(record(kMpeg4Node).viewSlot[0], -1);
    EXPECT_EQ(record(kMpeg4Node).recording[0], 0);
    EXPECT_EQ(record(kMpeg4Node).motion, 0);
    EXPECT_EQ(channelImage(node(kMpeg4Node), 1), TreeImage::Idle);
}

// ---- events ------------------------------------------------------------------------

TEST_F(RecordingManagerTest, ALostRecordingPaneFinishesItsSegmentAndReconnectsIntoANewOne) {
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    advanceSeconds(20);
    // A socket error after 20 s finishes the segment at 10:15:20 and starts the reconnect timer
    // for the slot.
    pool->controlEvent(slot, ve::SocketError.dispid, {});
    EXPECT_TRUE(fs::exists(dayFolder(2005, 12, 6) /
                           "127.0.0.1-9000-1-20051206_101500-20051206_101520.avi"));
    EXPECT_EQ(channelImage(node(kMpeg4Node), 1), TreeImage::ConnectionLost);
    EXPECT_EQ(timers.running.at(PanePool::kReconnectTimer + slot), PanePool::kReconnectMs);

    advanceSeconds(4);
    // Four seconds later the reconnect starts a new segment named for 10:15:24.
    pool->timerFired(PanePool::kReconnectTimer + slot);
    EXPECT_EQ(fake(slot).state, 3);
    EXPECT_EQ(written.back(),
              (dayFolder(2005, 12, 6) / "127.0.0.1-9000-1-20051206_101524.tmp").string());
    EXPECT_EQ(channelImage(node(kMpeg4Node), 1), TreeImage::ShownRecorded);
}

TEST_F(RecordingManagerTest, AHiddenRecorderErrorFinishesReleasesAndTellsWhy) {
    manager->setReservationFile(folder / "ZimoResrv.mni");
    // The hidden control is taken from the first recorder slot, assigned channel 3 and reserved in
    // the R22C list.
    const int index = manager->freeHiddenControl(node(kMpeg4Node));
    ASSERT_EQ(index, kFirstMpeg4Recorder);
    ASSERT_TRUE(manager->assignHidden(index, node(kMpeg4Node), 3));
    ASSERT_TRUE(manager->reserveChannel(index, ReserveList::R22C));
    EXPECT_EQ(manager->reservations().r22c[0], 16);
    ASSERT_TRUE(manager->startBackground(index));
    EXPECT_EQ(channelImage(node(kMpeg4Node), 3), TreeImage::Recorded);
    advanceSeconds(10);
    // The error finishes the 10 s segment and resets the reservation entry and channel 3's
    // reserved flag. The channel goes idle, and the message box carries warnings[3].
    pool->controlEvent(index, ve::SocketError.dispid, {});
    EXPECT_TRUE(fs::exists(dayFolder(2005, 12, 6) /
                           "127.0.0.1-9000-3-20051206_101500-20051206_101510.avi"));
    EXPECT_EQ(manager->reservations().r22c[0], 0xFF);
    EXPECT_EQ(record(kMpeg4Node).reserved[2], 0);
    EXPECT_EQ(channelImage(node(kMpeg4Node), 3), TreeImage::Idle);
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Vantrel: " + settings.warnings[3]}));
}

TEST_F(RecordingManagerTest, AFormatChangeClosesTheFileSoEachHoldsOneFormat) {
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    advanceSeconds(12);
    fake(slot).calls.clear();
    const std::vector<com::Variant> args{com::Variant(true)};
    // The format change stops the control, applies the new audio setting and restarts into a file
    // named for 10:15:12. The old one is finished as 10:15:00 to 10:15:12.
    pool->controlEvent(slot, ve::AudioFormatChanged.dispid, args);
    EXPECT_EQ(host.progressClosed, 1);
    ASSERT_GE(fake(slot).calls.size(), 3u);
    EXPECT_EQ(fake(slot).calls[0], callText(vm::Stop));
    EXPECT_EQ(fake(slot).calls[1], putText(vp::EnableAudio, true));
    EXPECT_EQ(
        fake(slot).calls.back(),
        callText(vm::PreviewCapture,
                 {(dayFolder(2005, 12, 6) / "127.0.0.1-9000-1-20051206_101512.tmp").string()}));
    EXPECT_TRUE(fs::exists(dayFolder(2005, 12, 6) /
                           "127.0.0.1-9000-1-20051206_101500-20051206_101512.avi"));
}

TEST_F(RecordingManagerTest, RecordingFailedCodesTwoAndFourStartANewFileOthersStop) {
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    advanceSeconds(5);
    const std::vector<com::Variant> four{com::Variant(int32_t(4))};
    // Code 4 starts a second file and keeps recording in state 3. Code 1 then stops recording and
    // clears the flag.
    pool->controlEvent(slot, ve::RecordingFailed.dispid, four);
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(fake(slot).state, 3);
    const std::vector<com::Variant> one{com::Variant(int32_t(1))};
    pool->controlEvent(slot, ve::RecordingFailed.dispid, one);
    EXPECT_EQ(fake(slot).state, 1);
    EXPECT_EQ(record(kMpeg4Node).recording[0], 0);
}

TEST_F(RecordingManagerTest, DiskFullEndsEveryRecordingOnceAndTheMonitorCanResumeThem) {
    screen.recordSwitch = 1;
    const int slot = show(kMpeg4Node, 1);
    ASSERT_TRUE(manager->startRecording(slot));
    const int hidden = manager->freeHiddenControl(node(kMjpegNode));
    ASSERT_EQ(hidden, kFirstMjpegRecorder);
    ASSERT_TRUE(manager->assignHidden(hidden, node(kMjpegNode), 2));
    ASSERT_TRUE(manager->startBackground(hidden));

    // Two disk-full events show the disk-full window only once, with warnings[0].
    pool->controlEvent(slot, ve::DiskFull.dispid, {});
    pool->controlEvent(hidden, re::DiskFull, {});
    // The visible pane falls back to live view, while the hidden recorder is stopped entirely.
    EXPECT_EQ(fake(slot).state, 1);  // live video goes on
    EXPECT_EQ(fake(hidden).state, 0);
    EXPECT_EQ(record(kMpeg4Node).recording[0], 0);
    EXPECT_EQ(host.diskFullWindows, (std::vector<std::string>{settings.warnings[0]}));
    EXPECT_EQ(manager->endedByDiskFull(),
              (std::vector<ChannelRef>{{kMpeg4Node, 1}, {kMjpegNode, 2}}));

    // Resuming each ended channel restarts its recording and empties the list.
    for (const ChannelRef& ref : manager->endedByDiskFull())
        EXPECT_TRUE(manager->resumeRecording(ref));
    EXPECT_EQ(fake(slot).state, 3);
    EXPECT_EQ(record(kMjpegNode).recording[1], 1);
    EXPECT_TRUE(manager->endedByDiskFull().empty());
}

TEST_F(RecordingManagerTest, TheRecordSwitchStartsAndStopsEnabledChannels) {
    // With recordModel 1, the switch starts the channel and turning it off returns it to live
    // view. With recordModel 0, the switch leaves the channel live.
    record(kMpeg4Node).recordModel = 1;  // "Always", enabled
    const int slot = show(kMpeg4Node, 1);
    manager->toggleRecordSwitch();
    EXPECT_EQ(screen.recordSwitch, 1);
    EXPECT_EQ(fake(slot).state, 3);
    manager->toggleRecordSwitch();
    EXPECT_EQ(screen.recordSwitch, 0);
    EXPECT_EQ(fake(slot).state, 1);
    EXPECT_EQ(record(kMpeg4Node).recording[0], 0);

    record(kMpeg4Node).recordModel = 0;  // not enabled: the switch leaves it live
    manager->toggleRecordSwitch();
    EXPECT_EQ(fake(slot).state, 1);
}

TEST_F(RecordingManagerTest, SnapshotsGoToTheBmpTree) {
    const int slot = show(kMjpegNode, 1);
    ASSERT_TRUE(manager->takeSnapshot(slot));
    // A receiver snapshot goes through PutSnapShot with the real ".bmp" path in the "_BMP" tree
    // and the integer 2.
    EXPECT_EQ(
        fake(slot).calls.back(),
        callText(
            rm::PutSnapShot,
            {(folder.path() / "save/2005_BMP/12/06/127.0.0.2-80-1-20051206_101500.bmp").string(),
             int32_t(2)}));
}

}  // namespace
}  // namespace vtl::manager
