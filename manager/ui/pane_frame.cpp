/*
 * Hosts one pane: the control's widget at the bottom, a transparent input widget above it that
 * covers the whole pane, and a message label that is raised above both when shown. The input layer
 * and the label do no event handling of their own; this frame's event filter handles their events
 * and turns them into signals carrying the slot number. Presses, double-clicks, right clicks, pane
 * drags and channel drops all arrive through the input layer.
 */
#include "manager/ui/pane_frame.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace vtl::manager::ui {

PaneFrame::PaneFrame(int slot, QWidget* parent)
    : QWidget(parent), slot_(slot), input_(new QWidget(this)), message_(new QLabel(this)) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    setPalette(p);
    // The input layer paints nothing, so the video below shows through.
    input_->setAcceptDrops(true);
    input_->installEventFilter(this);
    // With tracking off, move events reach the filter only while a button is held, which is all
    // the drag check needs.
    input_->setMouseTracking(false);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setAutoFillBackground(true);
    QPalette mp = message_->palette();
    mp.setColor(QPalette::Window, QColor(0x40, 0x00, 0x00));
    mp.setColor(QPalette::WindowText, Qt::white);
    message_->setPalette(mp);
    message_->installEventFilter(this);
    message_->hide();
}

void PaneFrame::setControlWidget(QWidget* widget) {
    control_ = widget;
    if (!widget) return;
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    // A control widget shown later would otherwise cover the input layer and the message label, so
    // both are raised back above it.
    input_->raise();
    message_->raise();
}

void PaneFrame::resizeEvent(QResizeEvent*) {
    if (control_) control_->setGeometry(rect());
    // The message label is not resized here; it keeps the area last passed to showMessage.
    input_->setGeometry(rect());
}

void PaneFrame::showMessage(const QString& text, const QRect& area) {
    if (text.isEmpty()) {
        message_->hide();
        return;
    }
    message_->setText(text);
    message_->setGeometry(area);
    message_->show();
    message_->raise();
}

QString PaneFrame::message() const {
    return message_->isVisible() ? message_->text() : QString();
}

bool PaneFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == message_) {
        if (event->type() == QEvent::MouseButtonPress) {
            emit messageClicked(slot_);
            return true;
        }
        return false;
    }
    if (watched != input_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                pressed_ = true;
                pressPos_ = e->position().toPoint();
                emit clicked(slot_);
            }
            // Presses with any button are consumed so the control below never sees them; only a
            // left press arms a drag and emits clicked.
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // For example, with a start distance of 10, a move of 6 right and 4 down starts the
            // drag, while 5 and 4 does not.
            if (pressed_ && draggable_ &&
                (e->position().toPoint() - pressPos_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // Clearing pressed_ before exec, which runs its own event loop until the drop,
                // allows only one drag per press.
                pressed_ = false;
                auto* drag = new QDrag(this);
                auto* data = new QMimeData;
                // The payload is the slot as decimal text.
                data->setData(kPaneMime, QByteArray::number(slot_));
                drag->setMimeData(data);
                drag->exec(Qt::MoveAction);
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressed_ = false;
            return true;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                emit doubleClicked(slot_);
            return true;
        case QEvent::ContextMenu:
            emit menuRequested(slot_, static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // Only channel items are accepted here, so a pane dragged onto another pane is
            // refused.
            if (e->mimeData()->hasFormat(kChannelMime)) e->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QList<QByteArray> parts = e->mimeData()->data(kChannelMime).split(' ');
            // The payload must be exactly "position channel" separated by one space, e.g. "3 1"
            // gives channelDropped(slot, 3, 1); any other shape is consumed without a signal.
            if (parts.size() == 2) {
                e->acceptProposedAction();
                emit channelDropped(slot_, parts[0].toInt(), parts[1].toInt());
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace vtl::manager::ui
