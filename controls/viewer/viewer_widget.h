#pragma once
// The view control's window: the background in `BkColor`, the video
// renderer's picture over the client area, the caption bar above it, full
// screen on 'F' and Esc, and the stock mouse and key events. The widget
// keeps its control alive; the control draws into it until it goes.

#include <QWidget>

#include "controls/viewer/viewer_controller.h"

namespace vtl::viewer {

class CaptionBar;
class ViewerControl;

class ViewerWidget final : public QWidget, public ViewSurface {
    Q_OBJECT
  public:
    ViewerWidget(ViewerControl* control, QWidget* parent);
    ~ViewerWidget() override;
    bool created() const { return created_; }
    CaptionBar* captionBar() const { return bar_; }

    // ViewSurface
    void* videoOwner() override { return static_cast<QWidget*>(this); }
    Rect clientRect() override { return {0, 0, width(), height()}; }
    void captionChanged(const CaptionState& caption) override;
    void backgroundChanged(uint32_t bgr) override;
    void showAboutBox() override;

  protected:
    void paintEvent(class QPaintEvent*) override;
    void resizeEvent(class QResizeEvent*) override;
    void keyPressEvent(class QKeyEvent* event) override;
    void keyReleaseEvent(class QKeyEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseMoveEvent(class QMouseEvent* event) override;
    void mouseReleaseEvent(class QMouseEvent* event) override;

  private:
    void placeCaptionBar();
    void fireKey(int32_t dispid, class QKeyEvent* event);
    void fireMouse(int32_t dispid, class QMouseEvent* event);

    com::ComPtr<ViewerControl> control_;
    ViewerController& controller_;
    CaptionBar* bar_;
    QColor background_{0x80, 0x80, 0x80};
    bool created_ = false;
};

}  // namespace vtl::viewer
