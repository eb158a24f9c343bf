/*
 * Loads the space manager's settings from the suite folder's profile files, turns the stored root
 * text into a real folder, and runs the delete-while-full loop. SpaceManager::checkOnce is one
 * turn. It opens the recording root and its cleaner on the first turn where the root exists, feeds
 * the headroom estimator, and reads the drive's free space. It then deletes one item at a time,
 * reading the free space again after each one, until the drive no longer counts as full. The
 * cleaner, the estimator and the "nothing left" report flag all carry over from turn to turn.
 * runSpaceManager waits once, then calls checkOnce at a fixed interval until the stop signal
 * fires.
 */
#include "spacemgr/core/space_manager.h"

#include <array>

#include "common/profile.h"
#include "common/recording_name.h"
#include "platform/os/log.h"
#include "spacemgr/core/disk_rule.h"

namespace vtl::spacemgr {
namespace fs = std::filesystem;
namespace {

const os::Log& spaceLog() {
    static const os::Log log("VantrelSpaceMgr");
    return log;
}

// An empty value counts as absent, so an empty SAVE_FOLDER in the first file still falls through
// to the next file.
std::optional<std::string> saveFolderOf(const fs::path& file) {
    auto value = common::readProfileString(file, "SAVE_FOLDER", "SAVE_FOLDER");
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

SpaceManagerSettings loadSettings(const fs::path& suiteFolder) {
    SpaceManagerSettings settings;
    const fs::path vantrelIni = suiteFolder / "Vantrel.ini";
    // Vantrel.ini wins over PekManager.ini. If neither has a value, rootText keeps the struct's
    // default.
    if (auto root = saveFolderOf(vantrelIni)) {
        settings.rootText = *root;
    } else if (auto legacy = saveFolderOf(suiteFolder / "PekManager.ini")) {
        settings.rootText = *legacy;
    }
    std::array<uint8_t, 4> block{};
    int64_t index = kDefaultThresholdIndex;
    // The four bytes are read little-endian into a signed 32-bit index. For example, {0,0,0,0}
    // gives index 0 and a threshold of 5120 MB. When the block cannot be read,
    // kDefaultThresholdIndex is used instead.
    if (common::readProfileBlock(suiteFolder / "NodeInfo.mni", "public", "storage limit", block))
        index = int32_t(uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 |
                        uint32_t(block[3]) << 24);
    settings.thresholdMb = thresholdMb(index);
    settings.headroomSeconds = readHeadroomSeconds(vantrelIni);
    return settings;
}

// recordingRoot normalises the stored text: both "save" and "" end up as the same folder. A path
// with no drive letter is placed on C. Leading separators are stripped first, so "\rec" becomes
// "C:\rec". The result is empty when the drive map cannot place the path.
std::optional<fs::path> resolveRoot(std::string_view rootText, const os::DriveMap& drives) {
    const std::string root = common::recordingRoot(rootText);
    if (os::driveLetterOf(root)) return drives.toRealPath(root);
    std::string_view rest = root;
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
        rest.remove_prefix(1);
    return drives.toRealPath("C:\\" + std::string(rest));
}

SpaceManager::SpaceManager(fs::path root, const SpaceManagerSettings& settings,
                           const os::Clock& clock)
    : root_(std::move(root)),
      settings_(settings),
      clock_(clock),
      headroom_(settings.headroomSeconds) {}

// The observer is stored as well as passed on, so a cleaner created on a later turn still receives
// it.
void SpaceManager::setObserver(SpaceCleaner::Observer observer) {
    observer_ = std::move(observer);
    if (cleaner_) cleaner_->setObserver(observer_);
}

SpaceManager::Turn SpaceManager::checkOnce(StopSignal& stop) {
    Turn turn;
    // Until the root can be opened, every turn returns with checked false and deletes nothing.
    if (!cleaner_) {
        auto opened = os::RecordingRoot::open(root_);
        if (!opened) return turn;  // no recording folder: nothing to delete yet
        cleaner_.emplace(std::move(*opened));
        cleaner_->setObserver(observer_);
    }
    // The sample is taken on every turn, even when nothing ends up deleted, so the recording rate
    // stays current. It looks at today's and yesterday's day folders.
    headroom_.sample(cleaner_->root(), recentDayFolders(clock_.wallSeconds()),
                     clock_.monotonicMs());
    auto space = os::querySpace(root_);
    if (!space) {
        // Deleting as if nothing were free could empty a drive we cannot see.
        spaceLog().warn("cannot read the free space of %s; skipped this turn", root_.c_str());
        return turn;
    }
    turn.checked = true;
    turn.totalMb = space->totalBytes / kBytesPerMb;
    turn.freeMbBefore = turn.freeMbAfter = space->freeBytes / kBytesPerMb;
    // The threshold is the configured one, raised by the headroom. For example, 5120 configured
    // with 6000 MB of headroom gives 6000. On a 256 MB drive with 60 MB of headroom it gives 60.
    turn.thresholdMb =
        effectiveThresholdMb(settings_.thresholdMb,
                             megabytesUp(headroom_.headroomBytes(space->totalBytes)), turn.totalMb);

    // Each pass deletes a single item and then measures again, so the loop ends at the first
    // deletion that meets the threshold. The 1 ms wait is also where a stop request is noticed.
    while (isDiskFull(turn.totalMb, turn.freeMbAfter, turn.thresholdMb)) {
        if (stop.waitForStop(1)) {
            turn.stopped = true;
            break;
        }
        const CleanStep step = cleaner_->deleteNext(stop);
        if (step == CleanStep::Stopped) {
            turn.stopped = true;
            break;
        }
        if (step == CleanStep::NothingLeft) {
            turn.nothingLeft = true;
            break;
        }
        ++turn.deletions;
        space = os::querySpace(root_);
        // If the space cannot be read mid-loop, the turn ends with the deletions made so far, and
        // freeMbAfter keeps its last reading.
        if (!space) break;
        turn.freeMbAfter = space->freeBytes / kBytesPerMb;
    }
    if (turn.deletions > 0)
        spaceLog().info("%llu MB free of %llu (threshold %llu MB) after %llu deletions",
                        (unsigned long long)turn.freeMbAfter, (unsigned long long)turn.totalMb,
                        (unsigned long long)turn.thresholdMb, (unsigned long long)turn.deletions);
    // Said once when it happens, not at every check while it lasts.
    if (turn.nothingLeft && !reportedNothingLeft_)
        spaceLog().warn("%s is full and nothing more can be deleted", root_.c_str());
    // A stopped turn leaves the flag as it was, because its search never finished. Any other turn
    // records whether it ran out, so the warning is logged again only after the drive recovers and
    // runs out once more.
    if (!turn.stopped) reportedNothingLeft_ = turn.nothingLeft;
    return turn;
}

void runSpaceManager(const fs::path& root, const SpaceManagerSettings& settings, StopSignal& stop,
                     const os::Clock& clock, LoopTiming timing) {
    // A stop requested during the start wait returns before any manager is created.
    if (stop.waitForStop(timing.startWaitMs)) return;
    SpaceManager manager(root, settings, clock);
    // The interval wait comes before each check, so the first check starts one interval after the
    // start wait ends.
    while (!stop.waitForStop(timing.checkIntervalMs)) {
        if (manager.checkOnce(stop).stopped) return;
    }
}

}  // namespace vtl::spacemgr
