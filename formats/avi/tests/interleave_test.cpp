#include "formats/avi/interleave.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::avi {
namespace {

constexpr int64_t kMs = 10'000;

// Steps: "v40" a video sample stamped 40 ms, "a30" audio at 30 ms, "v-" an
// unstamped video sample, "A" audio ends, "D" the recording ends (drains).
// After each step everything that may go is taken; returns what was written,
// as "v40 a30 ...".
std::string run(bool audio, const std::vector<std::string>& steps) {
    Interleave q;
    q.reset(true, audio);
    std::string written;
    for (const std::string& s : steps) {
        bool draining = false;
        if (s == "A") {
            q.end(MuxStream::Audio);
        } else if (s == "D") {
            draining = true;
        } else {
            MuxItem item;
            item.stamped = s[1] != '-';
            if (item.stamped) item.start = std::stoll(s.substr(1)) * kMs;
            q.push(s[0] == 'v' ? MuxStream::Video : MuxStream::Audio, std::move(item));
        }
        while (auto next = q.next(draining)) {
            if (!written.empty()) written += ' ';
            written += next->first == MuxStream::Video ? 'v' : 'a';
            written += std::to_string(next->second.start / kMs);
        }
    }
    return written;
}

TEST(Interleave, WritesBothStreamsInTimeOrderWithoutHoldingEitherLong) {
    struct Case {
        bool audio;
        std::vector<std::string> steps;
        std::string written;
    };
    const Case cases[] = {
        // Video alone goes at once; an unstamped sample keeps the last time.
        {false, {"v0", "v40", "v-"}, "v0 v40 v40"},
        // With audio, each waits for the other stream to pass it.
        {true, {"v0", "v40", "a30", "a60", "v80"}, "v0 a30 v40 a60"},
        {true, {"a0", "a450", "v40", "v500", "D"}, "a0 v40 a450 v500"},
        // Equal times: video first.
        {true, {"a40", "v40"}, "v40"},
        // Silent audio: video goes once it holds a second of its own time.
        {true, {"v0", "v500", "v999", "v1000"}, "v0"},
        {true, {"v0", "v500", "v1000", "v1500"}, "v0 v500"},
        // Audio that ended holds nothing back.
        {true, {"v0", "v40", "A", "v80"}, "v0 v40 v80"},
        // The end of the recording writes what is left, in time order.
        {true, {"v0", "v80", "a10", "a20", "D"}, "v0 a10 a20 v80"},
    };
    for (const Case& c : cases) {
        std::string steps;
        for (const auto& s : c.steps)
            steps += s + ' ';
        EXPECT_EQ(run(c.audio, c.steps), c.written) << steps;
    }
}

TEST(Interleave, NeverHoldsMoreThanItsLimitOfOneStream) {
    Interleave q;
    q.reset(true, true);
    for (size_t i = 0; i < 3 * Interleave::kMaxHeld; ++i) {
        q.push(MuxStream::Audio, MuxItem{{}, int64_t(i), 0, true});  // all within a millisecond
        while (q.next(false)) {
        }
        EXPECT_LT(q.held(MuxStream::Audio), Interleave::kMaxHeld);
    }
}

}  // namespace
}  // namespace vtl::avi
