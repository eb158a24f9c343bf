/*
 * Deletes recordings oldest first, one file per deleteNext call. When the queue has nothing
 * deletable, refill asks findOldestLeaf for the oldest folder that is not stuck. It queues that
 * day folder's finished recordings in key order, and otherwise lets emptyLeaf remove the folder or
 * its remaining recording files. The stuck set grows as folders fail and is kept across calls, so
 * later searches step past dead ends. The long loops look at the stop signal as they go.
 */
#include "spacemgr/core/space_cleaner.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace vtl::spacemgr {
namespace {

using Entry = os::RecordingRoot::Entry;

// Levels below the root: year (with "_BMP"), month, day.
constexpr int kDayDepth = 3;
// How many names a long loop handles between two looks at the stop signal.
constexpr size_t kStopCheckEvery = 256;

// Sort position of a tree folder at `depth` below the root; nothing for a
// name that does not belong there.
std::optional<int> treeOrder(std::string_view name, int depth) {
    switch (depth) {
        case 0:
            if (auto year = common::parseYearFolder(name))
                return year->year * 2 + (year->kind == common::TreeKind::Snapshots ? 1 : 0);
            return std::nullopt;
        case 1:
            return common::parseMonthFolder(name);
        case 2:
            return common::parseDayFolder(name);
        default:
            return std::nullopt;
    }
}

std::string join(const std::string& folder, std::string_view name) {
    // An empty folder means the root, so its children are joined without a leading slash.
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

bool isTreeName(std::string_view name, bool isFolder) {
    if (isFolder)
        return common::parseYearFolder(name) || common::parseMonthFolder(name) ||
               common::parseDayFolder(name);
    return common::hasRecordingStem(name);
}

CleanStep SpaceCleaner::deleteNext(StopSignal& stop) {
    if (deleteFromQueue()) return CleanStep::Deleted;
    switch (refill(stop)) {
        case RefillResult::Stopped:
            return CleanStep::Stopped;
        case RefillResult::NothingLeft:
            return CleanStep::NothingLeft;
        case RefillResult::Removed:
            return CleanStep::Deleted;
        case RefillResult::Queued:
            break;
    }
    // After Queued the queue holds at least one entry, but each may still fail to delete, so
    // NothingLeft can follow.
    return deleteFromQueue() ? CleanStep::Deleted : CleanStep::NothingLeft;
}

bool SpaceCleaner::deleteFromQueue() {
    auto& entries = queue_.entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->deletable) continue;
        const std::string relative = join(it->folder, it->name);
        struct stat st {};
        // The size is taken before the removal; a failed lstat still lets the file go but adds no
        // bytes.
        const bool sized = ::lstat((root_.path() / relative).c_str(), &st) == 0;
        const os::DeleteResult result = root_.removeFile(relative, isTreeName);
        if (result.outcome == os::DeleteOutcome::Deleted ||
            result.outcome == os::DeleteOutcome::Missing) {
            if (result.outcome == os::DeleteOutcome::Deleted) {
                ++stats_.filesDeleted;
                if (sized) stats_.bytesDeleted += uint64_t(st.st_size);
                if (observer_) observer_(relative);
            }
            entries.erase(it);
            return true;
        }
        it->deletable = false;  // locked or refused: passed over from now on
    }
    // Every entry comes from the one leaf that refill queued, so marking the last entry's folder
    // stuck keeps the next search out of it.
    if (!entries.empty()) stuck_.insert(entries.back().folder);
    return false;
}

std::optional<std::string> SpaceCleaner::findOldestLeaf(StopSignal& stop) {
    for (;;) {  // every round that does not find a leaf makes one more folder stuck
        std::string path;
        int depth = 0;
        for (;;) {
            if (stop.waitForStop(0)) return std::nullopt;
            // Three levels down is a day folder, the deepest a leaf can be.
            if (depth == kDayDepth) return path;
            auto entries = root_.list(path, isTreeName);
            if (!entries) {
                // An unreadable root ends the search; an unreadable folder below it is marked
                // stuck and the search starts over from the root.
                if (path.empty()) return std::nullopt;
                stuck_.insert(path);
                break;
            }
            const std::string* oldest = nullptr;
            int oldestOrder = 0;
            bool anyTreeFolder = false;
            for (const Entry& entry : *entries) {
                if (entry.kind != Entry::Kind::Folder) continue;
                auto order = treeOrder(entry.name, depth);
                if (!order) continue;
                anyTreeFolder = true;
                // A stuck folder still counts as a tree folder, so a parent whose children are all
                // stuck is itself marked stuck rather than taken as a leaf.
                if (stuck_.count(join(path, entry.name))) continue;
                if (!oldest || *order < oldestOrder) {
                    oldest = &entry.name;
                    oldestOrder = *order;
                }
            }
            if (!oldest) {
                if (path.empty()) return std::nullopt;  // the root is never a leaf
                // A year or month folder with no tree folders left is also a leaf, for emptyLeaf
                // to remove.
                if (!anyTreeFolder) return path;
                stuck_.insert(path);  // all its sub-folders are stuck
                break;
            }
            path = join(path, *oldest);
            ++depth;
        }
    }
}

RefillResult SpaceCleaner::refill(StopSignal& stop) {
    // Clearing first means the queue only ever holds the entries of one leaf.
    queue_.clear();
    for (;;) {
        std::optional<std::string> leaf = findOldestLeaf(stop);
        if (stop.waitForStop(0)) return RefillResult::Stopped;
        if (!leaf) return RefillResult::NothingLeft;
        // The depth is the number of slashes plus one: "2005/12/06" has two slashes and depth 3.
        const int depth = int(std::count(leaf->begin(), leaf->end(), '/')) + 1;

        if (depth == kDayDepth) {
            std::vector<DeletionEntry> batch;
            auto entries = root_.list(*leaf, isTreeName, os::RecordingRoot::ListDetail::Kinds,
                                      [&stop] { return stop.waitForStop(0); });
            if (stop.waitForStop(0)) return RefillResult::Stopped;
            if (entries) {
                size_t seen = 0;
                for (const Entry& entry : *entries) {
                    if (++seen % kStopCheckEvery == 0 && stop.waitForStop(0))
                        return RefillResult::Stopped;
                    if (entry.kind != Entry::Kind::File) continue;
                    auto name = common::parseRecordingFileName(entry.name);
                    // Only finished recordings are queued; other recording files are left to
                    // emptyLeaf, which runs only when a day folder has no finished ones.
                    if (!name || name->kind != common::RecordingFileKind::Finished) continue;
                    batch.push_back({*leaf, entry.name, deletionKey(name->start), true});
                }
            }
            if (!batch.empty()) {
                queue_.insertAll(std::move(batch));
                return RefillResult::Queued;
            }
        }
        switch (emptyLeaf(*leaf, depth, stop)) {
            case Emptied::Removed:
                return RefillResult::Removed;
            case Emptied::Stopped:
                return RefillResult::Stopped;
            case Emptied::NothingDone:
                // A leaf where nothing went is marked stuck, and the loop looks for the next
                // oldest.
                stuck_.insert(*leaf);
                break;
        }
    }
}

SpaceCleaner::Emptied SpaceCleaner::emptyLeaf(const std::string& leaf, int depth,
                                              StopSignal& stop) {
    const os::DeleteResult removed = root_.removeEmptyFolder(leaf, isTreeName);
    if (removed.outcome == os::DeleteOutcome::Deleted) {
        ++stats_.foldersRemoved;
        if (observer_) observer_(leaf + "/");
    }
    if (removed.outcome == os::DeleteOutcome::Deleted ||
        removed.outcome == os::DeleteOutcome::Missing)
        return Emptied::Removed;
    // Only a day folder holds recordings' files; anything else in a year or
    // month folder is not ours.
    if (depth != kDayDepth) return Emptied::NothingDone;
    auto entries = root_.list(leaf, isTreeName, os::RecordingRoot::ListDetail::Sizes,
                              [&stop] { return stop.waitForStop(0); });
    if (stop.waitForStop(0)) return Emptied::Stopped;
    if (!entries) return Emptied::NothingDone;
    uint64_t deleted = 0;
    for (const Entry& entry : *entries) {
        if (entry.kind != Entry::Kind::File || !common::hasRecordingStem(entry.name)) continue;
        // The pause keeps the disk free for the recorders and the stop prompt.
        if (stop.waitForStop(1)) return Emptied::Stopped;
        const std::string relative = join(leaf, entry.name);
        if (root_.removeFile(relative, isTreeName).outcome == os::DeleteOutcome::Deleted) {
            ++deleted;
            ++stats_.filesDeleted;
            // The size comes from the listing, which was taken before the deletions began.
            stats_.bytesDeleted += entry.sizeBytes;
            if (observer_) observer_(relative);
        }
    }
    // The result is Removed when at least one file went, so the next refill searches again;
    // NothingDone lets refill mark the leaf stuck.
    return deleted > 0 ? Emptied::Removed : Emptied::NothingDone;
}

}  // namespace vtl::spacemgr
