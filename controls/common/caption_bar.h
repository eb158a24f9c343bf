#pragma once
// The caption bar across the top of a control: camera text on the
// left, status cells on the right, drawn through an off-screen pixmap.

#include <QWidget>

#include "controls/common/caption.h"

namespace vtl::control {

class CaptionBar final : public QWidget {
    Q_OBJECT
  public:
    explicit CaptionBar(QWidget* parent);
    void setCaption(const CaptionState& caption);
    const CaptionState& captionState() const { return caption_; }
    // "TIMESBD" when the system has it, else a bold serif font.
    static QFont captionFont(int pixelHeight);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void drawCells(class QPainter& painter, int height);
    CaptionState caption_;
};

}  // namespace vtl::control
