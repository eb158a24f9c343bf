/*
 * Converts between a node record's schedule fields and the dialog's ScheduleChoice for one
 * channel. load turns stored times into the dialog's hours, half hours and dates. apply checks a
 * choice and, when it passes, writes the mode, the rate and event settings and the schedule rows.
 * lengthLine formats a slot's length. Weekly slots are stored dated the day before `now`, and the
 * engine in schedule.cpp re-dates the current weekday's slot before comparing times.
 */
#include "manager/recording/schedule_editor.h"

#include <cstdio>

#include "manager/recording/local_calendar.h"
#include "manager/recording/recording_manager.h"

namespace vtl::manager {
namespace {

// Zeroes all seven weekday columns of channel row c.
void clearRow(std::array<uint8_t, 112>& table, int c) {
    for (int d = 0; d < 7; ++d)
        setStoredTime(table, c, d, 0);
}

// The entry date record: year, month, weekday, day, hour, minute, second,
// millisecond, each 16 bits.
void storeEntryDate(NodeRecord& r, int c, int64_t seconds) {
    // Each channel owns 16 bytes of eight little-endian 16-bit fields at c*16 + i*2. For example,
    // hour 13 goes to offset c*16+8 as the bytes 13 then 0. The millisecond field is always 0.
    const std::tm t = localTime(seconds);
    const std::array<int, 8> fields{t.tm_year + 1900, t.tm_mon + 1, t.tm_wday, t.tm_mday,
                                    t.tm_hour,        t.tm_min,     t.tm_sec,  0};
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t o = static_cast<size_t>(c) * 16 + i * 2;
        r.timeTrash[o] = static_cast<uint8_t>(fields[i]);
        r.timeTrash[o + 1] = static_cast<uint8_t>(fields[i] >> 8);
    }
}

}  // namespace

ScheduleChoice ScheduleEditor::load(const NodeRecord& r, int channel, int64_t now) {
    ScheduleChoice choice;
    const int c = channel - 1;
    // Any stored mode other than 0 and 1 is shown as 2 (always).
    choice.alarmModel = r.alarmModel == 0 || r.alarmModel == 1 ? r.alarmModel : 2;
    choice.enabled = r.recordModel == 1;
    choice.saveFps = r.saveFps[static_cast<size_t>(c)];
    choice.input = r.digitalInput != 0;
    // A stored event length of 0 is shown as 1.
    choice.inputSeconds = r.inputEventSeconds ? r.inputEventSeconds : 1;
    choice.motion = r.motion != 0;
    choice.motionSeconds = r.motionEventSeconds ? r.motionEventSeconds : 1;
    for (int d = 0; d < 7; ++d) {
        WeekdayRow& row = choice.rows[static_cast<size_t>(d)];
        // Bit d of the first mask byte is weekday d, counting from Monday.
        row.checked = (r.dayOfWeek[static_cast<size_t>(c * 2)] >> d) & 1;
        const std::tm s = localTime(storedTime(r.timeStart, c, d));
        const std::tm f = localTime(storedTime(r.timeFinish, c, d));
        row.startHour = s.tm_hour;
        // Minutes are rounded down to the half hour the dialog offers, so 10:45 shows as 10:30.
        row.startMinute = s.tm_min >= 30 ? 30 : 0;
        // An end at 23:59, which is what apply stores for hour 24 (23:59:30), shows as hour 24 and
        // leaves endMinute at 0.
        if (f.tm_hour == 23 && f.tm_min == 59) {
            row.endHour = 24;
        } else {
            row.endHour = f.tm_hour;
            row.endMinute = f.tm_min >= 30 ? 30 : 0;
        }
    }
    // The date-to-date pair lives in column 0. An end that has already passed shows as today's
    // date at 00:00.
    const int64_t start = storedTime(r.timeStart, c, 0);
    const int64_t finish = storedTime(r.timeFinish, c, 0);
    const std::tm s = localTime(start);
    choice.startDate = {s.tm_year + 1900, s.tm_mon + 1, s.tm_mday};
    choice.startHour = s.tm_hour;
    choice.startMinute = s.tm_min;
    const std::tm e = localTime(finish > now ? finish : now);
    choice.endDate = {e.tm_year + 1900, e.tm_mon + 1, e.tm_mday};
    choice.endHour = finish > now ? e.tm_hour : 0;
    choice.endMinute = finish > now ? e.tm_min : 0;
    return choice;
}

std::optional<ScheduleRefusal> ScheduleEditor::apply(NodeRecord& r, int channel,
                                                     const ScheduleChoice& choice, int64_t now,
                                                     const TextLookup& texts, bool readOnly) {
    const int c = channel - 1;
    const size_t ci = static_cast<size_t>(c);
    const std::string caption = texts.text(texts::kScheduleError);
    // A date-to-date pair must end after it starts, and equal times are refused too. A refusal
    // clears both of the channel's rows before anything else is stored.
    if (choice.enabled && choice.alarmModel == 0) {
        const int64_t start =
            localSeconds(choice.startDate.year, choice.startDate.month, choice.startDate.day,
                         choice.startHour, choice.startMinute, 0);
        const int64_t finish =
            localSeconds(choice.endDate.year, choice.endDate.month, choice.endDate.day,
                         choice.endHour, choice.endMinute, 0);
        if (start >= finish) {
            clearRow(r.timeStart, c);
            clearRow(r.timeFinish, c);
            return ScheduleRefusal{texts.text(texts::kInvalidStartFinish), caption};
        }
    }
    if (choice.enabled && choice.alarmModel == 1) {
        bool any = false;
        for (const WeekdayRow& row : choice.rows)
            any = any || row.checked;
        if (!any) return ScheduleRefusal{texts.text(texts::kCheckAWeekday), caption};
        const int64_t yesterday = addLocalDays(now, -1);
        for (int d = 0; d < 7; ++d) {
            const WeekdayRow& row = choice.rows[static_cast<size_t>(d)];
            if (!row.checked) continue;
            // Each checked row is measured within one day, so an end at or before its start, such
            // as 22:00 to 02:00, is refused. The weekday name fills both places of the text, and
            // `row` carries that day for the focus. Hour 24 stands for 23:59:30.
            const int64_t start = todayAt(yesterday, row.startHour, row.startMinute, 0);
            const int64_t finish = row.endHour >= 24
                                       ? todayAt(yesterday, 23, 59, 30)
                                       : todayAt(yesterday, row.endHour, row.endMinute, 0);
            if (finish <= start) {
                const std::string day = texts.text(texts::kWeekdayNames[static_cast<size_t>(d)]);
                return ScheduleRefusal{texts.format(texts::kSlotsOverlap, {day, day}), caption, d};
            }
        }
    }

    // Checked: store.
    r.alarmModel = choice.alarmModel;
    // The mode and the enabled flag are written even when readOnly is set.
    r.recordModel = choice.enabled ? 1 : 0;
    if (!readOnly) {
        r.saveFps[ci] = choice.saveFps;
        // Input and motion settings belong to channel 1. Each length is kept only when its box is
        // checked, and it is narrowed to one byte.
        if (channel == 1) {
            r.digitalInput = choice.input ? 1 : 0;
            if (choice.input) r.inputEventSeconds = static_cast<uint8_t>(choice.inputSeconds);
            r.motion = choice.motion ? 1 : 0;
            if (choice.motion) r.motionEventSeconds = static_cast<uint8_t>(choice.motionSeconds);
        }
    }
    // A disabled schedule keeps its stored rows and masks, and mode 2 stores nothing further
    // below.
    if (!choice.enabled) return std::nullopt;
    if (choice.alarmModel == 0) {
        const int64_t start =
            localSeconds(choice.startDate.year, choice.startDate.month, choice.startDate.day,
                         choice.startHour, choice.startMinute, 0);
        const int64_t finish =
            localSeconds(choice.endDate.year, choice.endDate.month, choice.endDate.day,
                         choice.endHour, choice.endMinute, 0);
        // The entry date is the pair's start. Both times go to column 0, the column runPlace reads
        // when the mask is zero.
        storeEntryDate(r, c, start);
        setStoredTime(r.timeStart, c, 0, toStoredTime(start));
        setStoredTime(r.timeFinish, c, 0, toStoredTime(finish));
    } else if (choice.alarmModel == 1) {
        storeEntryDate(r, c, now);
        uint8_t mask = 0;
        for (int d = 0; d < 7; ++d)
            if (choice.rows[static_cast<size_t>(d)].checked) mask |= uint8_t(1u << d);
        // Both mask bytes start equal; below, byte 1 gains each day that receives a carried
        // finish.
        r.dayOfWeek[ci * 2] = mask;
        r.dayOfWeek[ci * 2 + 1] = mask;
        // All three rows are cleared, so unchecked days and old carries hold 0, which runPlace
        // reads as no carried finish.
        clearRow(r.timeStart, c);
        clearRow(r.timeFinish, c);
        clearRow(r.timeNext, c);
        const int64_t yesterday = addLocalDays(now, -1);
        for (int d = 0; d < 7; ++d) {
            const WeekdayRow& row = choice.rows[static_cast<size_t>(d)];
            if (!row.checked) continue;
            const int64_t start = todayAt(yesterday, row.startHour, row.startMinute, 0);
            const int64_t finish = row.endHour >= 24
                                       ? todayAt(yesterday, 23, 59, 30)
                                       : todayAt(yesterday, row.endHour, row.endMinute, 0);
            setStoredTime(r.timeStart, c, d, toStoredTime(start));
            setStoredTime(r.timeFinish, c, d, toStoredTime(finish));
            // The record's next-day flag is read here, not set. For a flagged day, the finish is
            // also stored as the carried finish in the next day's column (Sunday wraps to Monday),
            // and that day's bit is added to byte 1, the byte runPlace picks on days whose flag is
            // set.
            if (r.nextDay[ci * 7 + static_cast<size_t>(d)]) {
                const int next = (d + 1) % 7;
                setStoredTime(r.timeNext, c, next, toStoredTime(finish));
                r.dayOfWeek[ci * 2 + 1] |= uint8_t(1u << next);
            }
        }
    }
    return std::nullopt;
}

// Counts the minutes from start to end, with hour 24 counted as 23:59. For example, 09:00 to 17:30
// is 510 minutes, shown as "8.5", and 00:00 to hour 24 is 1439 minutes, shown as "24.0". An end
// before the start gives a negative number.
std::string ScheduleEditor::lengthLine(const WeekdayRow& row, const TextLookup& texts) {
    const int start = row.startHour * 60 + row.startMinute;
    const int end = row.endHour >= 24 ? 23 * 60 + 59 : row.endHour * 60 + row.endMinute;
    char number[32];
    std::snprintf(number, sizeof number, "%2.1f", double(end - start) / 60.0);
    return std::string(number) + " " + texts.text(texts::kHoursRecording);
}

}  // namespace vtl::manager
