#pragma once
// The space manager's work: every few seconds, look at the recording drive
// and, while it counts as full, delete the oldest recordings until it does
// not. It examines the manager's recording root only, on its own drive.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/os/drive_map.h"
#include "spacemgr/core/headroom.h"
#include "spacemgr/core/space_cleaner.h"
#include "spacemgr/core/stop_signal.h"

namespace vtl::spacemgr {

struct SpaceManagerSettings {
    std::string rootText = "save";  // stored form ("c:\save")
    uint64_t thresholdMb = 10240;
    int64_t headroomSeconds = kDefaultHeadroomSeconds;
};

// From the suite folder: the root from "SAVE_FOLDER" of "Vantrel.ini" (the
// file the manager writes), else of "PekManager.ini", else "save"; the
// threshold from block "storage limit" of "public" in "NodeInfo.mni";
// "HeadroomSeconds" of section "SpaceManager" of "Vantrel.ini".
SpaceManagerSettings loadSettings(const std::filesystem::path& suiteFolder);

// The real folder of a stored root; a root that names no drive lies on C.
std::optional<std::filesystem::path> resolveRoot(std::string_view rootText,
                                                 const os::DriveMap& drives);

struct LoopTiming {
    int startWaitMs = 100;
    int checkIntervalMs = 5000;
};

class SpaceManager {
  public:
    SpaceManager(std::filesystem::path root, const SpaceManagerSettings& settings,
                 const os::Clock& clock);

    struct Turn {
        bool checked = false;  // the root was there and its drive answered
        bool stopped = false;
        uint64_t totalMb = 0;
        uint64_t freeMbBefore = 0;
        uint64_t freeMbAfter = 0;
        uint64_t thresholdMb = 0;  // the effective one
        uint64_t deletions = 0;    // files and folders that went
        bool nothingLeft = false;  // still full with nothing deletable
    };
    // One look at the drive, deleting while it is full.
    Turn checkOnce(StopSignal& stop);

    // Passed on to the cleaner: every file and folder that went.
    void setObserver(SpaceCleaner::Observer observer);

    const SpaceCleaner* cleaner() const { return cleaner_ ? &*cleaner_ : nullptr; }
    const HeadroomEstimator& headroom() const { return headroom_; }

  private:
    std::filesystem::path root_;
    SpaceManagerSettings settings_;
    const os::Clock& clock_;
    std::optional<SpaceCleaner> cleaner_;
    HeadroomEstimator headroom_;
    bool reportedNothingLeft_ = false;
    SpaceCleaner::Observer observer_;
};

// Waits, checks, deletes, until `stop` says so.
void runSpaceManager(const std::filesystem::path& root, const SpaceManagerSettings& settings,
                     StopSignal& stop, const os::Clock& clock, LoopTiming timing = {});

}  // namespace vtl::spacemgr
