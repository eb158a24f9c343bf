#pragma once
// The window of a control on the kit: the background in the control's
// colour, the caption bar across the top at the height rule, and the stock
// mouse and key events. A released key goes to the control first (the
// full-screen keys) and is then raised as KeyUp. The control's picture is
// drawn over it by the video renderer.

#include <QWidget>

#include "controls/common/surface.h"
#include "platform/com/dispatch.h"

namespace vtl::control {

class CaptionBar;

class ControlWidget : public QWidget, public Surface {
    Q_OBJECT
  public:
    ControlWidget(QWidget* parent, com::EventSinks& events);
    CaptionBar* captionBar() const { return bar_; }

    // Surface
    void* videoOwner() override { return static_cast<QWidget*>(this); }
    Rect clientRect() override { return {0, 0, width(), height()}; }
    void captionChanged(const CaptionState& caption) override;
    void backgroundChanged(uint32_t bgr) override;

  protected:
    // `key` as the stock events carry it, but 'f' when typed in lower case.
    virtual void keyReleased(int key) = 0;
    virtual void sizeChanged() = 0;

    void paintEvent(class QPaintEvent*) override;
    void resizeEvent(class QResizeEvent*) override;
    void keyPressEvent(class QKeyEvent* event) override;
    void keyReleaseEvent(class QKeyEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseMoveEvent(class QMouseEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;

  private:
    void placeCaptionBar();
    enum class MouseEvent { Down, Move, Up };
    void fireMouse(class QMouseEvent* event, MouseEvent which);

    com::EventSinks& events_;
    CaptionBar* bar_;
    QColor background_{0x80, 0x80, 0x80};
};

}  // namespace vtl::control
