#pragma once
// The user-interface side of a video renderer, shared between the filter,
// the calls it posts to the UI thread and the widget that paints, so that
// whichever goes last frees it. The filter states where the picture should
// be (placement); the UI thread makes the widget match.

#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/graph/qt/latest_frame.h"

class QWidget;

namespace vtl::qt::renderers {

class VideoSurface;

struct VideoPlacement {
    void* owner = nullptr;  // a QWidget*, only ever dereferenced on the UI thread
    QRect rect;             // in the owner's coordinates
    bool visible = true;
    bool fullScreen = false;
};

class VideoOutput : public std::enable_shared_from_this<VideoOutput> {
  public:
    LatestFrame& frames() { return frames_; }

    // Any thread: changes the wanted placement and has the UI thread apply it
    // (at once when called there).
    void place(const std::function<void(VideoPlacement&)>& change);
    VideoPlacement placement() const;
    // Pin thread, after publishing a picture that asked for a repaint.
    void postRepaint();

  private:
    void apply();  // UI thread

    LatestFrame frames_;  // own lock

    mutable std::mutex mutex_;
    VideoPlacement wanted_;  // guarded by mutex_

    QPointer<VideoSurface> surface_;  // UI thread only
};

}  // namespace vtl::qt::renderers
