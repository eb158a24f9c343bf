// The schedule engine under TZ=Europe/Berlin (set for this test binary), on
// a manual clock: weekly slots, overnight slots on both daylight-saving
// nights, a slot in the skipped hour, date to date across a change, the
// record switch, and the reservation lists and their file.

#include <gtest/gtest.h>

#include <ctime>

#include "manager/recording/recording_manager.h"
#include "manager/recording/tests/recording_fixture.h"

namespace vtl::manager {
namespace {

namespace fs = std::filesystem;

// Weekday numbers start at Monday 0 and match the bit positions weekdaySlot sets in the day masks.
constexpr int kMonday = 0, kSaturday = 5, kSunday = 6;

// timegm reads the fields as UTC and ignores TZ, so a test can name an instant by its UTC time
// even where the local clock reading does not exist, as with 02:30 on the spring-forward night.
int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return int64_t(::timegm(&t));
}

// The fixture shows the MPEG-4 node's channel 1 in a view slot, and turns on both the node's
// record model and the screen's record switch, so reserved slots are able to start.
class ScheduleTest : public testing::RecordingFixture {
  protected:
    void SetUp() override {
        // The daylight-saving dates used below hold only under Berlin's rules, so the tests refuse
        // to run under any other zone.
        ASSERT_STREQ(std::getenv("TZ"), "Europe/Berlin");
        manager->setReservationFile(folder / "ZimoResrv.mni");
        slot = show(kMpeg4Node, 1);
        r().recordModel = 1;
        screen.recordSwitch = 1;
    }
    NodeRecord& r() { return record(kMpeg4Node); }
    // The weekday `d` slot of channel 1, dated any week.
    void weekdaySlot(int d, int startHour, int startMinute, int endHour, int endMinute,
                     bool overnight = false) {
        r().alarmModel = 1;
        // Channel 1 uses mask entries 0 and 1. An overnight slot also marks the next day in entry
        // 1, and (d + 1) % 7 wraps Sunday (6) round to Monday (0).
        r().dayOfWeek[0] |= uint8_t(1u << d);
        r().dayOfWeek[1] |= uint8_t(1u << d);
        if (overnight) {
            r().nextDay[size_t(d)] = 1;
            r().dayOfWeek[1] |= uint8_t(1u << ((d + 1) % 7));
        }
        // 2026-03-02 is a Monday.
        setStoredTime(r().timeStart, 0, d,
                      toStoredTime(localSeconds(2026, 3, 2 + d, startHour, startMinute, 0)));
        setStoredTime(r().timeFinish, 0, d,
                      toStoredTime(localSeconds(2026, 3, 2 + d, endHour, endMinute, 0)));
    }
    bool recording() { return fake(slot).state == 3; }
    // Each call sets the wall clock in milliseconds and runs exactly one schedule pass over the
    // preview list, so every check sees the result of that single pass.
    void runAt(int64_t wallSeconds) {
        clock.setWallMs(wallSeconds * 1000);
        manager->runSchedule(ReserveList::Preview);
    }

    int slot = -1;
};

// Monday 2026-03-09: 07:59:50 is too early, 08:00:10 starts within a pass, 17:29:59 is still
// inside, and 17:30:00 stops, so the end is exclusive.
TEST_F(ScheduleTest, AMondaySlotStartsWithinARunAndStopsAtItsEnd) {
    weekdaySlot(kMonday, 8, 0, 17, 30);
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    EXPECT_EQ(channelImage(node(kMpeg4Node), 1), TreeImage::ScheduledShown);

    runAt(localSeconds(2026, 3, 9, 7, 59, 50));
    EXPECT_FALSE(recording());
    runAt(localSeconds(2026, 3, 9, 8, 0, 10));
    EXPECT_TRUE(recording());
    runAt(localSeconds(2026, 3, 9, 17, 29, 59));
    EXPECT_TRUE(recording());
    runAt(localSeconds(2026, 3, 9, 17, 30, 0));
    EXPECT_FALSE(recording());
    // Weekly: the reservation stays for next Monday; Tuesday nothing starts.
    EXPECT_EQ(r().reserved[0], 1);
    // Preview entry 0 still holds serial 0 after the slot ends, because the weekly reservation is
    // kept.
    EXPECT_EQ(manager->reservations().preview[0], 0);
    runAt(localSeconds(2026, 3, 10, 8, 0, 10));
    EXPECT_FALSE(recording());
    runAt(localSeconds(2026, 3, 16, 8, 0, 5));
    EXPECT_TRUE(recording());
}

TEST_F(ScheduleTest, AnOvernightSlotEndsAtItsLocalEndOnBothChangeNights) {
    struct Night {
        int month, saturday;
        // realHours is the real length of a local 22:00 to 06:00 night: 7 on the March change
        // night, 9 on the October one.
        int64_t realHours;
    };
    weekdaySlot(kSaturday, 22, 0, 6, 0, true);
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    for (const Night& n : {Night{3, 28, 7}, Night{10, 24, 9}}) {
        SCOPED_TRACE(n.month);
        const int64_t start = localSeconds(2026, n.month, n.saturday, 22, 0, 0);
        const int64_t end = localSeconds(2026, n.month, n.saturday + 1, 6, 0, 0);
        // This confirms the zone data. The engine must end at local 06:00, not after a fixed eight
        // hours.
        EXPECT_EQ(end - start, n.realHours * 3600);
        runAt(start - 10);
        EXPECT_FALSE(recording());
        runAt(start + 5);
        EXPECT_TRUE(recording());
        // Three hours after 22:00 is past midnight on both nights, which checks that the Saturday
        // slot carries on into Sunday.
        runAt(start + 3 * 3600);  // past midnight, Sunday
        EXPECT_TRUE(recording());
        runAt(end - 10);
        EXPECT_TRUE(recording());
        runAt(end + 5);
        EXPECT_FALSE(recording());
    }
}

TEST_F(ScheduleTest, ASlotInTheSkippedHourStartsAtTheSameClockTimeAfterTheChange) {
    // 2026-03-29: clocks go from 02:00 CET to 03:00 CEST. 02:30 does not exist.
    weekdaySlot(kSunday, 2, 30, 4, 0);
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    // At 01:30 UTC the local clock reads 03:30 CEST. The slot begins then, the skipped 02:30
    // pushed forward by the change, and it ends at 04:00 local.
    runAt(utc(2026, 3, 29, 1, 29, 50));  // 03:29:50 CEST
    EXPECT_FALSE(recording());
    runAt(utc(2026, 3, 29, 1, 30, 5));  // 03:30:05 CEST
    EXPECT_TRUE(recording());
    runAt(utc(2026, 3, 29, 2, 0, 5));  // 04:00:05 CEST
    EXPECT_FALSE(recording());
}

TEST_F(ScheduleTest, DateToDateAcrossAChangeEndsAtTheLocalFinishAndReleases) {
    // Alarm model 0 is a single date-to-date span, stored in slot 0. The span crosses the spring
    // change, so it lasts 23 real hours.
    r().alarmModel = 0;
    const int64_t start = localSeconds(2026, 3, 28, 12, 0, 0);
    const int64_t finish = localSeconds(2026, 3, 29, 12, 0, 0);
    EXPECT_EQ(finish - start, 23 * 3600);
    setStoredTime(r().timeStart, 0, 0, toStoredTime(start));
    setStoredTime(r().timeFinish, 0, 0, toStoredTime(finish));
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    runAt(start - 5);
    EXPECT_FALSE(recording());
    runAt(start + 5);
    EXPECT_TRUE(recording());
    runAt(finish - 10);
    EXPECT_TRUE(recording());
    runAt(finish + 5);
    EXPECT_FALSE(recording());
    // Unlike a weekly slot, a finished date-to-date span releases its reservation: the record flag
    // drops to 0 and preview entry 0 returns to 0xFF.
    EXPECT_EQ(r().reserved[0], 0);
    EXPECT_EQ(manager->reservations().preview[0], 0xFF);
}

TEST_F(ScheduleTest, WithTheSwitchOffNothingStartsButSlotsStillEnd) {
    weekdaySlot(kMonday, 8, 0, 17, 30);
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    // The switch only gates starting. Turned on mid-slot, the 09:00 pass starts late; turned off
    // again, the 17:30:05 pass still stops.
    screen.recordSwitch = 0;
    runAt(localSeconds(2026, 3, 9, 8, 0, 10));
    EXPECT_FALSE(recording());
    screen.recordSwitch = 1;
    runAt(localSeconds(2026, 3, 9, 9, 0, 0));
    ASSERT_TRUE(recording());
    screen.recordSwitch = 0;
    runAt(localSeconds(2026, 3, 9, 17, 30, 5));
    EXPECT_FALSE(recording());
}

TEST_F(ScheduleTest, ASlotBeginningDuringAnInstantClipKeepsTheClip) {
    weekdaySlot(kMonday, 8, 0, 17, 30);
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    r().reserved[0] = 0;  // instant recording is refused on a reserved channel
    setLocal(2026, 3, 9, 7, 58, 0);
    // An instant clip begins at 07:58, two minutes before the slot.
    ASSERT_TRUE(manager->instantRecording(slot));
    r().reserved[0] = 1;
    runAt(localSeconds(2026, 3, 9, 8, 0, 10));
    EXPECT_TRUE(recording());
    // At 08:00:10 the slot takes over the same recorder. The instant flag drops, and the clip is
    // closed under a name that spans 07:58:00 to 08:00:10.
    EXPECT_FALSE(manager->recorder(slot).instant);
    EXPECT_TRUE(
        fs::exists(dayFolder(2026, 3, 9) / "127.0.0.1-9000-1-20260309_075800-20260309_080010.avi"));
    EXPECT_EQ(r().reserved[0], 1);
}

TEST_F(ScheduleTest, ASeventeenthReservationIsRefused) {
    // Sixteen reservations fill the preview list. The seventeenth is refused with an error box.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    EXPECT_FALSE(manager->reserveChannel(slot, ReserveList::Preview));
    EXPECT_EQ(host.boxes, (std::vector<std::string>{"Error: No More Recording"}));
}

TEST_F(ScheduleTest, TheReservationFileIsReadBackAndAFailedWriteKeepsTheOldOne) {
    const fs::path file = folder / "ZimoResrv.mni";
    // A hidden control for the MJPEG node's channel 1 is reserved on R41C, so the file holds one
    // entry in each of two lists and an empty R22C.
    const int hidden = manager->freeHiddenControl(node(kMjpegNode));
    ASSERT_TRUE(manager->assignHidden(hidden, node(kMjpegNode), 1));
    ASSERT_TRUE(manager->reserveChannel(hidden, ReserveList::R41C));
    ASSERT_TRUE(manager->reserveChannel(slot, ReserveList::Preview));
    const std::string dump = testing::checkProfile("dump " + file.string());
    // Sections in file order; serial 0 first in PREVIEW, 32 in R41C.
    const size_t preview = dump.find("PREVIEW Reserve Index|INDEX|00FF");
    const size_t r22c = dump.find("R22C Reserve Index|INDEX|FFFF");
    const size_t r41c = dump.find("R41C Reserve Index|INDEX|20FF");
    ASSERT_NE(preview, std::string::npos) << dump;
    ASSERT_NE(r22c, std::string::npos) << dump;
    ASSERT_NE(r41c, std::string::npos) << dump;
    EXPECT_LT(preview, r22c);
    EXPECT_LT(r22c, r41c);

    const std::string before = testing::readFile(file);
    // A directory sitting at the temporary path makes the write fail before it begins.
    fs::create_directory(folder / "ZimoResrv.mni.tmp");  // the write cannot begin
    manager->releaseChannel(slot, ReserveList::Preview);
    EXPECT_EQ(testing::readFile(file), before);
    // The release still takes effect in memory, while the file on disk, read back through load,
    // keeps serial 0.
    EXPECT_EQ(manager->reservations().preview[0], 0xFF);
    EXPECT_EQ(ReservationIndexes::load(file).preview[0], 0);
}

}  // namespace
}  // namespace vtl::manager
