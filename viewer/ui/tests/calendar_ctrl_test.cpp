// The calendar control offscreen: notifications, keys, the edit box, and
// what it draws, read back with ImageMagick.

#include "viewer/ui/calendar_ctrl.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "formats/avi/tests/test_media.h"

namespace vtl::viewer {
namespace {

// QApplication holds a reference to argc, so it lives at file scope, beyond each fixture.
int argc = 1;
char name[] = "calendar_ctrl_test";
char* argv[] = {name, nullptr};

class CalendarCtrlTest : public ::testing::Test {
  protected:
    // Made and ended with each test, before and after its widgets.
    QApplication app{argc, argv};
    CalendarCtrl calendar;
    // Declared after the calendar, so the spy sees every dateChanged the calendar sends.
    QSignalSpy changes{&calendar, &CalendarCtrl::dateChanged};
};

TEST_F(CalendarCtrlTest, NotifiesOncePerNewDate) {
    calendar.setDate({2009, 8, 6});
    calendar.setDate({2009, 8, 6});
    // The repeated date emits nothing: there is one signal, and its second argument carries the
    // month.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(1).toInt(), 8);
    calendar.setDate({2009, 2, 1});
    EXPECT_EQ(calendar.model().rows(), 4);
    calendar.setDate({2009, 8, 1});
    EXPECT_EQ(calendar.model().rows(), 6);
    // Three signals: the first date and the two later ones.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(CalendarCtrlTest, KeysWheelAndButtonsMoveWithinTheBounds) {
    calendar.show();
    calendar.setFocus();
    calendar.setDate({2009, 1, 31});
    QTest::keyClick(&calendar, Qt::Key_PageDown);
    // PageDown moves one month and clamps the 31st to the shorter month's last day; with Ctrl it
    // moves one year.
    EXPECT_EQ(calendar.date(), (CalendarDate{2009, 2, 28}));
    QTest::keyClick(&calendar, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(calendar.date(), (CalendarDate{2010, 2, 28}));
    QTest::keyClick(&calendar, Qt::Key_Down);
    QTest::keyClick(&calendar, Qt::Key_Left);
    // Down adds a week and Left takes a day, so the 28th goes to the 7th of the next month, then
    // to the 6th.
    EXPECT_EQ(calendar.date(), (CalendarDate{2010, 3, 6}));
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.prevButtonRect().center());
    // The previous-month button keeps the day.
    EXPECT_EQ(calendar.date(), (CalendarDate{2010, 2, 6}));
    // A day of the next month shown in the grid moves there.
    const auto& model = calendar.model();
    QTest::mouseClick(&calendar, Qt::LeftButton, {},
                      calendar.cellRect(model.rows() - 1, 6).center());
    EXPECT_EQ(calendar.date(), (CalendarDate{2010, 3, 6}));

    calendar.setDate({3, 1, 1});
    const int before = changes.count();
    // PageUp, Left and a wheel turn all leave this date unchanged and emit nothing.
    QTest::keyClick(&calendar, Qt::Key_PageUp);
    QTest::keyClick(&calendar, Qt::Key_Left);
    QWheelEvent wheel(QPointF(50, 100), calendar.mapToGlobal(QPointF(50, 100)), {}, {0, 120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&calendar, &wheel);
    EXPECT_EQ(calendar.date(), (CalendarDate{3, 1, 1}));
    EXPECT_EQ(changes.count(), before);
}

TEST_F(CalendarCtrlTest, TypedYearAndMonthOutsideTheBoundsAreRefused) {
    calendar.show();
    calendar.setDate({2009, 5, 31});
    struct Case {
        CalendarCtrl::EditPart part;
        const char* typed;
    };
    // For year 0, year 10000, month 13 and a non-number, Return closes the editor each time and
    // keeps the date.
    for (auto c :
         {Case{CalendarCtrl::EditPart::Year, "0"}, Case{CalendarCtrl::EditPart::Year, "10000"},
          Case{CalendarCtrl::EditPart::Month, "13"}, Case{CalendarCtrl::EditPart::Month, "x"}}) {
        calendar.openEditor(c.part);
        ASSERT_TRUE(calendar.editor()->isVisible());
        calendar.editor()->setText(c.typed);
        QTest::keyClick(calendar.editor(), Qt::Key_Return);
        EXPECT_FALSE(calendar.editor()->isVisible());
        EXPECT_EQ(calendar.date(), (CalendarDate{2009, 5, 31})) << c.typed;
    }
    calendar.openEditor(CalendarCtrl::EditPart::Month);
    // The editor opens on the current month; moving the 31st into a 30-day month clamps it to the
    // 30th.
    EXPECT_EQ(calendar.editor()->text(), "5");
    calendar.editor()->setText("6");
    QTest::keyClick(calendar.editor(), Qt::Key_Return);
    EXPECT_EQ(calendar.date(), (CalendarDate{2009, 6, 30}));
}

// How many pixels of `colour` the area of `file` holds.
double colourShare(const std::filesystem::path& file, const QRect& r, const char* colour) {
    const auto result = avi::test::run(
        "convert " + avi::test::quote(file) + " -crop " +
        QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString() +
        " +repage -fill black +opaque '" + colour + "' -fill white -opaque '" + colour +
        "' -format '%[fx:mean]' info:");
    // atof gives 0 on unreadable output; the exit code check reports that case.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return std::atof(result.output.c_str());
}

TEST_F(CalendarCtrlTest, MarkedDayIsYellowAndTheNeighbouringMonthsSameDayGrey) {
    calendar.resize(280, 220);
    calendar.show();
    calendar.setDate({2009, 5, 20});  // May 2009 ends on a Sunday: June 1 … 6 follow
    // Bit 5 marks the sixth, whose cell sits in row 1, column 3.
    calendar.setMarks(1u << 5);
    calendar.clearFocus();
    const auto file = avi::test::scratchFolder("calendar") / "grab.png";
    ASSERT_TRUE(calendar.grab().save(QString::fromStdString(file.string())));
    const QRect may6 = calendar.cellRect(1, 3);
    const QRect june6 = calendar.cellRect(5, 6);
    const QRect may7 = calendar.cellRect(1, 4);
    EXPECT_GT(colourShare(file, may6, "rgb(255,255,0)"), 0.0);
    // The next month's sixth, shown at the bottom, is grey and not marked; the unmarked seventh
    // stays white.
    EXPECT_EQ(colourShare(file, june6, "rgb(255,255,0)"), 0.0);
    EXPECT_GT(colourShare(file, june6, "rgb(130,130,130)"), 0.0);
    EXPECT_EQ(colourShare(file, may7, "rgb(255,255,0)"), 0.0);
    EXPECT_GT(colourShare(file, may7, "rgb(255,255,255)"), 0.0);
    // A marked Sunday: yellow, not red.
    calendar.setMarks(1u << 2);  // May 3 2009, a Sunday
    ASSERT_TRUE(calendar.grab().save(QString::fromStdString(file.string())));
    const QRect may3 = calendar.cellRect(1, 0);
    EXPECT_GT(colourShare(file, may3, "rgb(255,255,0)"), 0.0);
    // Only the cell's interior, 2 pixels in from each edge, must carry no red.
    EXPECT_EQ(colourShare(file, may3.adjusted(2, 2, -2, -2), "rgb(255,0,0)"), 0.0);
}

}  // namespace
}  // namespace vtl::viewer
