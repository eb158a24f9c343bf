/*
 * Carries out the window's transitions. configure chooses event mode and the starting state;
 * trigger and extend open the window and set its end in the configured unit. open tests a frame's
 * time against that end, and admits closes the window at the first key frame at or past it.
 */
#include "platform/media/event_window.h"

#include <algorithm>

namespace vtl::media {

void EventWindow::configure(const EventWindowSettings& settings, uint32_t unitsPerSecond) {
    settings_ = settings;
    // A unit of 0 is treated as 1, so post-record seconds are never scaled to nothing.
    unitsPerSecond_ = unitsPerSecond == 0 ? 1 : unitsPerSecond;
    eventMode_ = settings.motionEventRecord || settings.dioEventRecord;
    state_ = eventMode_ ? State::Waiting : State::Recording;
}

bool EventWindow::trigger(uint64_t seconds, bool motion, bool input) {
    int post = 0;
    if (settings_.motionEventRecord && motion) {
        post = settings_.motionPostRecordSeconds;
    } else if (settings_.dioEventRecord && input) {
        post = settings_.dioPostRecordSeconds;
    } else {
        return false;
    }
    state_ = State::Recording;
    // Negative post-record seconds count as 0; 10 seconds at 1000 units from 5000 gives an end of
    // 15000.
    endSeconds_ = seconds + uint64_t(std::max(0, post)) * unitsPerSecond_;
    return true;
}

bool EventWindow::extend(uint64_t seconds, bool motion, bool input) {
    const bool byMotion = settings_.motionEventRecord && motion;
    const bool byInput = settings_.dioEventRecord && input;
    if (!byMotion && !byInput) return false;
    auto endOf = [&](int post) { return seconds + uint64_t(std::max(0, post)) * unitsPerSecond_; };
    // An existing end is kept only while recording, so an extension never shortens an open window.
    uint64_t end = recording() ? endSeconds_ : 0;
    if (byMotion) end = std::max(end, endOf(settings_.motionPostRecordSeconds));
    if (byInput) end = std::max(end, endOf(settings_.dioPostRecordSeconds));
    state_ = State::Recording;
    endSeconds_ = end;
    return true;
}

bool EventWindow::open(uint64_t seconds) {
    if (!eventMode_) return true;
    // The end is exclusive: a frame exactly at endSeconds_ closes the window.
    if (state_ == State::Recording && seconds < endSeconds_) return true;
    state_ = State::Waiting;
    endSeconds_ = 0;
    return false;
}

bool EventWindow::admits(uint64_t seconds, bool keyFrame) {
    // An end of 0 means none, so every item is admitted; items past the end that are not key
    // frames are still admitted.
    if (endSeconds_ != 0 && keyFrame && seconds >= endSeconds_) {
        endSeconds_ = 0;
        state_ = State::Waiting;
        return false;
    }
    return true;
}

}  // namespace vtl::media
