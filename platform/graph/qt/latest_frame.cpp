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

void Picture::hold(graph::Sample* delivered, const uint8_t* bytes, size_t length) {
    sample = com::ComPtr<graph::Sample>(delivered);
    data = bytes;
    size = length;
}

void Picture::copyFrom(const uint8_t* bytes, size_t length) {
    sample.reset();
    copy.assign(bytes, bytes + length);
    data = copy.data();
    size = length;
}

bool LatestFrame::publish(std::shared_ptr<Picture> picture, bool wantRepaint) {
    std::shared_ptr<Picture> replaced;
    bool repaint = false;
    {
        std::lock_guard lock(mutex_);
        picture->sequence = ++sequence_;
        replaced = std::exchange(latest_, std::move(picture));
        if (wantRepaint && !repaintPending_) {
            repaintPending_ = true;
            repaint = true;
        }
    }
    // No longer in latest_, so no reader can take a new reference to it: a
    // use count of one means it is ours alone.
    if (replaced && replaced.use_count() == 1) {
        replaced->sample.reset();  // the buffer goes back upstream, outside our lock
        std::lock_guard lock(mutex_);
        if (!spare_) spare_ = std::move(replaced);
    }
    return repaint;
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
