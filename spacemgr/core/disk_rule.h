#pragma once
// When a recording drive counts as full. The manager (its gauge, instant
// recording, the options dialog) and the space manager (when to delete) use
// this one rule, so they never disagree about a drive.

#include <cstdint>
#include <optional>

namespace vtl::spacemgr {

inline constexpr uint64_t kBytesPerMb = uint64_t(1) << 20;
inline constexpr int kDefaultThresholdIndex = 1;

// Whole megabytes, rounded up: room needed is never rounded away.
inline constexpr uint64_t megabytesUp(uint64_t bytes) {
    return (bytes + kBytesPerMb - 1) / kBytesPerMb;
}

// "storage limit" index → megabytes: 0 → 5120, k = 1…3 → 10240·k. Any other
// index reads as the default, 1.
uint64_t thresholdMb(int64_t index);

// Full when the drive is at least as large as the threshold and less than
// the threshold is free. A drive smaller than the threshold is never full:
// it could never be relieved.
bool isDiskFull(uint64_t totalMb, uint64_t freeMb, uint64_t thresholdMb);

// The threshold the space manager works to: the larger of the configured
// one and the headroom the recordings need, or the headroom alone on a drive
// smaller than the configured threshold.
uint64_t effectiveThresholdMb(uint64_t configuredMb, uint64_t headroomMb, uint64_t totalMb);

struct DiskUsage {
    uint64_t totalMb = 0;
    uint64_t freeMb = 0;
    uint64_t usedMb = 0;
    bool full = false;
    std::optional<int> percentUsed;  // nothing for a drive of 0 MB
};
// Whole megabytes of a drive and whether it is full.
DiskUsage diskUsage(uint64_t totalBytes, uint64_t freeBytes, uint64_t thresholdMb);

}  // namespace vtl::spacemgr
