#include "platform/graph/qt/video_output.h"

#include <QApplication>

#include "platform/graph/qt/video_surface.h"
#include "platform/qt/ui_thread.h"

namespace vtl::qt::renderers {
namespace {

// Widgets need a QApplication; a windowless process keeps pictures only.
bool widgetsAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void runOnUiThread(std::function<void()> call) {
    if (onUiThread()) {
        call();
    } else {
        postToUiThread(std::move(call));
    }
}

}  // namespace

void VideoOutput::place(const std::function<void(VideoPlacement&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(wanted_);
    }
    if (!widgetsAvailable()) return;
    runOnUiThread([self = shared_from_this()] { self->apply(); });
}

VideoPlacement VideoOutput::placement() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void VideoOutput::postRepaint() {
    const bool posted = postToUiThread([self = shared_from_this()] {
        self->frames_.repaintTaken();
        if (self->surface_) self->surface_->update();
    });
    if (!posted) frames_.repaintFailed();
}

void VideoOutput::apply() {
    const VideoPlacement wanted = placement();
    QWidget* owner = static_cast<QWidget*>(wanted.owner);
    if (surface_ && surface_->owner() != owner) {
        // Later, not now: this may run inside an input handler of the owner
        // that the surface forwarded from its own event.
        surface_->hide();
        surface_->deleteLater();
        surface_ = nullptr;
    }
    if (!owner) return;
    if (!surface_) surface_ = new VideoSurface(owner, shared_from_this());
    if (wanted.fullScreen) {
        surface_->enterFullScreen();
    } else {
        surface_->leaveFullScreen(wanted.rect, wanted.visible);
    }
}

}  // namespace vtl::qt::renderers
