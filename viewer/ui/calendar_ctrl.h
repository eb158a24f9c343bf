#pragma once
// The viewer's month calendar: one month on a black grid, days holding
// recordings in bold yellow, today outlined in red. Moves by day, week,
// month and year with the mouse, the wheel and the keys, and tells its
// parent (dateChanged) whenever the chosen date becomes a different one.

#include <QLineEdit>
#include <QWidget>

#include "viewer/core/calendar_model.h"

namespace vtl::viewer {

class CalendarCtrl : public QWidget {
    Q_OBJECT
  public:
    explicit CalendarCtrl(QWidget* parent = nullptr);

    void setDate(const CalendarDate& date);
    CalendarDate date() const { return model_.current(); }
    void setMarks(uint32_t marks);
    uint32_t marks() const { return model_.marks(); }
    const CalendarModel& model() const { return model_; }

    enum class EditPart { Year, Month };
    // Opens the edit box over the year or the month name, as a click does.
    void openEditor(EditPart part);
    QLineEdit* editor() const { return editor_; }

    // Geometry, for drawing and for tests.
    QRect cellRect(int row, int column) const;
    QRect prevButtonRect() const;
    QRect nextButtonRect() const;
    QRect todayButtonRect() const;
    QRect monthTitleRect() const;
    QRect yearTitleRect() const;

    QSize sizeHint() const override { return {240, 200}; }

  signals:
    void dateChanged(int year, int month, int day);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    enum Button { kPrev, kNext, kToday, kButtons };
    static constexpr int kHeaderHeight = 24;
    static constexpr int kDayNamesHeight = 18;

    // Every change goes through here: redraw and notify when due.
    void changed();
    void confirmEditor();
    QRect buttonRect(int button) const;
    int buttonAt(const QPoint& point) const;
    QString title() const;

    CalendarModel model_;
    QLineEdit* editor_ = nullptr;
    EditPart editing_ = EditPart::Year;
    int hover_ = -1;
    int pressed_ = -1;
};

}  // namespace vtl::viewer
