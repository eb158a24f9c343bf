#pragma once
// The storage settings the operator changes: the recording root ("Change
// Storage Location") and the "Record Storage" group (segment length,
// deletion unit, disk-full threshold). Both stop the space manager first, so
// it never works with settings older than the manager's, and start it again
// when they are stored.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "manager/core/node_file.h"
#include "manager/core/space_manager_process.h"
#include "manager/core/texts.h"
#include "platform/os/drive_map.h"

namespace vtl::manager {

// The items of the three lists, by stored index. Texts 103…108 replace them
// when the language file has them.
inline constexpr Text kTimeIntervalItems[] = {
    {103, " 5min"}, {104, "10min"}, {105, "15min"}, {106, "20min"}};
inline constexpr Text kDeletionUnitItems[] = {{107, "day"}, {108, "time"}};
inline constexpr std::string_view kDiskFullItems[] = {"5GB", "10GB", "20GB", "30GB"};

// A folder text of the storage-location dialog.
inline constexpr size_t kFolderTextLimit = 260;  // refused from this length on (bytes)

// The text after the drive part with blanks around every "\"-separated
// component removed, repeated "\" collapsed, and leading and trailing "\"
// dropped: "D:\ rec \\ cam\" → "D:\rec\cam".
std::string cleanedFolderText(std::string_view text);
// The example under the edit field: "<cleaned>\2005\12\06\_FILENAME_.avi",
// or "2005\12\06\_FILENAME_.avi" while the cleaned text is empty.
std::string exampleRecordingPath(std::string_view text);

enum class FolderTextError { None, Empty, TooLong, BadCharacter, Dot, NoDrive };
// In this order: empty, too long, a refused character, a leading or ending
// dot or any "." or ".." component (blanks ignored), and a text that does
// not begin with the root of a mapped drive.
FolderTextError checkFolderText(std::string_view text, const os::DriveMap& drives);
// The box for an error (in the operator's language).
std::string folderTextMessage(FolderTextError error, const TextLookup& texts);

// What the two dialogs change, and where it is kept.
struct StorageStore {
    SpaceManagerControl& spaceManager;
    std::filesystem::path settingsFile;  // "Vantrel.ini"
    NodeFileSettings& nodeSettings;
    std::string& saveFolder;  // the running manager's recording root
    // Saves the node file; 0 or an errno.
    std::function<int()> saveNodeFile;
};

// OK of "Change Storage Location" with a checked text: the drive name, then,
// with the space manager stopped for good, the root as typed into
// "SAVE_FOLDER"; the space manager started again. Returns 0, or the errno
// of the write, in which case root and drive name stay as they were.
int applyStorageLocation(StorageStore& store, std::string_view text);

struct RecordStorageChoice {
    int32_t timerInterval = 0;  // 0…3
    int32_t deleteUnit = 1;     // 0…1
    int32_t storageLimit = 1;   // 0…3
};
// OK of "Record Storage": the space manager stopped as for changed settings,
// the three indexes stored and the node file saved, the space manager
// started again. Returns 0 or the errno of the save.
int applyRecordStorage(StorageStore& store, const RecordStorageChoice& choice);

}  // namespace vtl::manager
