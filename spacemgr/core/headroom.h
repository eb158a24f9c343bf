#pragma once
// How much room the running recordings need: their growth rate times a
// number of seconds ("HeadroomSeconds"), so that the space manager starts
// deleting early enough on a drive that fills fast, and relieves a drive
// smaller than the configured threshold at all.
//
// At every check the files a writer holds (write-locked) in today's and
// yesterday's day folders are sized, by inode; their growth since the last
// check (a file renamed since still counts: it keeps its inode) is the
// sample. The rate is the growth over the last minute of samples.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file_safety.h"

namespace vtl::spacemgr {

inline constexpr int kDefaultHeadroomSeconds = 300;
inline constexpr uint64_t kMinHeadroomBytes = uint64_t(16) << 20;
inline constexpr int64_t kRateWindowMs = 60'000;
inline constexpr std::string_view kSpaceManagerSection = "SpaceManager";

// "HeadroomSeconds" of section "SpaceManager" of the settings file; the
// default when absent, never negative. Both programs read it here.
int64_t readHeadroomSeconds(const std::filesystem::path& settingsFile);

class HeadroomEstimator {
  public:
    struct FileState {
        uint64_t sizeBytes = 0;
        bool writeLocked = false;
    };

    explicit HeadroomEstimator(int64_t headroomSeconds) : headroomSeconds_(headroomSeconds) {}

    // One check over the given folders (relative to the root; missing ones
    // are skipped).
    void sample(const os::RecordingRoot& root, const std::vector<std::string>& folders,
                int64_t nowMs);
    // The same from files already sized, by inode.
    void addSample(const std::map<uint64_t, FileState>& files, int64_t nowMs);

    // Bytes per second over the window; 0 until two checks were made.
    double bytesPerSecond() const;
    // rate × seconds, at least 16 MB, at most half the drive.
    uint64_t headroomBytes(uint64_t totalBytes) const;

  private:
    struct Sample {
        int64_t atMs = 0;
        uint64_t growthBytes = 0;  // since the sample before
    };
    int64_t headroomSeconds_;
    bool started_ = false;
    std::map<uint64_t, uint64_t> lockedSizes_;  // inode → size at the last check
    std::deque<Sample> samples_;                // the first one only marks the window's start
};

// Relative day folders ("2026/12/15") of today and yesterday, local time.
std::vector<std::string> recentDayFolders(int64_t wallSeconds);

}  // namespace vtl::spacemgr
