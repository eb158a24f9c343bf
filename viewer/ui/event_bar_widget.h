#pragma once
// The bar of event marks under a player screen: draws an EventBarModel and
// moves its marker by clicks and drags.

#include <QWidget>

#include "viewer/core/event_bar.h"

namespace vtl::viewer {

class EventBarWidget : public QWidget {
    Q_OBJECT
  public:
    EventBarWidget(EventBarModel& model, QWidget* parent);

  signals:
    // The marker moved: its share of the maximum.
    void markerMoved(double fraction);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool onMarker(const QPoint& at) const;
    void moveMarker(uint32_t frame);

    EventBarModel& model_;
    bool hover_ = false;
    bool dragging_ = false;
};

}  // namespace vtl::viewer
