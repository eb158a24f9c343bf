#pragma once
// The "Schedule Recording" dialog without a window: its choices, the checks
// of OK and the times they store in the node record. The dialog only binds
// this.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "manager/core/node.h"
#include "manager/core/texts.h"

namespace vtl::manager {

namespace texts {
inline constexpr Text kScheduleError{516, "ERROR"};
inline constexpr Text kInvalidStartFinish{
    517, "Invalid Start, Finish Time. Take a look at carefully once more"};
inline constexpr Text kCheckAWeekday{525, "At least, check a day of week."};
inline constexpr Text kHoursRecording{526, "Hours Recording"};
inline constexpr Text kSlotsOverlap{527,
                                    "%s. Finish time and %s. Start time are overlapped or same."};
inline constexpr std::array<Text, 7> kWeekdayNames{
    Text{518, "Mon"}, Text{519, "Tue"}, Text{520, "Wed"}, Text{521, "Thu"},
    Text{522, "Fri"}, Text{523, "Sat"}, Text{524, "Sun"}};
}  // namespace texts

struct WeekdayRow {
    bool checked = false;
    int startHour = 0;    // 0…23
    int startMinute = 0;  // 0 or 30
    int endHour = 0;      // 0…24; 24 means 23:59:30
    int endMinute = 0;    // 0 or 30 (never 30 with hour 24)
};

struct LocalDate {
    int year = 1970, month = 1, day = 1;
};

struct ScheduleChoice {
    int alarmModel = 2;  // 0 date to date, 1 day of week, 2 always
    bool enabled = false;
    int saveFps = 30;
    bool input = false;
    int inputSeconds = 1;
    bool motion = false;
    int motionSeconds = 1;
    LocalDate startDate;
    int startHour = 0, startMinute = 0;
    LocalDate endDate;
    int endHour = 0, endMinute = 0;
    std::array<WeekdayRow, 7> rows{};
};

struct ScheduleRefusal {
    std::string text;
    std::string caption;
    int row = -1;  // the weekday whose end hour takes the focus
};

class ScheduleEditor {
  public:
    // What the dialog shows for channel 1…4 of `record` at `nowSeconds`.
    static ScheduleChoice load(const NodeRecord& record, int channel, int64_t nowSeconds);

    // OK: stores `choice` into `record` (nothing when refused, except that a
    // refused date-to-date pair clears the channel's start and finish rows).
    // `readOnly` keeps the rate and event settings as they were.
    static std::optional<ScheduleRefusal> apply(NodeRecord& record, int channel,
                                                const ScheduleChoice& choice, int64_t nowSeconds,
                                                const TextLookup& texts, bool readOnly = false);

    // "%2.1f %s": the slot's length in hours (hour 24 counted as 23:59) and
    // "Hours Recording".
    static std::string lengthLine(const WeekdayRow& row, const TextLookup& texts);

    // The enabling rules.
    static bool rateShown(const NodeRecord& record) { return record.kind() != CameraKind::Mpeg4; }
    static bool eventsEnabled(int channel) { return channel == 1; }
    static bool modesEnabled(bool recordSwitchOn, bool enabled) {
        return !recordSwitchOn && enabled;
    }
    // Hour 24 has no half hour.
    static bool endHalfHourOffered(int endHour) { return endHour != 24; }
};

}  // namespace vtl::manager
