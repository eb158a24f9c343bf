// The options dialog's checks and stored times, without a window.

#include "manager/recording/schedule_editor.h"

#include <gtest/gtest.h>

#include "manager/recording/local_calendar.h"
#include "manager/recording/recording_manager.h"

namespace vtl::manager {
namespace {

// Each test gets a fresh NodeRecord and a fixed "now" of Wednesday 2026-03-11 09:00 local, so the
// dates that apply stores do not depend on the real clock.
class ScheduleEditorTest : public ::testing::Test {
  protected:
    NodeRecord r;
    TextLookup texts;
    const int64_t now = localSeconds(2026, 3, 11, 9, 0, 0);  // a Wednesday
};

// Three choices that apply rejects: date to date with the same start and finish, weekly with no
// row checked, and a weekly row whose finish comes before its start.
TEST_F(ScheduleEditorTest, TheThreeRefusals) {
    ScheduleChoice same;
    same.enabled = true;
    same.alarmModel = 0;
    same.startDate = same.endDate = {2026, 3, 12};
    same.startHour = same.endHour = 10;
    // A value is planted in stored slot 3 first, so the test can see that the date-to-date refusal
    // clears it.
    setStoredTime(r.timeStart, 0, 3, 99);
    auto refusal = ScheduleEditor::apply(r, 1, same, now, texts);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->caption, "ERROR");
    EXPECT_EQ(refusal->text, "Invalid Start, Finish Time. Take a look at carefully once more");
    EXPECT_EQ(storedTime(r.timeStart, 0, 3), 0u);  // the rows are cleared

    ScheduleChoice none;
    none.enabled = true;
    none.alarmModel = 1;
    refusal = ScheduleEditor::apply(r, 1, none, now, texts);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "At least, check a day of week.");

    ScheduleChoice overlap = none;
    // The fields are checked, start hour, start minute, end hour, end minute. Row 2 is Wednesday,
    // and 10:00 comes before 10:30, so the row is refused as overlapped.
    overlap.rows[2] = {true, 10, 30, 10, 0};
    refusal = ScheduleEditor::apply(r, 1, overlap, now, texts);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Wed. Finish time and Wed. Start time are overlapped or same.");
    // The refusal names the offending row, so the caller can point at it.
    EXPECT_EQ(refusal->row, 2);
    EXPECT_EQ(r.alarmModel, 2);  // nothing stored
}

TEST_F(ScheduleEditorTest, EndHourTwentyFourStoresTheLastHalfMinuteAndShowsTwentyFourHours) {
    ScheduleChoice week;
    week.enabled = true;
    week.alarmModel = 1;
    week.rows[0] = {true, 0, 0, 24, 0};
    week.rows[4] = {true, 8, 30, 17, 30};
    // An empty optional means the choice was accepted and stored into channel 2's entries.
    ASSERT_FALSE(ScheduleEditor::apply(r, 2, week, now, texts));
    // Monday is row 0 and Friday is row 4, so the day mask is 1<<0 | 1<<4 = 0x11. Both of channel
    // 2's mask entries get it.
    EXPECT_EQ(r.dayOfWeek[2], 0x11);
    EXPECT_EQ(r.dayOfWeek[3], 0x11);
    // An end hour of 24 is stored as 23:59:30, so the finish stays on the same day instead of
    // rolling over to the next midnight.
    const std::tm end = localTime(storedTime(r.timeFinish, 1, 0));
    EXPECT_EQ(end.tm_hour * 3600 + end.tm_min * 60 + end.tm_sec, 23 * 3600 + 59 * 60 + 30);
    // Dated the day before: the engine re-dates slots anyway.
    EXPECT_EQ(localTime(storedTime(r.timeStart, 1, 4)).tm_mday, 10);
    // The length comes from the row's hours, not from the stored times: 00:00 to 24:00 gives 24.0,
    // and 08:30 to 17:30 gives 9.0.
    EXPECT_EQ(ScheduleEditor::lengthLine(week.rows[0], texts), "24.0 Hours Recording");
    EXPECT_EQ(ScheduleEditor::lengthLine(week.rows[4], texts), "9.0 Hours Recording");
    // Loading maps the stored 23:59:30 back to end hour 24, so the dialog round-trips the choice.
    EXPECT_EQ(ScheduleEditor::load(r, 2, now).rows[0].endHour, 24);
    EXPECT_EQ(r.recordModel, 1);
}

// Each helper is checked on both sides. Camera model 4 hides the rate, events follow alarm model
// 1, and of the three pairs tried only (false, true) enables the modes. An end hour of 24 gets no
// half-hour choice.
TEST_F(ScheduleEditorTest, EnablingRules) {
    r.cameraModel = 4;
    EXPECT_FALSE(ScheduleEditor::rateShown(r));
    r.cameraModel = 0;
    EXPECT_TRUE(ScheduleEditor::rateShown(r));
    EXPECT_TRUE(ScheduleEditor::eventsEnabled(1));
    EXPECT_FALSE(ScheduleEditor::eventsEnabled(2));
    EXPECT_FALSE(ScheduleEditor::modesEnabled(true, true));
    EXPECT_FALSE(ScheduleEditor::modesEnabled(false, false));
    EXPECT_TRUE(ScheduleEditor::modesEnabled(false, true));
    EXPECT_FALSE(ScheduleEditor::endHalfHourOffered(24));
    EXPECT_TRUE(ScheduleEditor::endHalfHourOffered(23));
}

}  // namespace
}  // namespace vtl::manager
