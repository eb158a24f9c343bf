#pragma once
// When event recording records: the rule shared by the sources that record
// only around motion and digital-input events. Waiting, a key frame starts
// the pre-record over, so a window opens at the last key frame before its
// event; an event opens the window (or moves its end) to the event's
// seconds plus the post-record seconds of its kind; the first key frame at
// or after the end closes it again and stays for the next pre-record.
// Without event recording the window is always open.
//
// A plain value: its owner's lock guards it. One window a recorded stream
// (a source keeps one for its video and one for its audio).

#include <cstdint>

namespace vtl::media {

// Which events record, and for how many seconds after each.
struct EventWindowSettings {
    bool dioEventRecord = false;  // digital input
    bool motionEventRecord = false;
    int dioPostRecordSeconds = 0;
    int motionPostRecordSeconds = 0;
};

class EventWindow {
  public:
    enum class State { Recording = 1, Waiting = 2 };

    // Event mode when either kind of event records: waiting then, else
    // recording. Times are counted in seconds unless a finer unit is given
    // (1000: milliseconds); the post-record seconds are scaled by it.
    void configure(const EventWindowSettings& settings, uint32_t unitsPerSecond = 1);
    // Forgets the end of an open window (the window stays as it is).
    void clearEnd() { endSeconds_ = 0; }

    bool eventMode() const { return eventMode_; }
    State state() const { return state_; }
    bool recording() const { return state_ == State::Recording; }

    // A key frame while waiting for an event: what was kept before it goes.
    bool restartsPreRecord(bool keyFrame) const {
        return eventMode_ && state_ == State::Waiting && keyFrame;
    }
    // A frame of `seconds` carrying these events: a motion event (when motion
    // records) or else an input event (when input records) opens the window
    // until `seconds` + its post-record seconds. True when it did.
    bool trigger(uint64_t seconds, bool motion, bool input);
    // The same frame for a source that keeps the two kinds apart: each event
    // that records opens the window until `seconds` + its own post-record
    // seconds, and the window stays open until the latest of those ends, so
    // a frame with both events takes the longer one and a later event never
    // cuts an earlier one short. True when it carried such an event.
    bool extend(uint64_t seconds, bool motion, bool input);
    // Whether a frame of `seconds` falls in the window; once past its end
    // the window closes and waits for the next event.
    bool open(uint64_t seconds);
    // The oldest item waiting to be recorded: false when it is a key frame at
    // or after the end, which closes the window (the item is not recorded now).
    bool admits(uint64_t seconds, bool keyFrame);

  private:
    EventWindowSettings settings_;
    bool eventMode_ = false;
    State state_ = State::Recording;
    uint32_t unitsPerSecond_ = 1;
    uint64_t endSeconds_ = 0;  // 0: none
};

}  // namespace vtl::media
