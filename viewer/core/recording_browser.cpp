/*
 * Lists and prunes one day's recordings under the browsed root, marks which days of a month hold
 * any, maps tree items back to their files, and deletes recordings together with their indexes.
 * RecordingBrowser keeps the stored root and the real path the drive map gave for it. Every
 * operation reopens a RecordingRoot from that real path and works relative to it. listDay only
 * gathers and sorts a folder's entries into a DayListing. The caller then drives DayListing::step,
 * whose handle pass removes small leftovers, collects hosts and filters the rest. Each removeFile
 * call here passes deletableName as its name check.
 */
#include "viewer/core/recording_browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "formats/avi/avi_reader.h"
#include "formats/avi/avi_repair.h"
#include "formats/avi/index_writer.h"

namespace vtl::viewer {
namespace fs = std::filesystem;
namespace {

// A case-sensitive suffix test. The size check comes first so the subtraction cannot wrap and hand
// substr an out-of-range start.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// What the viewer may delete: finished recordings and their indexes in the
// dated folders, nothing else.
bool deletableName(std::string_view name, bool isFolder) {
    // A year folder qualifies only when it belongs to the Recordings tree. Any name that parses as
    // a month or day folder qualifies as well.
    if (isFolder) {
        auto year = common::parseYearFolder(name);
        if (year) return year->kind == common::TreeKind::Recordings;
        return common::parseMonthFolder(name) || common::parseDayFolder(name);
    }
    // Among files, only names that parse as Finished recordings or FinishedIndex files qualify.
    // Every other parsed kind is refused.
    auto parsed = common::parseRecordingFileName(name);
    return parsed && (parsed->kind == common::RecordingFileKind::Finished ||
                      parsed->kind == common::RecordingFileKind::FinishedIndex);
}

// A listing filter that admits every entry; the callers below run their own name checks on what
// comes back.
bool anyName(std::string_view, bool) {
    return true;
}

// Zero-pads to two digits for the day folder name, e.g. 6 becomes "06".
std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Only the file name of the index path is kept, so it can be joined to folder_ relative to the
// root.
std::string indexNameFor(std::string_view recordingName) {
    return avi::indexPathFor(fs::path(std::string(recordingName))).filename().string();
}

}  // namespace

// Out-of-range values first fall back to 0 ("All"). Then the dependent filters collapse: no host
// forces channel 0, and channel 0 forces slot 0. Example: host "", channel 3, slot 5 becomes
// channel 0, then slot 0.
DayFilters DayFilters::normalised() const {
    DayFilters out = *this;
    if (out.channel < 0 || out.channel > 4) out.channel = 0;
    if (out.slot < 0 || out.slot > kTimeSlots) out.slot = 0;
    if (out.host.empty()) out.channel = 0;
    if (out.channel == 0) out.slot = 0;
    return out;
}

// Each filter that is set must match. The host is compared as text with the recording's address.
bool DayFilters::passes(const BrowsedRecording& recording) const {
    if (!host.empty() && host != recording.address) return false;
    if (channel != 0 && channel != recording.name.channel) return false;
    // Slot s covers hours 2s−2 and 2s−1. For example, slot 1 keeps hours 0 and 1, and slot 12
    // keeps hours 22 and 23.
    if (slot != 0) {
        const int hour = recording.startHour();
        if (hour < 2 * slot - 2 || hour >= 2 * slot) return false;
    }
    return true;
}

// Uses the same hour mapping as passes: slot 1 gives "00:00 ~ 01:59". A slot outside 1…12 is not
// checked here.
std::string timeSlotLabel(int slot) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:00 ~ %02d:59", 2 * slot - 2, 2 * slot - 1);
    return text;
}

// Any probe result for the recording other than Unlocked, a missing recording included, makes it
// Untouchable. A missing index alone means Rebuild.
IndexState checkIndex(const fs::path& recording) {
    if (os::probeWriteLock(recording) != os::LockProbe::Unlocked) return IndexState::Untouchable;
    const fs::path index = avi::indexPathFor(recording);
    switch (os::probeWriteLock(index)) {
        case os::LockProbe::Missing:
            return IndexState::Rebuild;
        case os::LockProbe::Unlocked:
            break;
        default:
            return IndexState::Untouchable;
    }
    // O_NOFOLLOW refuses an index that is a symlink. Only the first byte, the format version, is
    // read.
    const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return IndexState::Untouchable;
    uint8_t first = 0;
    const ssize_t n = ::read(fd, &first, 1);
    ::close(fd);
    // An empty index (read returns 0) counts as Rebuild, as does a first byte other than
    // kIndexVersion.
    return n == 1 && first == avi::kIndexVersion ? IndexState::Current : IndexState::Rebuild;
}

// Each call resumes at next_, so repeated calls walk the sorted entries exactly once. The result
// stays true while entries remain.
bool DayListing::step(size_t count) {
    for (size_t n = 0; n < count && next_ < entries_.size(); ++n)
        handle(entries_[next_++]);
    return !done();
}

// The swap hands over everything gathered so far and leaves listed_ empty, so each recording is
// returned by one call only.
std::vector<ListedRecording> DayListing::takeListed() {
    std::vector<ListedRecording> out;
    out.swap(listed_);
    return out;
}

void DayListing::handle(const os::RecordingRoot::Entry& entry) {
    if (entry.kind != os::RecordingRoot::Entry::Kind::File) return;
    if (!endsWith(entry.name, common::kVideoExtension)) return;
    // The name first: nothing that is not a recording is listed or deleted.
    auto record = parseBrowsedName(entry.name);
    // Names that parseBrowsedName rejects are skipped before any deletion is considered.
    if (!record) return;
    const fs::path path = root_->path() / folder_ / entry.name;
    if (entry.writeLocked) return;  // still being written
    // Only small files are opened to look for a whole video frame. If opening fails, the file
    // falls through and is treated as an ordinary recording.
    if (entry.sizeBytes <= kLeftoverRecordingBytes) {
        int error = 0;
        auto source = avi::FileSource::open(path, error);
        if (source && !avi::holdsWholeVideoFrame(*source)) {
            // The source is dropped before the delete, so this reader no longer holds the file
            // open when it is removed.
            source.reset();
            const std::string relative = folder_ + "/" + entry.name;
            // The index is removed only after the recording itself was deleted. The index's own
            // outcome is not checked, and removed_ records only the recording's path.
            if (root_->removeFile(relative, deletableName).outcome == os::DeleteOutcome::Deleted) {
                root_->removeFile(folder_ + "/" + indexNameFor(entry.name), deletableName);
                removed_.push_back(path);
            }
            // A leftover is neither counted as a host nor listed, whether or not its deletion
            // succeeded.
            return;
        }
    }
    // The start date matters when listDay fell back to the month folder, which can hold recordings
    // of other days.
    if (record->startDate != day_) return;
    // Hosts are collected before the filters apply, so the host list covers the whole day.
    if (std::find(hosts_.begin(), hosts_.end(), record->address) == hosts_.end()) {
        hosts_.push_back(record->address);
    }
    if (!filters_.passes(*record)) return;
    ListedRecording listed{std::move(*record), path, false};
    // Each listed recording costs a lock probe of itself and its index, plus a one-byte read of
    // the index.
    listed.rebuildIndex = checkIndex(path) == IndexState::Rebuild;
    listed_.push_back(std::move(listed));
}

// stored_ is kept even when the map has no such folder. real_ is then empty, and every later
// operation returns its empty result.
bool RecordingBrowser::setRoot(const std::string& stored, const os::DriveMap& drives) {
    stored_ = stored;
    real_ = drives.toRealPath(stored);
    return real_.has_value();
}

std::optional<os::RecordingRoot> RecordingBrowser::openRoot() const {
    if (!real_) return std::nullopt;
    return os::RecordingRoot::open(*real_);
}

uint32_t RecordingBrowser::markMonth(int year, int month) const {
    auto root = openRoot();
    // Loose files in the month folder mark their start day, and a day folder is marked when at
    // least one recording name inside it parses. Example: a recording starting on day 6 sets bit
    // 5, giving mask 0x20.
    if (!root || month < 1 || month > 12 || year < 0 || year > 9999) return 0;
    char folder[16];
    std::snprintf(folder, sizeof folder, "%04d/%02d", year, month);
    auto entries = root->list(folder, anyName);
    if (!entries) return 0;
    uint32_t mask = 0;
    auto mark = [&mask](int day) {
        // Only 1 … 31 ever shift the bit.
        if (day >= 1 && day <= 31) mask |= uint32_t{1} << (day - 1);
    };
    for (const auto& entry : *entries) {
        if (entry.kind == os::RecordingRoot::Entry::Kind::File) {
            if (!endsWith(entry.name, common::kVideoExtension)) continue;
            if (auto record = parseBrowsedName(entry.name)) mark(record->startDate.day);
        } else if (entry.kind == os::RecordingRoot::Entry::Kind::Folder) {
            auto day = common::parseDayFolder(entry.name);
            if (!day) continue;
            // Each day folder needs one more listing, which stops at its first recording.
            auto inside = root->list(std::string(folder) + "/" + entry.name, anyName);
            if (!inside) continue;
            for (const auto& file : *inside) {
                if (file.kind == os::RecordingRoot::Entry::Kind::File &&
                    endsWith(file.name, common::kVideoExtension) && parseBrowsedName(file.name)) {
                    mark(*day);
                    break;
                }
            }
        }
    }
    return mask;
}

DayListing RecordingBrowser::listDay(const CalendarDate& day, const DayFilters& filters,
                                     uint64_t generation) const {
    DayListing listing;
    listing.day_ = day;
    listing.filters_ = filters.normalised();
    listing.generation_ = generation;
    listing.root_ = openRoot();
    // Nothing is handled until the caller steps the listing. Without a root, or with a year
    // outside 0…9999, the listing has no entries and done() is already true.
    if (!listing.root_ || day.year < 0 || day.year > 9999) return listing;
    char month[16];
    std::snprintf(month, sizeof month, "%04d/%02d", day.year, day.month);
    // The day folder, e.g. "2005/12/06", is tried before the month folder "2005/12". The first
    // folder that lists at all wins, even when it is empty.
    for (std::string folder : {std::string(month) + "/" + twoDigits(day.day), std::string(month)}) {
        auto entries =
            listing.root_->list(folder, anyName, os::RecordingRoot::ListDetail::SizesAndLocks);
        if (!entries) continue;
        // Sorting by name fixes the handling order across steps.
        std::sort(entries->begin(), entries->end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        listing.folder_ = folder;
        listing.entries_ = std::move(*entries);
        break;
    }
    return listing;
}

std::optional<std::string> RecordingBrowser::relativeTo(const fs::path& path) const {
    if (!real_) return std::nullopt;
    // The comparison is purely lexical and resolves no symlinks. The root itself gives ".", which
    // is accepted. A path outside the root starts with "..", and unrelated roots give an empty
    // result; both are refused.
    const fs::path relative = path.lexically_normal().lexically_relative(real_->lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative.string();
}

fs::path RecordingBrowser::resolveItem(const TreeItemRef& item, const CalendarDate& day) const {
    if (item.node.empty() || item.channel.empty() || item.path.empty()) return {};
    auto record = parseBrowsedName(item.path.filename().string());
    // Node and channel items fail here, since their own labels and path do not match a parsed
    // recording name. A recording item passes only when its node, channel label, label and start
    // day all agree with its file name.
    if (!record || record->address != item.node || channelLabel(record->channel) != item.channel ||
        record->label() != item.label || record->startDate != day) {
        return {};
    }
    if (!relativeTo(item.path)) return {};
    std::error_code error;
    // symlink_status does not follow links, so a symlink at the path is refused, along with
    // folders and missing files.
    if (!fs::is_regular_file(fs::symlink_status(item.path, error))) return {};
    return item.path;
}

DeleteStatus RecordingBrowser::deleteRecording(const fs::path& recording) const {
    if (!parseBrowsedName(recording.filename().string())) return DeleteStatus::NotARecording;
    auto relative = relativeTo(recording);
    auto root = openRoot();
    if (!relative || !root) return DeleteStatus::NotARecording;
    const fs::path index = avi::indexPathFor(recording);
    std::error_code error;
    // If either the recording or its index is missing, the result is Missing and nothing is
    // deleted.
    if (!fs::exists(recording, error) || !fs::exists(index, error)) return DeleteStatus::Missing;
    // Only Locked stops the delete here. Any other probe result goes on to removeFile, which
    // reports its own outcome.
    if (os::probeWriteLock(recording) == os::LockProbe::Locked ||
        os::probeWriteLock(index) == os::LockProbe::Locked) {
        return DeleteStatus::Locked;
    }
    auto status = [](const os::DeleteResult& result) {
        switch (result.outcome) {
            case os::DeleteOutcome::Deleted:
                return DeleteStatus::Deleted;
            case os::DeleteOutcome::Missing:
                return DeleteStatus::Missing;
            case os::DeleteOutcome::Locked:
                return DeleteStatus::Locked;
            case os::DeleteOutcome::Refused:
                return DeleteStatus::NotARecording;
            case os::DeleteOutcome::Failed:
                break;
        }
        return DeleteStatus::Failed;
    };
    if (auto done = status(root->removeFile(*relative, deletableName));
        done != DeleteStatus::Deleted) {
        return done;
    }
    // The index's file name replaces the recording's within the same relative folder.
    const std::string indexRelative = fs::path(*relative).replace_filename(index.filename());
    return status(root->removeFile(indexRelative, deletableName));
}

}  // namespace vtl::viewer
