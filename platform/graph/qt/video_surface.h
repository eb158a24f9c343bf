#pragma once
// The widget a video renderer paints into: the latest picture converted
// straight to the size the widget paints at (one libswscale pass per new
// picture or new size) and drawn 1:1. It lives inside the owner's widget and lets mouse and key
// input fall through to the owner; in full screen it is a window of its own
// on the owner's screen and hands that input to the owner itself.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/media/av_ptr.h"
#include "platform/media/picture_converter.h"

namespace vtl::qt::renderers {

class VideoOutput;

class VideoSurface final : public QWidget {
  public:
    VideoSurface(QWidget* owner, std::shared_ptr<VideoOutput> output);

    QWidget* owner() const { return owner_.data(); }
    void enterFullScreen();
    void leaveFullScreen(const QRect& rect, bool visible);
    // How many pictures were painted (tests wait for it).
    uint64_t paintedCount() const { return painted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool convertLatest();

    QPointer<QWidget> owner_;
    const std::shared_ptr<VideoOutput> output_;
    media::PictureConverter converter_;
    media::FramePtr frame_ = media::makeFrame();
    // The last converted picture, in the top-left shown_ pixels of rows wide
    // enough for libswscale to write straight into.
    QImage image_;
    QSize shown_;
    uint64_t converted_ = 0;  // its sequence number
    uint64_t painted_ = 0;
};

}  // namespace vtl::qt::renderers
