/*
 * Paints an EventBarModel as a strip: a two-pixel grey base line, red motion or blue input strokes
 * hanging below it for each drawn range, and a marker triangle above it. A click beside the marker
 * jumps to the next or previous mark on that side. A press on the marker starts a drag that moves
 * only onto marked frames. Each marker move goes through moveMarker, which sets the model,
 * repaints and emits markerMoved with the marker's fraction.
 */
#include "viewer/ui/event_bar_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace vtl::viewer {

namespace {

const QColor kBackground{226, 229, 232};
const QColor kLine{148, 148, 148};
const QColor kMotion{255, 0, 0};
const QColor kInput{0, 0, 255};
const QColor kMarkerHover{61, 134, 161};
const QColor kMarkerDragged{65, 189, 233};
constexpr int kStroke = 5;

}  // namespace

EventBarWidget::EventBarWidget(EventBarModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setMouseTracking(true);
}

void EventBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const int middle = height() / 2;
    p.setPen(kLine);
    // The base line sits at rows height/2-1 and height/2; strokes go below it and the marker
    // above.
    p.drawLine(3, middle - 1, width() - 4, middle - 1);
    p.drawLine(3, middle, width() - 4, middle);
    if (model_.empty()) return;
    for (const EventRange& r : model_.ranges()) {
        if (!r.drawn()) continue;
        p.setPen(r.motion() ? kMotion : kInput);
        const int from = model_.pixelOf(r.first, width());
        // max keeps every range at least one pixel column wide.
        const int to = std::max(from, model_.pixelOf(r.last, width()));
        for (int x = from; x <= to; ++x)
            p.drawLine(x, middle + 1, x, middle + kStroke);
    }
    const int x = model_.pixelOf(model_.marker(), width());
    QColor colour = Qt::black;
    if (hover_) colour = kMarkerHover;
    // While the pointer is on the marker, the hover colour wins over the drag colour.
    if (dragging_ && !hover_) colour = kMarkerDragged;
    p.setPen(colour);
    p.setBrush(colour);
    // The tip rests just above the base line, with the 6-pixel top edge at y 1.
    const QPoint triangle[] = {{x, middle - 2}, {x - 3, 1}, {x + 3, 1}};
    p.drawPolygon(triangle, 3);
}

// Within 3 pixels either side of the marker counts as on it; an empty model has nothing to hit.
bool EventBarWidget::onMarker(const QPoint& at) const {
    return !model_.empty() && std::abs(at.x() - model_.pixelOf(model_.marker(), width())) <= 3;
}

void EventBarWidget::moveMarker(uint32_t frame) {
    model_.setMarker(frame);
    update();
    emit markerMoved(model_.markerFraction());
}

void EventBarWidget::mousePressEvent(QMouseEvent* event) {
    if (model_.empty() || event->button() != Qt::LeftButton) return;
    if (onMarker(event->position().toPoint())) {
        dragging_ = true;
        return;
    }
    // Clicks right of the marker go to the next mark, others to the previous one. With no mark
    // that way, the marker stays.
    const bool right = event->position().x() > model_.pixelOf(model_.marker(), width());
    if (const auto to = right ? model_.nextMark() : model_.previousMark()) moveMarker(*to);
}

void EventBarWidget::mouseMoveEvent(QMouseEvent* event) {
    const bool over = onMarker(event->position().toPoint());
    if (over != hover_) {
        hover_ = over;
        update();
    }
    if (!dragging_ || model_.empty()) return;
    // Snaps to marked positions: the nearest mark towards the pointer.
    const int span = std::max(1, width() - 20);
    const int64_t frame = std::clamp<int64_t>(
        int64_t(event->position().x() - 3) * model_.maximum() / span, 0, model_.maximum());
    // Unmarked frames are skipped, so the marker moves only when the pointer is over a marked
    // frame.
    if (model_.marked(uint32_t(frame)) && uint32_t(frame) != model_.marker())
        moveMarker(uint32_t(frame));
}

void EventBarWidget::mouseReleaseEvent(QMouseEvent*) {
    // Any release ends the drag, even when none was running.
    dragging_ = false;
    update();
}

void EventBarWidget::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

}  // namespace vtl::viewer
