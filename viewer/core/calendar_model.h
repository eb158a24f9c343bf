#pragma once
// The calendar's dates and grid, without drawing. The chosen day is kept as
// year, month and day, never as a time at midnight: on some daylight-saving
// days midnight does not exist.

#include <compare>
#include <cstdint>

namespace vtl::viewer {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const CalendarDate&) const = default;
};

inline constexpr int kMinYear = 3;
inline constexpr int kMaxYear = 9999;

bool isLeapYear(int year);
int daysInMonth(int year, int month);
// 1 = Sunday … 7 = Saturday.
int weekdayOf(const CalendarDate& date);
bool isValidDate(const CalendarDate& date);
// The system's local date now.
CalendarDate today();
// `date` moved by `days` (any sign) through the real calendar.
CalendarDate addDays(const CalendarDate& date, int days);

// Rows of the grid for a month: the weeks it touches, 4 to 6.
int rowsOfMonth(int year, int month);

class CalendarModel {
  public:
    explicit CalendarModel(CalendarDate initial = today());

    const CalendarDate& current() const { return current_; }
    uint32_t marks() const { return marks_; }
    void setMarks(uint32_t marks) { marks_ = marks; }
    bool isMarked(int day) const { return day >= 1 && day <= 31 && (marks_ >> (day - 1)) & 1; }

    // Each change below refuses a date outside years 3 … 9999 (the date
    // stays) and returns whether the date changed.
    bool setDate(const CalendarDate& date);
    bool stepDays(int days);
    // Month and year steps keep the day where the new month has it, else
    // take its last day (31 January + one month → the end of February).
    bool stepMonths(int months);
    bool stepYears(int years);
    // Typed values: the year within 3 … 9999, the month within 1 … 12;
    // anything else is refused.
    bool setYear(int year);
    bool setMonth(int month);

    // The parent is told when the date differs from the last one it was
    // told; true once per such change.
    bool takeNotification();

    // The grid: rows × 7 cells, Sunday first, starting with the Sunday on or
    // before the 1st of the current month.
    int rows() const { return rowsOfMonth(current_.year, current_.month); }
    CalendarDate cellDate(int row, int column) const;
    bool inShownMonth(const CalendarDate& date) const {
        return date.year == current_.year && date.month == current_.month;
    }
    int selectedRow() const;
    int selectedColumn() const { return weekdayOf(current_) - 1; }

  private:
    bool acceptable(const CalendarDate& date) const;

    CalendarDate current_;
    CalendarDate lastNotified_{};
    bool notified_ = false;
    uint32_t marks_ = 0;
};

}  // namespace vtl::viewer
