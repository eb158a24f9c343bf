#pragma once
// The browsing half of the viewer without a window: which days of a month
// hold recordings, the recordings of one day through the three filters, an
// item of the tree back to its file, and deletion. The tree itself is the
// window's; it is built from what a DayListing hands out.
//
// A day is listed in slices (DayListing::step), so a window stays responsive
// on a day of thousands of files, and every listing carries the generation
// it was started for, so the window can drop one a newer choice replaced.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/drive_map.h"
#include "platform/os/file_safety.h"
#include "viewer/core/browsed_name.h"
#include "viewer/core/calendar_model.h"

namespace vtl::viewer {

// A recording this small that holds no whole video frame is the leftover of
// a recording that never got going; listing removes it with its index.
inline constexpr uint64_t kLeftoverRecordingBytes = 70000;
inline constexpr int kTimeSlots = 12;

struct DayFilters {
    std::string host;  // "" = all
    int channel = 0;   // 1 … 4, 0 = all
    int slot = 0;      // 1 … 12 (two hours each), 0 = all

    // A list below one set to "All" holds only "All" itself.
    DayFilters normalised() const;
    bool passes(const BrowsedRecording& recording) const;
};

// "00:00 ~ 01:59" … "22:00 ~ 23:59".
std::string timeSlotLabel(int slot);

struct ListedRecording {
    BrowsedRecording record;
    std::filesystem::path path;  // the recording's real path
    bool rebuildIndex = false;   // its index is missing or of another format
};

enum class IndexState {
    Current,      // an index of our format is there
    Rebuild,      // missing or of another format: build it from the recording
    Untouchable,  // a writer holds the recording or its index
};
IndexState checkIndex(const std::filesystem::path& recording);

class DayListing {
  public:
    DayListing() = default;
    DayListing(DayListing&&) = default;
    DayListing& operator=(DayListing&&) = default;

    // Handles up to `count` more files; false once every file was handled.
    bool step(size_t count);
    bool done() const { return next_ >= entries_.size(); }
    uint64_t generation() const { return generation_; }

    // Every address met on the day, in the order found (filters aside).
    const std::vector<std::string>& hosts() const { return hosts_; }
    // The recordings that passed the filters since the last call.
    std::vector<ListedRecording> takeListed();
    // Leftover recordings removed so far (real paths).
    const std::vector<std::filesystem::path>& removed() const { return removed_; }

  private:
    friend class RecordingBrowser;

    void handle(const os::RecordingRoot::Entry& entry);

    std::optional<os::RecordingRoot> root_;
    std::string folder_;  // relative to the root, "2005/12/06"
    CalendarDate day_;
    DayFilters filters_;
    uint64_t generation_ = 0;
    std::vector<os::RecordingRoot::Entry> entries_;
    size_t next_ = 0;
    std::vector<std::string> hosts_;
    std::vector<ListedRecording> listed_;
    std::vector<std::filesystem::path> removed_;
};

// What the tree knows of one of its items.
struct TreeItemRef {
    std::string node;            // the node item's label ("" above the node level)
    std::string channel;         // the channel item's label ("" above the channel level)
    std::string label;           // the item's own label
    std::filesystem::path path;  // carried by recording items
};

enum class DeleteStatus { Deleted, NotARecording, Missing, Locked, Failed };

class RecordingBrowser {
  public:
    // The folder browsed, in stored form ("D:\save"), and the drive map that
    // turns it into a real folder. False when the map has no such folder.
    bool setRoot(const std::string& stored, const os::DriveMap& drives);
    const std::string& storedRoot() const { return stored_; }
    const std::optional<std::filesystem::path>& realRoot() const { return real_; }

    // Bit d − 1 set for every day d of the month holding a recording.
    uint32_t markMonth(int year, int month) const;

    // The day's folder, else the month's; an empty listing when neither is there.
    DayListing listDay(const CalendarDate& day, const DayFilters& filters,
                       uint64_t generation) const;

    // The recording file of a recording item of the tree listed for `day`;
    // empty for any other item or when the file is gone.
    std::filesystem::path resolveItem(const TreeItemRef& item, const CalendarDate& day) const;

    // Deletes a resolved recording and then its index; both must be there,
    // and neither may be held by a writer.
    DeleteStatus deleteRecording(const std::filesystem::path& recording) const;

  private:
    std::optional<os::RecordingRoot> openRoot() const;
    std::optional<std::string> relativeTo(const std::filesystem::path& path) const;

    std::string stored_;
    std::optional<std::filesystem::path> real_;
};

}  // namespace vtl::viewer
