/*
 * Turns drive space into gauge texts and warnings at each storage tick. Each checkDisk keeps the
 * space manager running and samples how fast the recording root grows. It then reads the drive's
 * space and compares the free space with the configured threshold and with an effective threshold
 * raised by the estimated headroom. A run of consecutive short checks counts as running out, which
 * is logged once and shown in one box per episode. Recordings ended by a full disk resume once
 * space is no longer short. setConfig and setDriveMap drop the resolved root so it is resolved
 * again on the next sample.
 */
#include "manager/core/storage_monitor.h"

#include <cstdio>

#include "common/profile.h"
#include "spacemgr/core/disk_rule.h"
#include "spacemgr/core/space_manager.h"

namespace vtl::manager {
namespace fs = std::filesystem;

// 1536 MB gives "  1.50GB\n Free" and 512 MB gives " 512MB\n Free"; the unit changes at exactly
// 1024 MB.
std::string gaugeFreeText(uint64_t freeMb) {
    char text[64];
    if (freeMb >= 1024)
        std::snprintf(text, sizeof text, "  %.2fGB\n Free", double(freeMb) / 1024.0);
    else
        std::snprintf(text, sizeof text, " %.0fMB\n Free", double(freeMb));
    return text;
}

std::string optionsFreeSpaceLine(uint64_t freeBytes) {
    const double freeMb = double(freeBytes) / double(spacemgr::kBytesPerMb);
    char text[64];
    // The whole number of GB is truncated, so gigabytes are shown only from 10 GB on: 10240 MB
    // gives "10.00 GB Available" and 10239 MB gives "10239.000 MB Available".
    if (uint64_t(freeMb / 1024.0) >= 10)
        std::snprintf(text, sizeof text, "%.2f GB Available", freeMb / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.3f MB Available", freeMb);
    return text;
}

void loadSpaceManagerKeys(const fs::path& settingsFile, StorageConfig& config) {
    config.headroomSeconds = spacemgr::readHeadroomSeconds(settingsFile);
    // The key is absent by default, which reads as 1 and therefore true; any nonzero value means
    // resume.
    config.resumeAfterDiskFull =
        common::readProfileInt(settingsFile, spacemgr::kSpaceManagerSection, "ResumeAfterDiskFull",
                               1) != 0;
}

StorageMonitor::StorageMonitor(SpaceManagerControl& spaceManager, os::DriveMap drives,
                               const TextLookup& texts, const os::Clock& clock)
    : spaceManager_(spaceManager),
      drives_(std::move(drives)),
      texts_(texts),
      clock_(clock),
      headroom_(config_.headroomSeconds) {}

void StorageMonitor::setConfig(StorageConfig config) {
    // Both comparisons are made before the move overwrites config_.
    const bool sameRoot = config.saveFolder == config_.saveFolder;
    const bool sameRate = config.headroomSeconds == config_.headroomSeconds;
    config_ = std::move(config);
    if (!sameRoot) root_.reset();
    // Growth measured on another root says nothing about this one.
    if (!sameRoot || !sameRate) headroom_ = spacemgr::HeadroomEstimator(config_.headroomSeconds);
}

void StorageMonitor::setDriveMap(os::DriveMap drives) {
    drives_ = std::move(drives);
    // The root was resolved through the old drive map, so it is resolved again on the next sample.
    root_.reset();
}

void StorageMonitor::sampleGrowth() {
    if (!root_) {
        // If resolving or opening fails, root_ stays empty and is tried again on the next tick.
        auto real = spacemgr::resolveRoot(config_.saveFolder, drives_);
        if (real) root_ = os::RecordingRoot::open(*real);
    }
    // Without a recording folder nothing records, and nothing grows.
    if (root_)
        headroom_.sample(*root_, spacemgr::recentDayFolders(clock_.wallSeconds()),
                         clock_.monotonicMs());
    else
        headroom_.addSample({}, clock_.monotonicMs());
}

StorageCheck StorageMonitor::checkDisk() {
    spaceManager_.ensureRunning();
    sampleGrowth();

    StorageCheck check;
    check.gauge.driveName = config_.driveName;
    const auto letter = os::driveLetterOf(config_.driveName);
    std::optional<os::DriveSpace> space;
    // An installed query function takes the place of the drive map.
    if (letter) space = query_ ? query_(*letter) : drives_.space(*letter);
    if (!space) {
        // Not full, and no value: a drive we cannot see is not reported as empty.
        previousFreeMb_.reset();
        shortChecks_ = 0;
        last_ = check;
        return check;
    }

    // diskFull uses only the configured threshold, while the short test below also includes the
    // growth headroom, so a drive can be short without being full.
    const uint64_t configured = spacemgr::thresholdMb(config_.thresholdIndex);
    const spacemgr::DiskUsage usage =
        spacemgr::diskUsage(space->totalBytes, space->freeBytes, configured);
    check.diskFull = usage.full;
    check.freeMb = usage.freeMb;
    check.effectiveThresholdMb = spacemgr::effectiveThresholdMb(
        configured, spacemgr::megabytesUp(headroom_.headroomBytes(space->totalBytes)),
        usage.totalMb);

    const bool short_ =
        spacemgr::isDiskFull(usage.totalMb, usage.freeMb, check.effectiveThresholdMb);
    // Leaving the short state also re-arms the log line and the box for the next episode.
    if (!short_) {
        shortChecks_ = 0;
        boxShown_ = false;
        shortLogged_ = false;
    } else if (previousFreeMb_ && usage.freeMb > *previousFreeMb_) {
        shortChecks_ = 1;  // the space manager is making room: a new count
    } else {
        ++shortChecks_;
    }
    previousFreeMb_ = usage.freeMb;
    check.runningOut = shortChecks_ >= kRunningOutChecks;

    std::vector<ChannelRef> waiting;
    if (recordings_) waiting = recordings_->endedByDiskFull();

    if (check.runningOut) {
        const double rate = headroom_.bytesPerSecond();
        // At 100000 bytes per second with 60000000 bytes free, this gives 10 minutes. With no
        // measured growth the estimate is 0.
        const int minutes = rate > 0 ? int(double(space->freeBytes) / rate / 60.0) : 0;
        if (!shortLogged_) {
            log_.warn(
                "%s: %llu MB free, %llu MB needed, and nothing frees room; about %d minutes "
                "left at %.0f kB/s",
                config_.driveName.c_str(), (unsigned long long)usage.freeMb,
                (unsigned long long)check.effectiveThresholdMb, minutes, rate / 1024.0);
            shortLogged_ = true;
        }
        // Worth a box only while something records or waits to record.
        if (!boxShown_ && (rate > 0 || !waiting.empty())) {
            check.box = texts_.format(texts::kRunningOut, {int64_t(minutes)});
            boxShown_ = true;
        }
    }

    // Resuming waits until free space is above the effective threshold, not just the configured
    // one.
    if (!short_ && config_.resumeAfterDiskFull) {
        for (const ChannelRef& channel : waiting) {
            // A channel that fails to resume is skipped without a message.
            if (!recordings_->resumeRecording(channel)) continue;
            const std::string label = recordings_->channelLabel(channel);
            log_.warn("%s: recording resumed after the disk was full", label.c_str());
            check.information.push_back(texts_.format(texts::kRecordingResumed, {label}));
        }
    }

    GaugeState& gauge = check.gauge;
    gauge.known = true;
    gauge.rangeMb = usage.totalMb;
    gauge.valueMb = usage.usedMb;
    // The gauge turns red for a full disk or for running out, but not for a single short check.
    gauge.red = check.diskFull || check.runningOut;
    // No percentage text is shown when the usage has no percent value.
    if (usage.percentUsed) gauge.percentText = std::to_string(*usage.percentUsed) + "%";
    gauge.freeText = gaugeFreeText(usage.freeMb);
    last_ = check;
    return check;
}

std::optional<std::string> checkChannelDrive(const NodeRecord& record, int channel,
                                             const os::DriveMap& drives, const TextLookup& texts,
                                             const os::SystemTables& tables) {
    std::optional<char> letter;
    if (channel >= 1 && channel <= kMaxChannels) {
        // saveDrives holds four bytes per channel, with channel 1 at offset 0, and each field is
        // read up to its first NUL. A channel outside 1…kMaxChannels gets no letter and so gets
        // the message.
        const auto* field =
            reinterpret_cast<const char*>(record.saveDrives.data()) + (channel - 1) * 4;
        std::string_view root(field, 4);
        root = root.substr(0, root.find('\0'));
        letter = os::driveLetterOf(root);
    }
    if (letter) {
        const os::DriveType type = drives.driveType(*letter, tables);
        // Only fixed and remote drives pass; every other type, or no letter at all, returns the
        // not-available text.
        if (type == os::DriveType::Fixed || type == os::DriveType::Remote) return std::nullopt;
    }
    return texts.text(texts::kNotAvailableDisk);
}

}  // namespace vtl::manager
