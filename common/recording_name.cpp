#include "common/recording_name.h"

#include <cstdio>

namespace vtl::common {
namespace {

constexpr size_t kTimeLength = 15;  // "20051206_101500"
constexpr int kMaxPort = 65535;
constexpr int kMaxChannel = 4;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// '-' is allowed in addresses, which is why the parser has to try several dash positions.
bool isAddressChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '%';
}

// Exactly `text.size()` digits, as a number.
std::optional<int> fixedDigits(std::string_view text) {
    // At most nine digits are read, so the value always fits in an int.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A decimal number written the way "%d" writes it (no sign, no leading zero).
std::optional<int> canonicalNumber(std::string_view text, int max) {
    // Example: "554" gives 554, while "0554", "+554" and "" give nothing. "0" passes here; callers
    // that need a positive value reject it themselves.
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    auto value = fixedDigits(text);
    if (!value || *value > max) return std::nullopt;
    return value;
}

// Copies an address, turning `from` into `to`; nothing when it is empty or
// holds a character outside the address set.
std::optional<std::string> translateAddress(std::string_view text, char from, char to) {
    // Only `from` is mapped. A `to` already present in the input is outside the address set and is
    // rejected, so a literal ';' is never confused with an encoded ':'. Example: "fe80::1" encodes
    // to "fe80;;1".
    if (text.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == from) {
            out += to;
        } else if (isAddressChar(c)) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1..12; isValidRecordingTime ensures this through the order of its && tests.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::string twoDigits(int value) {
    char text[16];
    // The precision pads with zeros, so 6 becomes "06".
    std::snprintf(text, sizeof text, "%.2d", value);
    return text;
}

// Root, backslash and the folders of the day, ending in a backslash. A
// trailing backslash of the root ("D:\") is not doubled.
std::string joinDayFolder(std::string_view stored, const RecordingTime& time, TreeKind kind) {
    // Every trailing backslash of the root is dropped before the parts are added. Example: root
    // "D:\" and 6 Dec 2005 give "D:\2005\12\06\"; an empty stored root is first replaced by
    // kDefaultRecordingRoot.
    std::string folder = recordingRoot(stored);
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    for (const std::string& part : dayFolderNames(time, kind)) {
        folder += '\\';
        folder += part;
    }
    folder += '\\';
    return folder;
}

// The address-port-channel-start that begins `name`, when the address ends
// at `dash`; the position after the start time, or npos.
size_t stemEnd(std::string_view name, size_t dash, RecordingName& out) {
    // Example: in "cam-1-80-1-20051206_101500", the dash after "cam" gives port 1 but then finds
    // "80" where a one-digit channel and a dash must stand, so it fails. The next dash gives
    // address "cam-1", port 80 and channel 1.
    auto address = decodeAddress(name.substr(0, dash));
    if (!address) return std::string_view::npos;
    size_t portStart = dash + 1;
    size_t portEnd = name.find('-', portStart);
    if (portEnd == std::string_view::npos) return std::string_view::npos;
    auto port = canonicalNumber(name.substr(portStart, portEnd - portStart), kMaxPort);
    if (!port || *port == 0) return std::string_view::npos;
    size_t channelStart = portEnd + 1;
    // The channel is exactly one digit followed by '-', and the full 15-character time must fit
    // before the end of the name.
    if (channelStart + 2 + kTimeLength > name.size() || name[channelStart + 1] != '-')
        return std::string_view::npos;
    auto channel = canonicalNumber(name.substr(channelStart, 1), kMaxChannel);
    if (!channel || *channel == 0) return std::string_view::npos;
    auto start = parseRecordingTime(name.substr(channelStart + 2, kTimeLength));
    if (!start) return std::string_view::npos;
    out.address = std::move(*address);
    out.port = *port;
    out.channel = *channel;
    out.start = *start;
    return channelStart + 2 + kTimeLength;
}

// What follows a stem: the kind, and the end time of a finished file.
bool parseTail(std::string_view tail, RecordingName& out) {
    // The tail must be exactly one of these extensions with nothing after it. Otherwise it must be
    // "-", the 15-character end time and a four-character extension equal to kVideoExtension or
    // kIndexExtension.
    if (tail == kTemporaryExtension) {
        out.kind = RecordingFileKind::Recording;
    } else if (tail == kIndexExtension) {
        out.kind = RecordingFileKind::RecordingIndex;
    } else if (tail == kSnapshotExtension) {
        out.kind = RecordingFileKind::Snapshot;
    } else {
        if (tail.size() != 1 + kTimeLength + 4 || tail.front() != '-') return false;
        auto end = parseRecordingTime(tail.substr(1, kTimeLength));
        if (!end) return false;
        std::string_view extension = tail.substr(1 + kTimeLength);
        if (extension == kVideoExtension) {
            out.kind = RecordingFileKind::Finished;
        } else if (extension == kIndexExtension) {
            out.kind = RecordingFileKind::FinishedIndex;
        } else {
            return false;
        }
        out.end = *end;
    }
    return true;
}

// Calls `accept` with each stem found at the start of `name` (an address may
// itself hold "-", so every dash is a candidate end of the address) until it
// returns true.
template <class Accept>
bool forEachStem(std::string_view name, Accept accept) {
    // Dashes are tried from left to right, so the shortest address that yields an accepted stem
    // wins.
    for (size_t dash = name.find('-'); dash != std::string_view::npos;
         dash = name.find('-', dash + 1)) {
        RecordingName candidate;
        size_t end = stemEnd(name, dash, candidate);
        if (end != std::string_view::npos && accept(candidate, name.substr(end))) return true;
    }
    return false;
}

}  // namespace

// std::tm counts years from 1900 and months from 0.
RecordingTime recordingTimeFromTm(const std::tm& local) {
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Years are limited to four digits to match the fixed 15-character time text; the day limit
// follows the month and the leap year.
bool isValidRecordingTime(const RecordingTime& t) {
    return t.year >= 1000 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::optional<std::string> encodeAddress(std::string_view address) {
    return translateAddress(address, ':', ';');
}

std::optional<std::string> decodeAddress(std::string_view encoded) {
    return translateAddress(encoded, ';', ':');
}

std::string recordingRoot(std::string_view stored) {
    return stored.empty() ? std::string(kDefaultRecordingRoot) : std::string(stored);
}

// Snapshots go in a separate tree whose year folder carries kSnapshotYearSuffix; month and day are
// always two digits.
std::array<std::string, 3> dayFolderNames(const RecordingTime& time, TreeKind kind) {
    std::string year = std::to_string(time.year);
    if (kind == TreeKind::Snapshots) year += kSnapshotYearSuffix;
    return {std::move(year), twoDigits(time.month), twoDigits(time.day)};
}

std::string dayFolder(std::string_view root, const RecordingTime& time, TreeKind kind) {
    return joinDayFolder(root, time, kind);
}

// Port must be 1..65535 and channel 1..4. The prefix ends in "-" so the start time can follow
// directly. Example: "fe80::1", 554 and 2 give "fe80;;1-554-2-".
std::optional<std::string> namePrefix(std::string_view address, int port, int channel) {
    auto encoded = encodeAddress(address);
    if (!encoded || port < 1 || port > kMaxPort || channel < 1 || channel > kMaxChannel)
        return std::nullopt;
    return *encoded + "-" + std::to_string(port) + "-" + std::to_string(channel) + "-";
}

std::optional<std::string> basePath(std::string_view root, std::string_view address, int port,
                                    int channel, const RecordingTime& start) {
    auto prefix = namePrefix(address, port, channel);
    if (!prefix || !isValidRecordingTime(start)) return std::nullopt;
    // The base has no extension; temporaryPath, recordingIndexPath and the finished path builders
    // add one. Nothing is returned when the path would be longer than kMaxBasePathLength.
    std::string base = dayFolder(root, start) + *prefix + formatRecordingTime(start);
    if (base.size() > kMaxBasePathLength) return std::nullopt;
    return base;
}

std::string temporaryPath(std::string_view base) {
    return std::string(base) + std::string(kTemporaryExtension);
}

std::string recordingIndexPath(std::string_view base) {
    return std::string(base) + std::string(kIndexExtension);
}

// The end time follows as "-" plus 15 characters, before the extension, which is the form
// parseTail expects.
std::string finishedVideoPath(std::string_view base, const RecordingTime& end) {
    return std::string(base) + "-" + formatRecordingTime(end) + std::string(kVideoExtension);
}

std::string finishedIndexPath(std::string_view base, const RecordingTime& end) {
    return std::string(base) + "-" + formatRecordingTime(end) + std::string(kIndexExtension);
}

std::optional<std::string> snapshotPath(std::string_view root, std::string_view address, int port,
                                        int channel, const RecordingTime& time) {
    auto prefix = namePrefix(address, port, channel);
    if (!prefix || !isValidRecordingTime(time)) return std::nullopt;
    return dayFolder(root, time, TreeKind::Snapshots) + *prefix + formatRecordingTime(time) +
           std::string(kSnapshotExtension);
}

// Example: 6 Dec 2005 10:15:00 gives "20051206_101500".
std::string formatRecordingTime(const RecordingTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d_%.2d%.2d%.2d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::optional<RecordingTime> parseRecordingTime(std::string_view text) {
    // Example: "20051206_101500" splits into 20051206 and 101500, giving 2005-12-06 10:15:00.
    // "20050229_000000" is rejected because 2005 is not a leap year.
    if (text.size() != kTimeLength || text[8] != '_') return std::nullopt;
    auto date = fixedDigits(text.substr(0, 8));
    auto clock = fixedDigits(text.substr(9, 6));
    if (!date || !clock) return std::nullopt;
    RecordingTime time{*date / 10000,  *date / 100 % 100,  *date % 100,
                       *clock / 10000, *clock / 100 % 100, *clock % 100};
    if (!isValidRecordingTime(time)) return std::nullopt;
    return time;
}

// Returns a bare file name without the day folder; the end time is checked only for the two
// finished kinds.
std::optional<std::string> formatRecordingFileName(const RecordingName& name) {
    auto prefix = namePrefix(name.address, name.port, name.channel);
    if (!prefix || !isValidRecordingTime(name.start)) return std::nullopt;
    std::string stem = *prefix + formatRecordingTime(name.start);
    switch (name.kind) {
        case RecordingFileKind::Recording:
            return temporaryPath(stem);
        case RecordingFileKind::RecordingIndex:
            return recordingIndexPath(stem);
        case RecordingFileKind::Snapshot:
            return stem + std::string(kSnapshotExtension);
        case RecordingFileKind::Finished:
        case RecordingFileKind::FinishedIndex:
            if (!isValidRecordingTime(name.end)) return std::nullopt;
            return name.kind == RecordingFileKind::Finished ? finishedVideoPath(stem, name.end)
                                                            : finishedIndexPath(stem, name.end);
    }
    // Reached only for a kind value outside the listed enumerators.
    return std::nullopt;
}

std::optional<RecordingName> parseRecordingFileName(std::string_view fileName) {
    std::optional<RecordingName> parsed;
    // The first stem whose tail is a known kind wins, and later dash positions are not tried.
    forEachStem(fileName, [&](RecordingName& candidate, std::string_view tail) {
        if (!parseTail(tail, candidate)) return false;
        parsed = std::move(candidate);
        return true;
    });
    return parsed;
}

bool hasRecordingStem(std::string_view fileName) {
    return recordingStemStart(fileName).has_value();
}

std::optional<RecordingTime> recordingStemStart(std::string_view fileName) {
    std::optional<RecordingTime> start;
    // Looser than parseRecordingFileName: any tail that is empty or begins with '.' or '-' is
    // accepted, so a name with another extension still yields its start time.
    forEachStem(fileName, [&](const RecordingName& candidate, std::string_view tail) {
        if (!tail.empty() && tail.front() != '.' && tail.front() != '-') return false;
        start = candidate.start;
        return true;
    });
    return start;
}

std::optional<YearFolder> parseYearFolder(std::string_view name) {
    YearFolder folder;
    // The snapshot suffix is stripped before the four year digits are read.
    if (name.ends_with(kSnapshotYearSuffix)) {
        folder.kind = TreeKind::Snapshots;
        name.remove_suffix(kSnapshotYearSuffix.size());
    }
    // The year must be four digits with no leading zero, so "0999" is rejected and every accepted
    // year lies in 1000..9999.
    if (name.size() != 4) return std::nullopt;
    auto year = canonicalNumber(name, 9999);
    if (!year) return std::nullopt;
    folder.year = *year;
    return folder;
}

std::optional<int> parseMonthFolder(std::string_view name) {
    // Exactly two digits: "07" is month 7, while "7" and "00" are rejected.
    auto month = name.size() == 2 ? fixedDigits(name) : std::nullopt;
    if (!month || *month < 1 || *month > 12) return std::nullopt;
    return month;
}

std::optional<int> parseDayFolder(std::string_view name) {
    // The day is checked only against 31, not against its month, which is known only from the
    // parent folder.
    auto day = name.size() == 2 ? fixedDigits(name) : std::nullopt;
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    return day;
}

}  // namespace vtl::common
