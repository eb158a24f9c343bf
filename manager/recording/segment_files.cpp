/*
 * Manages the files of recording segments inside a day folder. It picks a free base name by moving
 * the start second on. It finishes a segment by renaming its ".tmp" and ".idx" once the writer's
 * lock is gone, and it deletes those files only through a RecordingRoot filtered by treeName.
 * cleanDayFolder ties these together: it lists a day folder and deletes small frameless recordings
 * with their index. It also repairs orphan ".tmp" files and then finishes them through
 * finishSegment, using an end time read before the repair rewrites the file.
 */
#include "manager/recording/segment_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "formats/avi/avi_reader.h"
#include "formats/avi/avi_repair.h"
#include "formats/avi/riff.h"
#include "manager/recording/local_calendar.h"
#include "platform/os/file_safety.h"
#include "platform/os/log.h"

namespace vtl::manager {
namespace fs = std::filesystem;
namespace {

// Each Locked probe is followed by a 1 ms sleep, so a file that stays locked is given up after
// about 51 ms and reported as Locked.
constexpr int kRenameChecks = 51;
// Far enough for a restart within the same second or a repeated hour.
constexpr int64_t kFreeNameSearchSeconds = 2 * 3600;

// The function-local static is built on first use and then shared by every warning in this file.
const os::Log& log() {
    static const os::Log log{"Vantrel recording"};
    return log;
}

// The names a recording deleter may touch: the tree's folders and files.
bool treeName(std::string_view name, bool isFolder) {
    // Used both as the listing filter and as the deletion filter, so only year, month or day
    // folders and parseable recording file names can be listed or removed.
    if (isFolder) {
        return common::parseYearFolder(name) || common::parseMonthFolder(name) ||
               common::parseDayFolder(name);
    }
    return common::parseRecordingFileName(name).has_value();
}

// Finished files are named base-<end>.avi/.idx, so any entry whose name starts with the base name
// plus "-" counts. A base ending "_101501" matches "…_101501-…_102000.avi". An unreadable folder
// yields no entries and so false.
bool anyFinishedFile(const fs::path& base) {
    std::error_code ec;
    const std::string stem = base.filename().string() + "-";
    for (const auto& entry : fs::directory_iterator(base.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(stem)) return true;
    }
    return false;
}

// A base is taken when its temporary file, its index or any finished file exists. Existence errors
// count as not existing.
bool taken(const fs::path& base) {
    std::error_code ec;
    return fs::exists(base.string() + std::string(common::kTemporaryExtension), ec) ||
           fs::exists(base.string() + std::string(common::kIndexExtension), ec) ||
           anyFinishedFile(base);
}

// Probes the write lock up to kRenameChecks times. A missing file ends the loop at once, and a
// locked one waits 1 ms and probes again. An unlocked file, or one whose probe failed, gets a
// single rename that never replaces an existing target.
FinishOutcome renameWhenReleased(const fs::path& from, const fs::path& to) {
    for (int check = 0; check < kRenameChecks; ++check) {
        switch (os::probeWriteLock(from)) {
            case os::LockProbe::Missing:
                return FinishOutcome::Missing;
            case os::LockProbe::Locked:
                ::usleep(1000);
                continue;
            case os::LockProbe::Unlocked:
            case os::LockProbe::Error: {
                const int error = os::renameNoReplace(from, to);
                // The errno is mapped so callers can tell a clash (EEXIST) or a vanished source
                // (ENOENT) apart from other failures, which are logged.
                if (error == 0) return FinishOutcome::Finished;
                if (error == EEXIST) return FinishOutcome::TargetExists;
                if (error == ENOENT) return FinishOutcome::Missing;
                log().warn("%s: cannot be renamed: %s", from.c_str(),
                           std::generic_category().message(error).c_str());
                return FinishOutcome::Failed;
            }
        }
    }
    return FinishOutcome::Locked;
}

// Works purely on the path text, with no filesystem access. root "/r" with "/r/a/b" gives "a/b",
// while "/x/y" gives "../x/y" and so nullopt, because the path is outside the root.
std::optional<std::string> relativeTo(const fs::path& root, const fs::path& path) {
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative.generic_string();
}

// The wall-clock time of the last whole video frame: its "02ex" seconds when
// they agree with the file's last modification within a day (a source whose
// stamps count stream time, not wall time, does not), else the modification.
int64_t lastFrameSeconds(const avi::UnfinishedScan& scan, const fs::path& path) {
    struct stat st {};
    // When stat fails, the modification time is 0, so only stamps within a day of the epoch would
    // be accepted.
    const int64_t modified = ::stat(path.c_str(), &st) == 0 ? int64_t{st.st_mtim.tv_sec} : 0;
    // Walks the scan from its end. Chunks without extra data, or not video, are skipped. Only the
    // last video chunk with extra data is judged, because the loop breaks after it whatever the
    // result.
    for (auto it = scan.items.rbegin(); it != scan.items.rend(); ++it) {
        if (!it->extra || it->chunk.id != avi::kChunkVideo) continue;
        const int64_t stamp = int64_t{it->extra->seconds};
        constexpr int64_t kDay = 86400;
        // With modified = 1000000, a stamp of 999000 lies in (913600, 1086400] and is returned. A
        // stamp of 50 falls outside, so the modification time is used.
        if (stamp > modified - kDay && stamp <= modified + kDay) return stamp;
        break;
    }
    return modified;
}

}  // namespace

// Tries each second from startSeconds for kFreeNameSearchSeconds. A refused stored name or real
// path ends the search at once. With "…_101500.tmp" and "…_101501-….avi" present, the result is
// the base for 10:15:02 with startSeconds advanced by 2.
std::optional<FreeBase> freeBase(const std::string& root, const std::string& address, int port,
                                 int channel, int64_t startSeconds, const StoredToReal& toReal) {
    for (int64_t s = startSeconds; s < startSeconds + kFreeNameSearchSeconds; ++s) {
        auto stored = common::basePath(root, address, port, channel, recordingTime(s));
        if (!stored) return std::nullopt;
        auto real = toReal(*stored);
        if (!real) return std::nullopt;
        if (!taken(*real)) return FreeBase{std::move(*stored), std::move(*real), s};
    }
    return std::nullopt;
}

// Video and index are renamed independently, video first, so one can finish while the other stays
// under its working name. An end of 10:20:00 gives base-…_102000.avi.
FinishResult finishSegment(const fs::path& base, const common::RecordingTime& end) {
    const std::string b = base.string();
    FinishResult result;
    result.video = renameWhenReleased(common::temporaryPath(b), common::finishedVideoPath(b, end));
    result.index =
        renameWhenReleased(common::recordingIndexPath(b), common::finishedIndexPath(b, end));
    return result;
}

bool discardSegment(const fs::path& root, const fs::path& base) {
    // Without an open root nothing is removed and false is returned.
    auto recordingRoot = os::RecordingRoot::open(root);
    if (!recordingRoot) return false;
    bool gone = true;
    for (const std::string& file :
         {common::temporaryPath(base.string()), common::recordingIndexPath(base.string())}) {
        auto relative = relativeTo(root, file);
        // A path outside the root is not removed, and false is returned at once.
        if (!relative) return false;
        const os::DeleteResult r = recordingRoot->removeFile(*relative, treeName);
        if (r.outcome != os::DeleteOutcome::Deleted && r.outcome != os::DeleteOutcome::Missing)
            gone = false;
    }
    return gone;
}

CleanupStats cleanDayFolder(const fs::path& root, const common::RecordingTime& day) {
    CleanupStats stats;
    auto recordingRoot = os::RecordingRoot::open(root);
    // If the root cannot be opened, or the folder cannot be listed, all counts stay zero.
    if (!recordingRoot) return stats;
    const auto names = common::dayFolderNames(day, common::TreeKind::Recordings);
    // The day folder path relative to the root is built from the year, month and day names.
    const std::string folder = names[0] + "/" + names[1] + "/" + names[2];
    auto entries =
        recordingRoot->list(folder, treeName, os::RecordingRoot::ListDetail::SizesAndLocks);
    if (!entries) return stats;

    // A file already gone counts as removed, so a concurrent deletion does not turn into a skip.
    auto remove = [&](const std::string& name) {
        const os::DeleteResult r = recordingRoot->removeFile(folder + "/" + name, treeName);
        return r.outcome == os::DeleteOutcome::Deleted || r.outcome == os::DeleteOutcome::Missing;
    };
    // Drops the four-character ".avi" or ".tmp" suffix and appends the index extension, so "x.tmp"
    // becomes "x" plus kIndexExtension.
    auto indexOf = [](const std::string& name) {
        return name.substr(0, name.size() - 4) + std::string(common::kIndexExtension);
    };

    for (const auto& entry : *entries) {
        if (entry.kind != os::RecordingRoot::Entry::Kind::File) continue;
        auto parsed = common::parseRecordingFileName(entry.name);
        if (!parsed) continue;
        const bool finished = parsed->kind == common::RecordingFileKind::Finished;
        const bool orphan = parsed->kind == common::RecordingFileKind::Recording;
        // Only finished recordings and working ".tmp" files are judged. Index files and other
        // kinds are handled only through their recording.
        if (!finished && !orphan) continue;
        // A file a writer still holds is never opened, deleted or renamed.
        if (entry.writeLocked) {
            ++stats.skipped;
            continue;
        }
        const fs::path real = root / folder / entry.name;
        int error = 0;
        auto source = avi::FileSource::open(real, error);
        if (!source) {
            ++stats.skipped;
            continue;
        }
        // Small files are opened to check for a whole video frame; larger ones are never deleted
        // here. The source is closed before removal. The index is only tried after the recording
        // is removed, and the file counts as deleted only when both are gone.
        if (entry.sizeBytes <= kSmallRecordingBytes && !avi::holdsWholeVideoFrame(*source)) {
            source.reset();
            if (remove(entry.name) && remove(indexOf(entry.name))) {
                ++stats.deleted;
            } else {
                ++stats.skipped;
            }
            continue;
        }
        // A finished ".avi" that passed the small-file check is left as it is.
        if (!orphan) continue;

        // A segment whose finishing failed or whose writer died: keep its data.
        // The end is read before the repair, which rewrites the file.
        const avi::UnfinishedScan scan = avi::scanUnfinished(*source);
        // The scan is kept, but the handle is closed so that the repair can rewrite the file.
        source.reset();
        const common::RecordingTime end = recordingTime(lastFrameSeconds(scan, real));
        const avi::RepairReport report = avi::repairRecording(real);
        // Only a repaired or already complete file goes on to be renamed.
        if (report.outcome != avi::RepairOutcome::Repaired &&
            report.outcome != avi::RepairOutcome::Complete) {
            log().warn("%s: left as it is (%s)", real.c_str(), report.message.c_str());
            ++stats.skipped;
            continue;
        }
        const std::string base = (root / folder / entry.name).string();
        // Stripping the temporary extension gives the base that finishSegment expects, so the
        // ".tmp" and its ".idx" are renamed together.
        const std::string stem = base.substr(0, base.size() - common::kTemporaryExtension.size());
        const FinishResult done = finishSegment(stem, end);
        // Only the video rename decides the count; the index outcome is not looked at.
        if (done.video == FinishOutcome::Finished) {
            ++stats.repaired;
        } else {
            ++stats.skipped;
        }
    }
    return stats;
}

}  // namespace vtl::manager
