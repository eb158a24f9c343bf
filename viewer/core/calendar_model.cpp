/*
 * Calendar arithmetic on plain year, month and day values, plus the state of one calendar widget.
 * Dates move by turning them into a day count and back, and weekdays come from that count. The
 * model's grid maps a row and column to dates around the 1st of the shown month. Every change goes
 * through setDate, which refuses years outside the limits and reports whether the date moved.
 */
#include "viewer/core/calendar_model.h"

#include <ctime>

namespace vtl::viewer {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

namespace {

// Days since 1 March of year 0 of the proleptic Gregorian calendar; plain
// integers, so no time zone or daylight-saving rule can move a day.
long dayNumber(const CalendarDate& d) {
    // Counting years from March puts 29 February last in its year. For example, 1 March of year 0
    // gives 0 and 1 January 2000 gives 730425.
    const long y = d.month <= 2 ? d.year - 1 : d.year;
    const long m = d.month <= 2 ? d.month + 9 : d.month - 3;
    return 365 * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + d.day - 1;
}

CalendarDate fromDayNumber(long n) {
    // y is first estimated from n, then lowered by one when that estimate lands past the date, so
    // doy ends as the day within the March-based year.
    long y = (10000 * n + 14780) / 3652425;
    long doy = n - (365 * y + y / 4 - y / 100 + y / 400);
    if (doy < 0) {
        --y;
        doy = n - (365 * y + y / 4 - y / 100 + y / 400);
    }
    const long mi = (100 * doy + 52) / 3060;
    CalendarDate out;
    out.year = static_cast<int>(y + (mi + 2) / 12);
    out.month = static_cast<int>((mi + 2) % 12 + 1);
    out.day = static_cast<int>(doy - (mi * 306 + 5) / 10 + 1);
    return out;
}

}  // namespace

int weekdayOf(const CalendarDate& date) {
    // Day number 0 (1 March of year 0) was a Wednesday.
    const long n = dayNumber(date);
    // The double modulo keeps negative day numbers in 0..6. For 1 January 2000, day 730425 gives
    // 7, a Saturday.
    return static_cast<int>(((n + 3) % 7 + 7) % 7) + 1;
}

bool isValidDate(const CalendarDate& date) {
    return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= daysInMonth(date.year, date.month);
}

CalendarDate today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

CalendarDate addDays(const CalendarDate& date, int days) {
    return fromDayNumber(dayNumber(date) + days);
}

int rowsOfMonth(int year, int month) {
    // A month that starts on a Sunday with 28 days fills (1+28-2)/7+1 = 4 rows; one that starts on
    // a Saturday with 31 days needs 6.
    return (weekdayOf({year, month, 1}) + daysInMonth(year, month) - 2) / 7 + 1;
}

CalendarModel::CalendarModel(CalendarDate initial) : current_(initial) {}

bool CalendarModel::acceptable(const CalendarDate& date) const {
    return isValidDate(date) && date.year >= kMinYear && date.year <= kMaxYear;
}

bool CalendarModel::setDate(const CalendarDate& date) {
    // Setting the current date again also returns false.
    if (!acceptable(date) || date == current_) return false;
    current_ = date;
    return true;
}

bool CalendarModel::stepDays(int days) {
    return setDate(addDays(current_, days));
}

bool CalendarModel::stepMonths(int months) {
    const int index = current_.year * 12 + (current_.month - 1) + months;
    // For 31 January 2024 plus one month, the index is 2024×12+1, which gives February 2024, and
    // the day is cut to 29 below.
    CalendarDate next{index / 12, index % 12 + 1, current_.day};
    if (index < 0) return false;
    if (next.day > daysInMonth(next.year, next.month))
        next.day = daysInMonth(next.year, next.month);
    return setDate(next);
}

bool CalendarModel::stepYears(int years) {
    return stepMonths(12 * years);
}

bool CalendarModel::setYear(int year) {
    if (year < kMinYear || year > kMaxYear) return false;
    return stepYears(year - current_.year);
}

bool CalendarModel::setMonth(int month) {
    if (month < 1 || month > 12) return false;
    return stepMonths(month - current_.month);
}

bool CalendarModel::takeNotification() {
    if (notified_ && lastNotified_ == current_) return false;
    lastNotified_ = current_;
    notified_ = true;
    return true;
}

CalendarDate CalendarModel::cellDate(int row, int column) const {
    const CalendarDate first{current_.year, current_.month, 1};
    // Row 0, column 0 is the 1st of the month moved back by its weekday minus one, which is the
    // Sunday on or before it.
    return addDays(first, row * 7 + column - (weekdayOf(first) - 1));
}

int CalendarModel::selectedRow() const {
    // The blank cells before the 1st plus the days before the current one, divided into whole
    // weeks, give the row.
    return (weekdayOf({current_.year, current_.month, 1}) - 1 + current_.day - 1) / 7;
}

}  // namespace vtl::viewer
