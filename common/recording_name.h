#pragma once
// The recording tree and its names: the one definition the manager writes,
// the space manager deletes by and the viewer browses by.
//
//   <root>\<year>\<mm>\<dd>\                         day folder
//   <day folder><address>-<port>-<channel>-<start>     base path of a segment
//   base + ".tmp" / base + ".idx"                      while recording
//   base + "-" + <end> + ".avi" / ".idx"               finished
//   <root>\<year>_BMP\<mm>\<dd>\                       snapshot day folder
//   <snapshot day folder><address>-<port>-<channel>-<time>.bmp
//
// Times are local, "%Y%m%d_%H%M%S". The address keeps letters, digits, ".",
// "-" and "%"; ":" is written ";" so that IPv6 addresses make legal names.
// Any other character is refused rather than replaced: a name must never
// lead out of its folder or be mistaken for another camera's.
//
// Paths are built in the stored form of the root ("c:\save", backslashes);
// the drive map turns them into real paths where the file system needs them.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vtl::common {

// A local calendar time, as the names carry it.
struct RecordingTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    auto operator<=>(const RecordingTime&) const = default;
};

RecordingTime recordingTimeFromTm(const std::tm& local);
// A real date (leap years included), 00:00:00…23:59:59, four-digit year.
bool isValidRecordingTime(const RecordingTime& time);

enum class RecordingFileKind {
    Recording,       // base + ".tmp"
    RecordingIndex,  // base + ".idx"
    Finished,        // base + "-" + end + ".avi"
    FinishedIndex,   // base + "-" + end + ".idx"
    Snapshot,        // prefix + time + ".bmp"
};

// What a file name of the tree says.
struct RecordingName {
    std::string address;  // as the node holds it ("fe80::12")
    int port = 0;
    int channel = 0;
    RecordingTime start;  // capture time for a snapshot
    RecordingTime end;    // Finished and FinishedIndex only
    RecordingFileKind kind = RecordingFileKind::Recording;
    bool operator==(const RecordingName&) const = default;
};

// The node record keeps a base path in 254 characters; a longer one is
// refused, never cut.
inline constexpr size_t kMaxBasePathLength = 254;
inline constexpr std::string_view kDefaultRecordingRoot = "C:\\save";
inline constexpr std::string_view kSnapshotYearSuffix = "_BMP";
inline constexpr std::string_view kTemporaryExtension = ".tmp";
inline constexpr std::string_view kIndexExtension = ".idx";
inline constexpr std::string_view kVideoExtension = ".avi";
inline constexpr std::string_view kSnapshotExtension = ".bmp";

// ":" becomes ";"; nothing when the address is empty or holds anything but
// letters, digits, ".", "-", "%" and ":".
std::optional<std::string> encodeAddress(std::string_view address);
// The reverse; nothing for a text encodeAddress could not have made.
std::optional<std::string> decodeAddress(std::string_view encoded);

// The root as names are built from it: an empty root reads "save" on drive C.
std::string recordingRoot(std::string_view stored);

enum class TreeKind { Recordings, Snapshots };

// Folder names of one day: {"2005", "12", "06"} or {"2005_BMP", "12", "06"}.
std::array<std::string, 3> dayFolderNames(const RecordingTime& time, TreeKind kind);
// "c:\save\2005\12\06\" (with the trailing backslash).
std::string dayFolder(std::string_view root, const RecordingTime& time,
                      TreeKind kind = TreeKind::Recordings);

// "192.168.0.20-80-2-"; nothing for a refused address, port or channel.
std::optional<std::string> namePrefix(std::string_view address, int port, int channel);
// Day folder + prefix + start; nothing when refused or longer than
// kMaxBasePathLength.
std::optional<std::string> basePath(std::string_view root, std::string_view address, int port,
                                    int channel, const RecordingTime& start);
std::string temporaryPath(std::string_view base);
std::string recordingIndexPath(std::string_view base);
std::string finishedVideoPath(std::string_view base, const RecordingTime& end);
std::string finishedIndexPath(std::string_view base, const RecordingTime& end);
// Snapshot day folder + prefix + time + ".bmp".
std::optional<std::string> snapshotPath(std::string_view root, std::string_view address, int port,
                                        int channel, const RecordingTime& time);

// "20051206_101500".
std::string formatRecordingTime(const RecordingTime& time);
std::optional<RecordingTime> parseRecordingTime(std::string_view text);

// The file name (no folder) of `name`; nothing when a field is refused.
std::optional<std::string> formatRecordingFileName(const RecordingName& name);
// Strict: exactly one of the five forms, every field in range and written the
// way the formatter writes it. parse(format(x)) == x.
std::optional<RecordingName> parseRecordingFileName(std::string_view fileName);

// Does the name begin with a recording's address-port-channel-start, followed
// by nothing, "." or "-"? True for every tree file and for the leftovers of
// a recording (a repair's temporary copy), false for anything else.
bool hasRecordingStem(std::string_view fileName);
// The start of the recording whose stem begins `fileName`.
std::optional<RecordingTime> recordingStemStart(std::string_view fileName);

struct YearFolder {
    int year = 0;
    TreeKind kind = TreeKind::Recordings;
};
// "2005" or "2005_BMP".
std::optional<YearFolder> parseYearFolder(std::string_view name);
// "01" … "12".
std::optional<int> parseMonthFolder(std::string_view name);
// "01" … "31".
std::optional<int> parseDayFolder(std::string_view name);

}  // namespace vtl::common
