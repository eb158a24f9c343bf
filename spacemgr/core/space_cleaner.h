#pragma once
// Deleting the oldest recordings of one recording tree, file by file.
//
// The oldest leaf is found by the names of the tree (year, then "_BMP" after
// the plain year, month, day), never by modification times, which a viewer
// writing an index into an old folder would change. Only tree folders are
// entered and only files named after a recording are deleted; everything
// goes through RecordingRoot, so a symlink is never followed and a file a
// writer holds is never deleted. A folder that cannot be emptied is stuck
// for the rest of the run, and so is a folder whose sub-folders are all
// stuck, so no search runs twice into the same dead end. The root itself is
// never removed or emptied.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/os/file_safety.h"
#include "spacemgr/core/deletion_queue.h"
#include "spacemgr/core/stop_signal.h"

namespace vtl::spacemgr {

// Tree folders and files named after a recording: what may be deleted.
bool isTreeName(std::string_view name, bool isFolder);

enum class CleanStep {
    Deleted,      // a file or a folder went
    NothingLeft,  // nothing deletable remains (until the tree changes)
    Stopped,      // the stop signal came
};

enum class RefillResult {
    Queued,   // the queue holds the finished recordings of the oldest leaf
    Removed,  // the oldest leaf held none; its leftovers or the folder went
    NothingLeft,
    Stopped,
};

struct CleanStats {
    uint64_t filesDeleted = 0;
    uint64_t foldersRemoved = 0;
    uint64_t bytesDeleted = 0;
};

class SpaceCleaner {
  public:
    explicit SpaceCleaner(os::RecordingRoot root) : root_(std::move(root)) {}

    // Told the relative path of every file and folder that went.
    using Observer = std::function<void(const std::string& relative)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // Deletes the next file; when the queue has none, refills it once and
    // tries again.
    CleanStep deleteNext(StopSignal& stop);

    // The oldest deletable entry of the queue goes; false when none is left
    // (the folder of the last entry is then stuck).
    bool deleteFromQueue();
    RefillResult refill(StopSignal& stop);
    // Relative path of the oldest leaf that is not stuck ("2005/12/06");
    // nothing when only the root is left.
    std::optional<std::string> findOldestLeaf(StopSignal& stop);

    const os::RecordingRoot& root() const { return root_; }
    const DeletionQueue& queue() const { return queue_; }
    const std::set<std::string>& stuckFolders() const { return stuck_; }
    const CleanStats& stats() const { return stats_; }

  private:
    enum class Emptied { Removed, NothingDone, Stopped };
    Emptied emptyLeaf(const std::string& leaf, int depth, StopSignal& stop);

    os::RecordingRoot root_;
    DeletionQueue queue_;
    std::set<std::string> stuck_;
    CleanStats stats_;
    Observer observer_;
};

}  // namespace vtl::spacemgr
