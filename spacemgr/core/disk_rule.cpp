/*
 * Turns the configured storage limit and a drive's byte counts into whole megabytes and the one
 * full-or-not decision.
 */
#include "spacemgr/core/disk_rule.h"

#include <algorithm>

namespace vtl::spacemgr {

uint64_t thresholdMb(int64_t index) {
    if (index < 0 || index > 3) index = kDefaultThresholdIndex;
    // Example: index 2 gives 10240 × 2 = 20480 MB, while index 0 gives 5120 MB rather than
    // following the multiple.
    return index == 0 ? 5120 : 10240 * uint64_t(index);
}

bool isDiskFull(uint64_t totalMb, uint64_t freeMb, uint64_t thresholdMb) {
    return totalMb >= thresholdMb && freeMb < thresholdMb;
}

uint64_t effectiveThresholdMb(uint64_t configuredMb, uint64_t headroomMb, uint64_t totalMb) {
    return totalMb >= configuredMb ? std::max(configuredMb, headroomMb) : headroomMb;
}

DiskUsage diskUsage(uint64_t totalBytes, uint64_t freeBytes, uint64_t thresholdMb) {
    DiskUsage usage;
    usage.totalMb = totalBytes / kBytesPerMb;
    // Free space is capped at the total so usedMb cannot wrap below zero: a 500 MB drive reporting
    // 600 MB free reads as 500 free, 0 used and 0 percent.
    usage.freeMb = std::min(freeBytes / kBytesPerMb, usage.totalMb);
    usage.usedMb = usage.totalMb - usage.freeMb;
    usage.full = isDiskFull(usage.totalMb, usage.freeMb, thresholdMb);
    if (usage.totalMb > 0)
        usage.percentUsed = int(double(usage.usedMb) * 100.0 / double(usage.totalMb));
    return usage;
}

}  // namespace vtl::spacemgr
