#include "platform/media/event_window.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vtl::media {
namespace {

// One frame a second from 100 s; 'I' key frames, 'P' others; 'm' motion and
// 'd' digital input on a P frame, 'M' and 'D' on a key frame, 'B' both on a
// P frame. Returns, a character a frame,
// whether the window admits it: '+' recorded, '.' not.
std::string run(EventWindow& window, const std::string& frames) {
    std::string admitted;
    uint32_t seconds = 100;
    for (char f : frames) {
        const bool key = f == 'I' || f == 'M' || f == 'D';
        const std::string_view motion = "mMB", input = "dDB";
        window.trigger(seconds, motion.find(f) != motion.npos, input.find(f) != input.npos);
        admitted += window.recording() && window.admits(seconds, key) ? '+' : '.';
        ++seconds;
    }
    return admitted;
}

TEST(EventWindowTest, OpensOnEventsAndClosesAtTheFirstKeyFrameAfterThePostRecord) {
    struct Case {
        EventWindowSettings settings;
        std::string frames;
        std::string admitted;
    };
    const Case cases[] = {
        // No event recording: always open.
        {{}, "IPmPIP", "++++++"},
        // Motion, 2 s: open from the event to the first key frame at or after 102 s.
        {{false, true, 0, 2}, "PPmPPPIP", "..++++.."},
        // A key frame before the end does not close the window.
        {{false, true, 0, 2}, "PPmIPI", "..+++."},
        // A later event moves the end past the key frame at 103 s.
        {{false, true, 0, 2}, "mPmIPI", "+++++."},
        // Input uses its own seconds; motion is not recorded here.
        {{true, false, 3, 0}, "mdPIPPI", ".+++++."},
        // Both at once: motion's seconds win.
        {{true, true, 5, 1}, "PBPI", ".++."},
        // An event on a key frame with no post-record seconds ends at once.
        {{false, true, 0, 0}, "PMIP", "...."},
    };
    for (const Case& c : cases) {
        EventWindow window;
        window.configure(c.settings);
        EXPECT_EQ(run(window, c.frames), c.admitted) << c.frames;
    }
}

// The rule of sources that keep each kind's own post-record time. One frame
// a second from 100 s: 'm' motion, 'd' input, 'B' both, '.' none. Returns
// '+' for each frame the window lets through (an event frame always counts).
std::string runEach(const EventWindowSettings& settings, const std::string& frames) {
    EventWindow window;
    window.configure(settings);
    std::string admitted;
    uint64_t seconds = 100;
    for (char f : frames) {
        const bool motion = f == 'm' || f == 'B', input = f == 'd' || f == 'B';
        const bool event = window.extend(seconds, motion, input);
        admitted += event || window.open(seconds) ? '+' : '.';
        ++seconds;
    }
    return admitted;
}

TEST(EventWindowTest, EachKindKeepsItsOwnPostRecordTime) {
    struct Case {
        EventWindowSettings settings;  // input on, motion on, input s, motion s
        std::string frames;
        std::string admitted;
    };
    const Case cases[] = {
        // Both at once: the longer of the two, whichever kind it is.
        {{true, true, 5, 1}, "B.......", "+++++..."},
        {{true, true, 1, 4}, "B.......", "++++...."},
        // A later motion event with a shorter time does not cut input's short.
        {{true, true, 6, 1}, "d.m......", "++++++..."},
        // ... and a later event with a longer time opens it again until its own end.
        {{true, true, 1, 3}, "d.m.....", "+.+++..."},
        // Only the kinds that record count, each with its own seconds.
        {{true, false, 2, 9}, "mB...", ".++.."},
        {{false, true, 9, 2}, "dB...", ".++.."},
        // Zero seconds: the event frames alone; a closed window waits again.
        {{true, true, 0, 0}, "B.d..m.", "+.+..+."},
        // Without event recording everything goes through.
        {{}, "..m.", "++++"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runEach(c.settings, c.frames), c.admitted) << c.frames;
}

TEST(EventWindowTest, OnlyAWaitingWindowStartsThePreRecordOverAtAKeyFrame) {
    EventWindow window;
    window.configure({false, true, 0, 5});
    EXPECT_TRUE(window.restartsPreRecord(true));
    EXPECT_FALSE(window.restartsPreRecord(false));
    window.trigger(10, true, false);
    EXPECT_FALSE(window.restartsPreRecord(true));

    window.configure({});
    EXPECT_FALSE(window.restartsPreRecord(true));
}

}  // namespace
}  // namespace vtl::media
