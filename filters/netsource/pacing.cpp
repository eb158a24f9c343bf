/*
 * Builds a per-queue-depth wait table from a frame rate, and scales one interval by how far the
 * sequence value moved.
 */
#include "filters/netsource/pacing.h"

#include <algorithm>

namespace vtl::netsource {

PacingTable computePacingTable(uint32_t f) {
    PacingTable t{};
    // For 1..10 fps, f=5 gives a=200, entries 192,180,175,170,170,170, then r=200-167/3-35=110 for
    // depths 6..20.
    if (f >= 1 && f <= 10) {
        const int a = 1000 / static_cast<int>(f);
        const int head[6] = {a - 8, a - 20, a - 25, a - 30, a - 30, a - 30};
        std::copy(std::begin(head), std::end(head), t.begin());
        const int r = a - (a - 33) / 3 - 35;
        std::fill(t.begin() + 6, t.end(), r);
        return t;
    }
    // Rate 0 or above 30 uses b=30, so r=30-(-3)/3=31, because the division truncates toward zero.
    const int b = (f >= 1 && f <= 30) ? 1000 / static_cast<int>(f) : 30;
    const int r = b - (b - 33) / 3;
    const int entries[21] = {b + 3,  b + 2,  b + 1,  b,      b - 1,  b - 3,  b - 5,
                             b - 7,  b - 9,  b - 11, b - 13, r - 13, r - 14, r - 15,
                             r - 17, r - 20, r - 23, r - 26, r - 29, r - 29, r - 29};
    std::copy(std::begin(entries), std::end(entries), t.begin());
    return t;
}

int64_t pacingDelayMs(int intervalMs, uint32_t previousSequence, uint32_t sequence) {
    // The subtraction wraps before the signed cast, so previous 0xFFFFFFFF and sequence 1 give 2.
    const int32_t difference = static_cast<int32_t>(sequence - previousSequence);
    return int64_t{intervalMs} * std::clamp<int32_t>(difference, 0, 20);
}

}  // namespace vtl::netsource
