/*
 * A widget that paints the latest picture of its output, converted by convertLatest into image_ at
 * the widget's size in device pixels and drawn without scaling. As a child of owner_ it ignores
 * mouse and focus so input reaches the owner; enterFullScreen and leaveFullScreen move it between
 * that and a frameless top-level window, switching the same attributes back and forth. While it is
 * a window, event forwards key and mouse input to the owner. A repaint reuses image_ when neither
 * the picture's sequence nor the target size has changed.
 */
#include "platform/graph/qt/video_surface.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScreen>

#include <cstdlib>

#include "platform/graph/picture_types.h"
#include "platform/graph/qt/video_output.h"

namespace vtl::qt::renderers {
namespace {

// The key, mouse button, mouse move and wheel events forwarded to the owner while in full screen.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

}  // namespace

VideoSurface::VideoSurface(QWidget* owner, std::shared_ptr<VideoOutput> output)
    : QWidget(owner), owner_(owner), output_(std::move(output)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // A full-screen surface has no parent to take it along.
    connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
}

void VideoSurface::enterFullScreen() {
    // Already a window: nothing to do, so repeated calls do not reparent or show again.
    if (isWindow()) return;
    // The owner's screen decides where the full-screen window goes; without an owner, Qt places
    // it.
    QScreen* screen = owner_ ? owner_->screen() : nullptr;
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // As a window it has to receive mouse and key input itself in order to forward it.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFocusPolicy(Qt::StrongFocus);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    showFullScreen();
    activateWindow();
    setFocus();
}

void VideoSurface::leaveFullScreen(const QRect& rect, bool visible) {
    // leaveFullScreen also serves plain moves and visibility changes, so reparenting happens only
    // when leaving a window.
    if (isWindow()) {
        setParent(owner_, Qt::Widget);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    setGeometry(rect);
    setVisible(visible);
}

bool VideoSurface::event(QEvent* event) {
    // Only a window forwards: as a child the surface is mouse-transparent and unfocusable, so
    // input reaches the owner directly. The clone is sent synchronously and freed once sendEvent
    // returns; returning true keeps the surface from handling it as well.
    if (isWindow() && owner_ && isInput(event->type())) {
        // The owner decides what keys and clicks mean, also in full screen.
        std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(owner_, copy.get());
        return true;
    }
    return QWidget::event(event);
}

bool VideoSurface::convertLatest() {
    const auto picture = output_->frames().latest();
    if (!picture) return false;
    const qreal ratio = devicePixelRatioF();
    // The target is in device pixels: a 100x50 widget at ratio 1.5 converts to 150x75.
    const QSize target(qRound(width() * ratio), qRound(height() * ratio));
    if (target.isEmpty()) return false;
    // Same picture at the same size: image_ already holds the result.
    if (picture->sequence == converted_ && target == shown_) return true;
    const int rowBytes =
        media::PictureConverter::directRowBytes(media::PixelLayout::RGB32, target.width());
    // The image is made rowBytes/4 pixels wide, so its bytesPerLine equals the converter's row
    // stride and rows may extend past the painted width.
    if (image_.bytesPerLine() != rowBytes || image_.height() != target.height()) {
        image_ = QImage(rowBytes / 4, target.height(), QImage::Format_RGB32);
        image_.setDevicePixelRatio(ratio);
    }
    if (!graph::wrapPicture(picture->type, const_cast<uint8_t*>(picture->data),
                            static_cast<int32_t>(picture->size), frame_.get()) ||
        !converter_.convertScaled(frame_.get(), media::PixelLayout::RGB32, target.width(),
                                  target.height(), image_.bits(), int(image_.bytesPerLine()),
                                  size_t(image_.sizeInBytes()))) {
        // converted_ and shown_ stay unchanged on failure, so the next paint tries again and this
        // one fills black.
        return false;
    }
    converted_ = picture->sequence;
    shown_ = target;
    return true;
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black when there is no picture yet, the widget has no area, or conversion failed.
    if (!convertLatest()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Already at the painted size: a plain copy, no scaling.
    painter.drawImage(QPointF(0, 0), image_, QRectF(QPointF(0, 0), QSizeF(shown_)));
    // Counts only pictures drawn, not black fills.
    ++painted_;
}

}  // namespace vtl::qt::renderers
