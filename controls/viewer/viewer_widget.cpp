#include "controls/viewer/viewer_widget.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/viewer/caption_bar.h"
#include "controls/viewer/viewer_control.h"
#include "controls/viewer/viewer_ids.h"
#include "platform/qt/ui_thread.h"

namespace vtl::viewer {
namespace {

// The stock events carry the platform's key codes: letters and digits as
// their upper-case characters, Esc as 0x1B.
int16_t keyCode(const QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) return 0x1B;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 0x0D;
    if (key == Qt::Key_Space) return 0x20;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<int16_t>(key);
    return static_cast<int16_t>(key & 0x7FFF);
}

// Shift 1, Ctrl 2, Alt 4.
int16_t shiftState(Qt::KeyboardModifiers m) {
    return static_cast<int16_t>((m & Qt::ShiftModifier ? 1 : 0) |
                                (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0));
}

// Left 1, right 2, middle 4.
int16_t buttonState(Qt::MouseButtons b) {
    return static_cast<int16_t>((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) |
                                (b & Qt::MiddleButton ? 4 : 0));
}

}  // namespace

ViewerWidget::ViewerWidget(ViewerControl* control, QWidget* parent)
    : QWidget(parent), control_(control), controller_(control->controller()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    bar_ = new CaptionBar(this);
    created_ = controller_.createWindow(qt::uiPoster(), this);
}

ViewerWidget::~ViewerWidget() {
    controller_.detachSurface();
    // Our own children are gone before the control may be released below.
}

void ViewerWidget::captionChanged(const CaptionState& caption) {
    bar_->setCaption(caption);
    if (caption.shown) {
        placeCaptionBar();
        bar_->show();
        bar_->raise();
    } else {
        bar_->hide();
    }
}

void ViewerWidget::placeCaptionBar() {
    bar_->setGeometry(0, 0, width(), captionBarHeight(width()));
}

void ViewerWidget::backgroundChanged(uint32_t bgr) {
    background_ = QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    update();
}

void ViewerWidget::showAboutBox() {
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("About OrvViewerCtrl"));
    box.resize(475, 320);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(QStringLiteral("OrvViewerCtrl ActiveX Control, Version 1.0.0.1")));
    box.exec();
}

void ViewerWidget::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), background_);
}

void ViewerWidget::resizeEvent(QResizeEvent*) {
    if (bar_->isVisible()) placeCaptionBar();
    controller_.sizeChanged();
    if (bar_->isVisible()) bar_->raise();
}

void ViewerWidget::fireKey(int32_t dispid, QKeyEvent* event) {
    int16_t code = keyCode(event);
    controller_.events().fire(dispid,
                              {com::Pointer{&code, sizeof code}, shiftState(event->modifiers())});
}

void ViewerWidget::fireMouse(int32_t dispid, QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const Qt::MouseButtons buttons =
        dispid == event::MouseMove ? event->buttons() : Qt::MouseButtons(event->button());
    controller_.events().fire(dispid, {buttonState(buttons), shiftState(event->modifiers()),
                                       static_cast<int32_t>(at.x()), static_cast<int32_t>(at.y())});
}

void ViewerWidget::keyPressEvent(QKeyEvent* event) {
    fireKey(event::KeyDown, event);
}

void ViewerWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    controller_.keyReleased(keyCode(event) == 'F' ? (event->text() == "f" ? 'f' : 'F')
                                                  : keyCode(event));
    fireKey(event::KeyUp, event);
}

void ViewerWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    fireMouse(event::MouseDown, event);
}
void ViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    fireMouse(event::MouseMove, event);
}
void ViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
    fireMouse(event::MouseUp, event);
}

}  // namespace vtl::viewer
