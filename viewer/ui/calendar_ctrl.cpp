/*
 * A hand-drawn month grid over a CalendarModel, which holds the chosen date, the marked days and
 * the grid's rows and cells. Mouse, wheel and key handlers and the inline year/month editor each
 * change the model and then call changed(). That call repaints and emits dateChanged only when the
 * model reports a notification is due. The geometry helpers are shared by painting and hit
 * testing, so what is drawn and what a click finds always agree. Header buttons grab the mouse on
 * press and act only on release over the same button.
 */
#include "viewer/ui/calendar_ctrl.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace vtl::viewer {
namespace {

// Indexed by month - 1 in title() and monthTitleRect(), so month must be 1..12.
constexpr const char* kMonthNames[12] = {"January",   "Feburary", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
// Column 0 is Sunday; the day-name row, the grid and the red Sunday colour all follow this order.
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const QColor kMarked(255, 255, 0);
const QColor kOtherMonth(130, 130, 130);
const QColor kSunday(255, 0, 0);
const QColor kSelectedUnfocused(100, 100, 100);

// Sizes are in pixels; the title rects measure with the same arial(15, true) the painter uses, so
// hit tests match the drawn title.
QFont arial(int pixels, bool bold) {
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Text colour for the focused selected cell, for example white (255,255,255) becomes black and
// marked yellow (255,255,0) becomes (0,0,255).
QColor inverted(const QColor& c) {
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

}  // namespace

// model_ starts at today(); the constructor never calls changed(), so no dateChanged is emitted
// here.
CalendarCtrl::CalendarCtrl(QWidget* parent) : QWidget(parent), model_(today()) {
    setObjectName("CalendarCtrl");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    // One hidden line edit serves both the year and the month; openEditor moves it over the
    // clicked title.
    editor_ = new QLineEdit(this);
    editor_->hide();
    connect(editor_, &QLineEdit::returnPressed, this, &CalendarCtrl::confirmEditor);
    // editingFinished also fires on focus loss: then the box hides without confirmEditor, so the
    // typed value is dropped. On Return the box still has focus and confirmEditor hides it
    // instead.
    connect(editor_, &QLineEdit::editingFinished, editor_, [this] {
        if (!editor_->hasFocus()) editor_->hide();
    });
}

// Goes through changed(), so a date set from code also emits dateChanged whenever the model flags
// one.
void CalendarCtrl::setDate(const CalendarDate& date) {
    model_.setDate(date);
    changed();
}

// Marks only recolour days, so this repaints directly and never emits dateChanged.
void CalendarCtrl::setMarks(uint32_t marks) {
    model_.setMarks(marks);
    update();
}

// takeNotification consumes the model's pending flag, so extra calls after one change emit at most
// once.
void CalendarCtrl::changed() {
    update();
    if (model_.takeNotification()) {
        const CalendarDate d = model_.current();
        emit dateChanged(d.year, d.month, d.day);
    }
}

// The year is right-aligned in four columns, matching the " 0000" width that yearTitleRect
// measures.
QString CalendarCtrl::title() const {
    return QString::asprintf("%s %4d", kMonthNames[model_.current().month - 1],
                             model_.current().year);
}

// Previous spans x 2..21 and next x 24..43; Today is 35 wide and ends 2 pixels from the right
// edge. All three are 20 high inside the 24-pixel header. Any other index falls to the Today rect.
QRect CalendarCtrl::buttonRect(int button) const {
    switch (button) {
        case kPrev:
            return {2, 2, 20, kHeaderHeight - 4};
        case kNext:
            return {24, 2, 20, kHeaderHeight - 4};
        default:
            return {width() - 37, 2, 35, kHeaderHeight - 4};
    }
}
QRect CalendarCtrl::prevButtonRect() const {
    return buttonRect(kPrev);
}
QRect CalendarCtrl::nextButtonRect() const {
    return buttonRect(kNext);
}
QRect CalendarCtrl::todayButtonRect() const {
    return buttonRect(kToday);
}

// "Month 0000" is centred as a whole. For example, width 240 with a month advance of 50 and a year
// advance of 40 gives left = (240-50-40)/2 = 75. The rect covers only the month name, so the year
// can be hit separately.
QRect CalendarCtrl::monthTitleRect() const {
    const QFontMetrics metrics(arial(15, true));
    const int month = metrics.horizontalAdvance(kMonthNames[model_.current().month - 1]);
    const int year = metrics.horizontalAdvance(" 0000");
    const int left = (width() - month - year) / 2;
    return {left, 2, month, kHeaderHeight - 4};
}

// Starts one pixel after the month rect and is as wide as " 0000", so clicks on the year digits
// open the year editor.
QRect CalendarCtrl::yearTitleRect() const {
    const QRect month = monthTitleRect();
    const QFontMetrics metrics(arial(15, true));
    return {month.right() + 1, 2, metrics.horizontalAdvance(" 0000"), kHeaderHeight - 4};
}

// Width is split into 7 equal columns, leaving remainder pixels unused, and the height below the
// header into model_.rows() rows. For example, 240×200 with 6 rows gives top 42 and cells 34×26.
// max(1, ...) keeps cells at least one pixel high on a widget shorter than the header.
QRect CalendarCtrl::cellRect(int row, int column) const {
    const int top = kHeaderHeight + kDayNamesHeight;
    const int rows = model_.rows();
    const int cellWidth = width() / 7;
    const int cellHeight = std::max(1, (height() - top) / rows);
    return {column * cellWidth, top + row * cellHeight, cellWidth, cellHeight};
}

// Returns the first button whose rect holds the point, or -1 when none does.
int CalendarCtrl::buttonAt(const QPoint& point) const {
    for (int b = 0; b < kButtons; ++b) {
        if (buttonRect(b).contains(point)) return b;
    }
    return -1;
}

void CalendarCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    // Header: a raised bar with the two arrows, the title and "Today".
    const QRect header(0, 0, width(), kHeaderHeight);
    // A light top and left edge on a dark fill gives the header its raised look.
    p.fillRect(header, pal.color(QPalette::Dark));
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(header.topLeft(), header.topRight());
    p.drawLine(header.topLeft(), header.bottomLeft());
    for (int b = 0; b < kButtons; ++b) {
        QRect r = buttonRect(b);
        // A button looks pressed only while the pointer is still over the button it went down on.
        const bool down = pressed_ == b && hover_ == b;
        if (hover_ == b || down) {
            // Light top-left with shadow bottom-right draws a raised button; swapping the pens
            // when down draws it sunken.
            p.setPen(down ? pal.color(QPalette::Shadow) : pal.color(QPalette::Light));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(down ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        // A sunken button also shifts its glyph one pixel right and down.
        if (down) r.translate(1, 1);
        p.setPen(pal.color(QPalette::HighlightedText));
        if (b == kToday) {
            p.setFont(arial(12, false));
            p.drawText(r, Qt::AlignCenter, "Today");
            continue;
        }
        // Eight short lines make a filled triangle.
        const int cx = r.center().x();
        const int cy = r.center().y();
        // Column i of 8 reaches i/2 pixels either side of the centre, so i=7 spans cy-3..cy+3.
        // kPrev starts the point at the left, kNext at the right.
        for (int i = 0; i < 8; ++i) {
            const int x = b == kPrev ? cx - 4 + i : cx + 4 - i;
            p.drawLine(x, cy - i / 2, x, cy + i / 2);
        }
    }
    p.setFont(arial(15, true));
    p.setPen(pal.color(QPalette::HighlightedText));
    // Drawing into the union of the two hit rects keeps the painted title where the editor and hit
    // tests expect it.
    p.drawText(monthTitleRect().united(yearTitleRect()), Qt::AlignCenter, title());

    // Day names.
    const QRect names(0, kHeaderHeight, width(), kDayNamesHeight);
    p.fillRect(names, Qt::black);
    p.setFont(arial(12, false));
    for (int c = 0; c < 7; ++c) {
        p.setPen(c == 0 ? kSunday : Qt::white);
        p.drawText(QRect(c * (width() / 7), kHeaderHeight, width() / 7, kDayNamesHeight),
                   Qt::AlignCenter, kDayNames[c]);
    }

    // The grid.
    const CalendarDate now = today();
    // Focus decides the selection colour, which is why focusInEvent and focusOutEvent only
    // repaint.
    const bool focused = hasFocus();
    for (int row = 0; row < model_.rows(); ++row) {
        for (int column = 0; column < 7; ++column) {
            const QRect cell = cellRect(row, column);
            // Cells outside the shown month hold days of the neighbouring months; they are greyed
            // below.
            const CalendarDate date = model_.cellDate(row, column);
            p.fillRect(cell, Qt::black);
            // Today gets a red outline drawn one pixel in, so its right and bottom edges stay
            // inside the cell.
            if (date == now) {
                p.setPen(kSunday);
                p.drawRect(cell.adjusted(0, 0, -1, -1));
            }
            const bool selected = row == model_.selectedRow() && column == model_.selectedColumn();
            if (selected) {
                p.fillRect(cell.adjusted(2, 2, -2, -2),
                           focused ? pal.color(QPalette::Button) : kSelectedUnfocused);
            }
            QColor colour = Qt::white;
            QFont font = arial(13, false);
            // Priority: other-month grey, then marked yellow in bold, then Sunday red, else white.
            if (!model_.inShownMonth(date)) {
                colour = kOtherMonth;
            } else if (model_.isMarked(date.day)) {
                // The mark wins over Sunday red.
                colour = kMarked;
                font = arial(14, true);
            } else if (column == 0) {
                colour = kSunday;
            }
            if (selected && focused) colour = inverted(colour);
            p.setFont(font);
            p.setPen(colour);
            p.drawText(cell.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QString::number(date.day));
        }
    }
}

void CalendarCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Focus is taken first, so the selection repaints in its focused colour.
    setFocus();
    if (const int b = buttonAt(at); b >= 0) {
        pressed_ = b;
        hover_ = b;
        // The grab keeps move and release events coming after the pointer leaves the widget, so
        // the release always clears pressed_.
        grabMouse();
        update();
        return;
    }
    // Title clicks open the editor instead of changing the date; the year rect is tested first.
    if (yearTitleRect().contains(at)) return openEditor(EditPart::Year);
    if (monthTitleRect().contains(at)) return openEditor(EditPart::Month);
    for (int row = 0; row < model_.rows(); ++row) {
        for (int column = 0; column < 7; ++column) {
            if (cellRect(row, column).contains(at)) {
                // A greyed cell selects that date, which may lie in the month before or after the
                // one shown.
                model_.setDate(model_.cellDate(row, column));
                return changed();
            }
        }
    }
}

void CalendarCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // Releases after a cell or title click have no pressed button and do nothing.
    if (pressed_ < 0) return;
    const int b = pressed_;
    pressed_ = -1;
    releaseMouse();
    // The action runs only over the same button. Releasing elsewhere cancels it, but changed()
    // still repaints to clear the sunken look.
    if (buttonAt(event->position().toPoint()) == b) {
        if (b == kToday) model_.setDate(today());
        if (b == kPrev) model_.stepMonths(-1);
        if (b == kNext) model_.stepMonths(1);
    }
    changed();
}

void CalendarCtrl::mouseMoveEvent(QMouseEvent* event) {
    const int b = buttonAt(event->position().toPoint());
    // Repaints only when the hovered button changes, not on every move.
    if (b != hover_) {
        hover_ = b;
        update();
    }
}

void CalendarCtrl::leaveEvent(QEvent*) {
    hover_ = -1;
    update();
}

void CalendarCtrl::wheelEvent(QWheelEvent* event) {
    // Away from the user: back a month, as Page Up.
    model_.stepMonths(event->angleDelta().y() > 0 ? -1 : 1);
    changed();
}

void CalendarCtrl::keyPressEvent(QKeyEvent* event) {
    // Arrows step a day or a week; Page Up/Down step a month, or a year with Ctrl held.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Left:
            model_.stepDays(-1);
            break;
        case Qt::Key_Right:
            model_.stepDays(1);
            break;
        case Qt::Key_Up:
            model_.stepDays(-7);
            break;
        case Qt::Key_Down:
            model_.stepDays(7);
            break;
        case Qt::Key_PageUp:
            ctrl ? model_.stepYears(-1) : model_.stepMonths(-1);
            break;
        case Qt::Key_PageDown:
            ctrl ? model_.stepYears(1) : model_.stepMonths(1);
            break;
        default:
            // Other keys go to QWidget so they can reach the parent, and changed() is skipped for
            // them.
            return QWidget::keyPressEvent(event);
    }
    changed();
}

void CalendarCtrl::focusInEvent(QFocusEvent*) {
    update();
}
void CalendarCtrl::focusOutEvent(QFocusEvent*) {
    update();
}

void CalendarCtrl::openEditor(EditPart part) {
    // editing_ tells confirmEditor which part the typed number sets.
    editing_ = part;
    const QRect r = part == EditPart::Year ? yearTitleRect() : monthTitleRect();
    editor_->setGeometry(r);
    editor_->setText(
        QString::number(part == EditPart::Year ? model_.current().year : model_.current().month));
    editor_->show();
    // The calendar loses focus here, so its selection repaints in the unfocused grey until
    // confirmEditor takes focus back.
    editor_->setFocus();
    editor_->selectAll();
}

void CalendarCtrl::confirmEditor() {
    bool ok = false;
    // Text that is not a number leaves ok false, so the model is not touched.
    const int value = editor_->text().trimmed().toInt(&ok);
    // Refused values leave the date as it is.
    if (ok) editing_ == EditPart::Year ? model_.setYear(value) : model_.setMonth(value);
    editor_->hide();
    setFocus();
    // Emits dateChanged if setYear or setMonth moved the date.
    changed();
}

}  // namespace vtl::viewer
