#include "platform/media/event_window.h"

#include <algorithm>

namespace vtl::media {

void EventWindow::configure(const EventWindowSettings& settings) {
    settings_ = settings;
    eventMode_ = settings.motionEventRecord || settings.dioEventRecord;
    state_ = eventMode_ ? State::Waiting : State::Recording;
}

bool EventWindow::trigger(uint32_t seconds, bool motion, bool input) {
    int post = 0;
    if (settings_.motionEventRecord && motion) {
        post = settings_.motionPostRecordSeconds;
    } else if (settings_.dioEventRecord && input) {
        post = settings_.dioPostRecordSeconds;
    } else {
        return false;
    }
    state_ = State::Recording;
    endSeconds_ = seconds + static_cast<uint32_t>(std::max(0, post));
    return true;
}

bool EventWindow::admits(uint32_t seconds, bool keyFrame) {
    if (endSeconds_ != 0 && keyFrame && seconds >= endSeconds_) {
        endSeconds_ = 0;
        state_ = State::Waiting;
        return false;
    }
    return true;
}

}  // namespace vtl::media
