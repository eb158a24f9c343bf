#include "platform/graph/qt/latest_frame.h"

#include <utility>

namespace vtl::qt::renderers {

std::shared_ptr<Picture> LatestFrame::spare() {
    std::shared_ptr<Picture> picture;
    {
        std::lock_guard lock(mutex_);
        picture = std::move(spare_);
        if (picture && picture.use_count() != 1) picture.reset();
    }
    return picture ? picture : std::make_shared<Picture>();
}

bool LatestFrame::publish(std::shared_ptr<Picture> picture, bool wantRepaint) {
    std::shared_ptr<Picture> replaced;  // released outside the lock
    std::lock_guard lock(mutex_);
    picture->sequence = ++sequence_;
    replaced = std::exchange(latest_, std::move(picture));
    if (!spare_) spare_ = std::move(replaced);
    if (!wantRepaint || repaintPending_) return false;
    repaintPending_ = true;
    return true;
}

void LatestFrame::repaintTaken() {
    std::lock_guard lock(mutex_);
    repaintPending_ = false;
}

std::shared_ptr<const Picture> LatestFrame::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace vtl::qt::renderers
