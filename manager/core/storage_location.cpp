/*
 * Checks and applies the folder text of the storage-location dialog, and stores the record-storage
 * choices. The text is split on "\", each component is trimmed of spaces and empty components are
 * dropped; this gives the cleaned form and the example path. checkFolderText returns the first
 * error it meets, and folderTextMessage turns that error into text. Both apply functions stop the
 * space manager, store their values, and then start it again whatever the result of the store.
 */
#include "manager/core/storage_location.h"

#include <vector>

#include "common/profile.h"
#include "manager/core/settings.h"

namespace vtl::manager {
namespace {

constexpr std::string_view kExampleTail = "2005\\12\\06\\_FILENAME_.avi";
constexpr std::string_view kRefusedCharacters = "\t\n\"*/<>?|";

// Only spaces are trimmed; tabs never reach here in an accepted text because they are refused
// characters.
std::string_view trimBlanks(std::string_view part) {
    while (!part.empty() && part.front() == ' ')
        part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ')
        part.remove_suffix(1);
    return part;
}

// The "\"-separated components, blanks trimmed, empty ones dropped.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find('\\');
        const std::string_view part = trimBlanks(text.substr(0, end));
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out += '\\';
        out += part;
    }
    return out;
}

}  // namespace

std::string cleanedFolderText(std::string_view text) {
    return joined(components(text));
}

std::string exampleRecordingPath(std::string_view text) {
    const std::string cleaned = cleanedFolderText(text);
    if (cleaned.empty()) return std::string(kExampleTail);
    return cleaned + "\\" + std::string(kExampleTail);
}

FolderTextError checkFolderText(std::string_view text, const os::DriveMap& drives) {
    if (text.empty()) return FolderTextError::Empty;
    // 260 bytes or more is refused, so the longest accepted text is 259 bytes.
    if (text.size() >= kFolderTextLimit) return FolderTextError::TooLong;
    if (text.find_first_of(kRefusedCharacters) != std::string_view::npos)
        return FolderTextError::BadCharacter;
    // The first three bytes, such as "D:\", are the drive part and are skipped. "D:\" alone leaves
    // nothing, so it passes the dot checks.
    const auto rest = components(text.size() > 3 ? text.substr(3) : std::string_view());
    const std::string cleaned = joined(rest);
    // "D:\.rec" and "D:\rec." both fail here.
    if (!cleaned.empty() && (cleaned.front() == '.' || cleaned.back() == '.'))
        return FolderTextError::Dot;
    // "D:\a\..\..\b" passes the check above and would leave the drive.
    for (std::string_view part : rest)
        if (part == "." || part == "..") return FolderTextError::Dot;
    const auto letter = os::driveLetterOf(text);
    // "D:" is refused for lacking the "\" at index 2, and "D:\rec" is refused when D is not in the
    // drive map.
    if (!letter || text.size() < 3 || text[2] != '\\' || !drives.drive(*letter))
        return FolderTextError::NoDrive;
    return FolderTextError::None;
}

std::string folderTextMessage(FolderTextError error, const TextLookup& texts) {
    switch (error) {
        case FolderTextError::None:
            return {};
        case FolderTextError::Empty:
            return texts.text(texts::kFolderEmpty);
        case FolderTextError::TooLong:
            return texts.text(texts::kFolderTooLong);
        case FolderTextError::BadCharacter:
            // The characters are appended after a blank line, under whatever language text was
            // looked up.
            return texts.text(texts::kFolderBadCharacters) + "\n\n        /:*?\"<>|";
        case FolderTextError::Dot:
            return texts.text(texts::kFolderDots);
        case FolderTextError::NoDrive:
            return texts.text(texts::kNotAvailableDisk);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

int applyStorageLocation(StorageStore& store, std::string_view text) {
    // The Shutdown reason is used even though the space manager is started again at the end of
    // this function.
    store.spaceManager.stop(SpaceManagerControl::StopReason::Shutdown);
    const int error = storeSaveFolder(store.settingsFile, text);
    if (error == 0) {
        // The first three bytes of a checked text are the drive root, for example "D:\rec" gives
        // "D:\".
        store.nodeSettings.driveName = std::string(text.substr(0, 3));
        // The space manager reads the root back from the file: keep exactly
        // what it will see.
        auto stored = common::readProfileString(store.settingsFile, "SAVE_FOLDER", "SAVE_FOLDER");
        // If the read-back fails, the text as typed is kept instead.
        store.saveFolder = stored ? *stored : std::string(text);
    }
    // The space manager is started even after a failed write, and then runs with the settings that
    // were in place before.
    store.spaceManager.ensureRunning();
    return error;
}

int applyRecordStorage(StorageStore& store, const RecordStorageChoice& choice) {
    store.spaceManager.stop(SpaceManagerControl::StopReason::SettingsChanged);
    // The in-memory indexes change before the save, and they stay changed even when the save
    // returns an errno.
    store.nodeSettings.timerInterval = choice.timerInterval;
    store.nodeSettings.deleteUnit = choice.deleteUnit;
    store.nodeSettings.storageLimit = choice.storageLimit;
    // Without a save function nothing is written, and 0 is returned as success.
    const int error = store.saveNodeFile ? store.saveNodeFile() : 0;
    store.spaceManager.ensureRunning();
    return error;
}

}  // namespace vtl::manager
