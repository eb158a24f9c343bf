// The calendar's date rules: grid size, steps, bounds and notifications.

#include "viewer/core/calendar_model.h"

#include <gtest/gtest.h>

namespace vtl::viewer {
namespace {

// Row counts follow from the first weekday and the month's length. February 2009 starts on a
// Sunday with 28 days, filling exactly 4 rows. August 2009 starts on a Saturday, so its 31 days
// need 6.
TEST(CalendarModelTest, GridRowsAndCells) {
    struct Case {
        int year, month, rows;
    };
    for (auto c : {Case{2009, 2, 4}, Case{2009, 8, 6}, Case{2009, 3, 5}, Case{2024, 2, 5}}) {
        EXPECT_EQ(rowsOfMonth(c.year, c.month), c.rows) << c.year << "-" << c.month;
    }
    EXPECT_EQ(weekdayOf({2009, 2, 1}), 1);  // a Sunday
    EXPECT_EQ(weekdayOf({2009, 8, 1}), 7);  // a Saturday
    EXPECT_EQ(weekdayOf({2000, 1, 1}), 7);
    CalendarModel august({2009, 8, 15});
    // Cell (0,0) is the Sunday before August 1, July 26. Cell (5,6) is the last cell, 41 days
    // later: September 5.
    EXPECT_EQ(august.cellDate(0, 0), (CalendarDate{2009, 7, 26}));
    EXPECT_EQ(august.cellDate(5, 6), (CalendarDate{2009, 9, 5}));
    // August 1 sits in row 0, column 6, so August 15, two weeks later, is in row 2 of the same
    // column.
    EXPECT_EQ(august.selectedRow(), 2);
    EXPECT_EQ(august.selectedColumn(), 6);
    EXPECT_EQ(addDays({2008, 12, 31}, 60), (CalendarDate{2009, 3, 1}));
    // addDays steps below year 3, although the model refuses year 2 through setYear.
    EXPECT_EQ(addDays({3, 1, 1}, -1), (CalendarDate{2, 12, 31}));
}

TEST(CalendarModelTest, StepsClampTheDayAndStopAtTheBounds) {
    CalendarModel model({2009, 1, 31});
    // January 31 plus one month clamps to February 28; in leap year 2008 it lands on February 29.
    EXPECT_TRUE(model.stepMonths(1));
    EXPECT_EQ(model.current(), (CalendarDate{2009, 2, 28}));
    model.setDate({2008, 1, 31});
    model.stepMonths(1);
    EXPECT_EQ(model.current(), (CalendarDate{2008, 2, 29}));
    EXPECT_TRUE(model.stepYears(1));
    EXPECT_EQ(model.current(), (CalendarDate{2009, 2, 28}));
    EXPECT_TRUE(model.stepDays(7));
    EXPECT_EQ(model.current(), (CalendarDate{2009, 3, 7}));

    // At 3-01-01, every backward step fails and the date stays unchanged.
    model.setDate({3, 1, 1});
    EXPECT_FALSE(model.stepMonths(-1));
    EXPECT_FALSE(model.stepDays(-1));
    EXPECT_FALSE(model.stepYears(-1));
    EXPECT_EQ(model.current(), (CalendarDate{3, 1, 1}));
    model.setDate({9999, 12, 31});
    EXPECT_FALSE(model.stepDays(1));

    model.setDate({2009, 5, 31});
    for (int refused : {0, 2, 10000, -1})
        EXPECT_FALSE(model.setYear(refused)) << refused;
    for (int refused : {0, 13})
        EXPECT_FALSE(model.setMonth(refused)) << refused;
    EXPECT_EQ(model.current(), (CalendarDate{2009, 5, 31}));
    EXPECT_TRUE(model.setMonth(6));
    // Setting month 6 on May 31 clamps the day to June 30.
    EXPECT_EQ(model.current(), (CalendarDate{2009, 6, 30}));
    EXPECT_TRUE(model.setYear(3));
    EXPECT_EQ(model.current(), (CalendarDate{3, 6, 30}));
}

TEST(CalendarModelTest, NotifiesOncePerChange) {
    CalendarModel model({2009, 8, 1});
    EXPECT_TRUE(model.takeNotification());  // the first date is news
    EXPECT_FALSE(model.takeNotification());
    EXPECT_TRUE(model.setDate({2009, 8, 2}));
    EXPECT_TRUE(model.takeNotification());
    // Setting the date it already holds returns false and queues no notification.
    EXPECT_FALSE(model.setDate({2009, 8, 2}));
    EXPECT_FALSE(model.takeNotification());
    // There and back before anyone was told: nothing to tell.
    model.stepDays(1);
    model.stepDays(-1);
    EXPECT_FALSE(model.takeNotification());
}

}  // namespace
}  // namespace vtl::viewer
