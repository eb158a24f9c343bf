/*
 * Turns Qt input into the stock events and keeps the caption bar in place. The key and mouse
 * handlers translate Qt codes, modifiers and buttons into the platform's numeric forms and fire
 * them through the shared event sinks. A key release also reaches the subclass through keyReleased
 * before KeyUp is fired. The widget paints only its background colour. On a resize it re-places a
 * visible bar, lets the subclass react through sizeChanged, and then raises the bar again.
 */
#include "controls/common/control_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/common/caption_bar.h"
#include "controls/common/member_table.h"

namespace vtl::control {
namespace {

// The stock events carry the platform's key codes: letters and digits as
// their upper-case characters, Esc as 0x1B.
int16_t keyCode(const QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) return kEscapeKey;
    // Both Return and the keypad Enter give carriage return 0x0D.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 0x0D;
    if (key == Qt::Key_Space) return 0x20;
    // Qt's codes for A to Z and 0 to 9 equal their ASCII upper-case characters, so they pass
    // through unchanged.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<int16_t>(key);
    // Any other key keeps only its low 15 bits, so it fits a non-negative int16_t.
    return static_cast<int16_t>(key & 0x7FFF);
}

// Shift 1, Ctrl 2, Alt 4.
int16_t shiftState(Qt::KeyboardModifiers m) {
    // For example, Ctrl with Shift gives 3.
    return static_cast<int16_t>((m & Qt::ShiftModifier ? 1 : 0) |
                                (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0));
}

// Left 1, right 2, middle 4.
int16_t buttonState(Qt::MouseButtons b) {
    // For example, left with middle held gives 5.
    return static_cast<int16_t>((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) |
                                (b & Qt::MiddleButton ? 4 : 0));
}

}  // namespace

ControlWidget::ControlWidget(QWidget* parent, com::EventSinks& events)
    : QWidget(parent), events_(events) {
    // paintEvent fills the whole rectangle, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Takes focus by both click and tab, so the key handlers receive input.
    setFocusPolicy(Qt::StrongFocus);
    // A Qt child, so it is deleted together with this widget.
    bar_ = new CaptionBar(this);
}

void ControlWidget::captionChanged(const CaptionState& caption) {
    bar_->setCaption(caption);
    // The bar is placed before it is shown, so it appears at the current width, and it is raised
    // above sibling child windows.
    if (caption.shown) {
        placeCaptionBar();
        bar_->show();
        bar_->raise();
    } else {
        bar_->hide();
    }
}

void ControlWidget::placeCaptionBar() {
    // Full width at the top; its height follows the width through captionBarHeight.
    bar_->setGeometry(0, 0, width(), captionBarHeight(width()));
}

void ControlWidget::backgroundChanged(uint32_t bgr) {
    // The colour arrives in BGR order, the reverse of the caption bar's rgb(). For example,
    // 0x00FF0000 gives blue 255.
    background_ = QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    update();
}

void ControlWidget::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), background_);
}

void ControlWidget::resizeEvent(QResizeEvent*) {
    if (bar_->isVisible()) placeCaptionBar();
    // sizeChanged may move child windows, so the bar is raised again afterwards to stay on top.
    sizeChanged();
    if (bar_->isVisible()) bar_->raise();
}

void ControlWidget::keyPressEvent(QKeyEvent* event) {
    int16_t code = keyCode(event);
    // The key code goes as a pointer to the local int16_t together with its size.
    fire(events_, stock::KeyDown, com::Pointer{&code, sizeof code}, shiftState(event->modifiers()));
}

void ControlWidget::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat releases are skipped, so a held key gives one keyReleased and one KeyUp, while
    // the presses still repeat.
    if (event->isAutoRepeat()) return;
    int16_t code = keyCode(event);
    // A lower-case f is told apart only through the event text. Typing f passes 'f' to
    // keyReleased, while KeyUp still carries 'F'.
    keyReleased(code == 'F' && event->text() == "f" ? 'f' : code);
    fire(events_, stock::KeyUp, com::Pointer{&code, sizeof code}, shiftState(event->modifiers()));
}

void ControlWidget::fireMouse(QMouseEvent* event, MouseEvent which) {
    const bool move = which == MouseEvent::Move;
    const QPoint at = event->position().toPoint();
    // Move reports every button held; press and release report only the button that changed.
    const Qt::MouseButtons buttons = move ? event->buttons() : Qt::MouseButtons(event->button());
    const int16_t button = buttonState(buttons);
    const int16_t shift = shiftState(event->modifiers());
    // The position is truncated to whole pixels in the widget's coordinates.
    const auto x = static_cast<int32_t>(at.x());
    const auto y = static_cast<int32_t>(at.y());
    switch (which) {
        case MouseEvent::Down:
            fire(events_, stock::MouseDown, button, shift, x, y);
            break;
        case MouseEvent::Move:
            fire(events_, stock::MouseMove, button, shift, x, y);
            break;
        case MouseEvent::Up:
            fire(events_, stock::MouseUp, button, shift, x, y);
            break;
    }
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
    // Takes focus on a click, so later key events come to this control.
    setFocus(Qt::MouseFocusReason);
    fireMouse(event, MouseEvent::Down);
}
void ControlWidget::mouseMoveEvent(QMouseEvent* event) {
    fireMouse(event, MouseEvent::Move);
}
void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
    fireMouse(event, MouseEvent::Up);
}

}  // namespace vtl::control
