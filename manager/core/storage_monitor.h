#pragma once
// The manager's watch over its recording drive. At every storage tick it
// keeps the space manager running, reads the drive named by "Drive Name",
// decides the disk-full flag (the rule the space manager shares), and builds
// what the storage gauge shows. Beyond the flag it measures how fast the
// recordings grow, warns once when the drive stays short of room and nothing
// relieves it, and lets recordings that a full disk ended start again once
// there is room.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/node.h"
#include "manager/core/space_manager_process.h"
#include "manager/core/texts.h"
#include "platform/os/clock.h"
#include "platform/os/drive_map.h"
#include "platform/os/file_safety.h"
#include "spacemgr/core/headroom.h"

namespace vtl::manager {

// The gauge's free-space text: "  %.2fGB\n Free" from 1024 MB on, else
// " %.0fMB\n Free".
std::string gaugeFreeText(uint64_t freeMb);
// The free-space line of the recording options dialog: the gigabyte form
// from 10 GB on, else the megabyte form.
std::string optionsFreeSpaceLine(uint64_t freeBytes);

// What the recording manager does for the storage monitor: the channels a
// full disk stopped while their record switch stayed on, and starting each
// again with a new segment (and its pane's record image).
struct ChannelRef {
    int position = 0;  // node list position
    int channel = 1;   // 1…4
    bool operator==(const ChannelRef&) const = default;
};
class DiskFullRecordings {
  public:
    virtual ~DiskFullRecordings() = default;
    virtual std::vector<ChannelRef> endedByDiskFull() = 0;
    // False when it could not start; the channel stays waiting.
    virtual bool resumeRecording(const ChannelRef& channel) = 0;
    // How the operator knows the channel ("Gate CH 2").
    virtual std::string channelLabel(const ChannelRef& channel) = 0;
};

struct StorageConfig {
    std::string saveFolder = "c:\\save";  // stored form
    std::string driveName = "C:\\";
    int64_t thresholdIndex = 1;  // "storage limit"
    int64_t headroomSeconds = spacemgr::kDefaultHeadroomSeconds;
    bool resumeAfterDiskFull = true;
};
// "HeadroomSeconds" and "ResumeAfterDiskFull" of section "SpaceManager".
void loadSpaceManagerKeys(const std::filesystem::path& settingsFile, StorageConfig& config);

struct GaugeState {
    bool known = false;  // the drive answered; otherwise no value is shown
    uint64_t rangeMb = 0;
    uint64_t valueMb = 0;  // used
    bool red = false;
    std::string percentText;  // "37%", empty when unknown
    std::string driveName;
    std::string freeText;  // empty when unknown
};

struct StorageCheck {
    GaugeState gauge;
    bool diskFull = false;
    bool runningOut = false;
    uint64_t freeMb = 0;
    uint64_t effectiveThresholdMb = 0;
    // The running-out box, once per shortage.
    std::optional<std::string> box;
    // Lines for the information field (recordings resumed).
    std::vector<std::string> information;
};

class StorageMonitor {
  public:
    static constexpr int kTickMs = 5500;
    // Checks in a row below the effective threshold without free space rising.
    static constexpr int kRunningOutChecks = 4;
    using SpaceQuery = std::function<std::optional<os::DriveSpace>(char letter)>;

    StorageMonitor(SpaceManagerControl& spaceManager, os::DriveMap drives, const TextLookup& texts,
                   const os::Clock& clock = os::clock());

    void setConfig(StorageConfig config);
    const StorageConfig& config() const { return config_; }
    void setDriveMap(os::DriveMap drives);
    const os::DriveMap& driveMap() const { return drives_; }
    void setRecordings(DiskFullRecordings* recordings) { recordings_ = recordings; }
    // Tests replace the drive query; the default asks the drive map.
    void setSpaceQuery(SpaceQuery query) { query_ = std::move(query); }

    // The storage timer's work (and once at start-up). Never waits.
    StorageCheck checkDisk();

    // The Part of the manager that refuses instant recording and the
    // options dialog reads this; it is never latched.
    bool diskFull() const { return last_.diskFull; }
    const StorageCheck& lastCheck() const { return last_; }
    const spacemgr::HeadroomEstimator& headroom() const { return headroom_; }

  private:
    void sampleGrowth();

    SpaceManagerControl& spaceManager_;
    os::DriveMap drives_;
    const TextLookup& texts_;
    const os::Clock& clock_;
    StorageConfig config_;
    DiskFullRecordings* recordings_ = nullptr;
    SpaceQuery query_;
    spacemgr::HeadroomEstimator headroom_;
    std::optional<os::RecordingRoot> root_;  // opened when it exists
    std::optional<uint64_t> previousFreeMb_;
    int shortChecks_ = 0;    // in a row below the effective threshold, not rising
    bool boxShown_ = false;  // for this shortage
    bool shortLogged_ = false;
    StorageCheck last_;
    os::Log log_{"Vantrel storage"};
};

// Whether a channel may record to its save drive: fixed and remote drives
// only. Nothing when it may; the "Not Available Disk" text otherwise.
std::optional<std::string> checkChannelDrive(const NodeRecord& record, int channel,
                                             const os::DriveMap& drives, const TextLookup& texts,
                                             const os::SystemTables& tables = {});

}  // namespace vtl::manager
