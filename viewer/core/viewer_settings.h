#pragma once
// The viewer's settings in the suite's shared "Vantrel.ini": its own section
// "VantrelViewer" and the recording folder the manager stores. Every write
// is a single key, so the manager's keys stay as they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vtl::viewer {

inline constexpr std::string_view kViewerSection = "VantrelViewer";
inline constexpr std::string_view kHandleKey = "HANDLE";
inline constexpr std::string_view kStoragePathKey = "STORAGE_PATH";
inline constexpr std::string_view kSaveFolderSection = "SAVE_FOLDER";
inline constexpr std::string_view kSaveFolderKey = "SAVE_FOLDER";
inline constexpr std::string_view kDefaultStoragePath = "C:\\";
inline constexpr std::string_view kDefaultFolderPart = "save";

struct ViewerSettings {
    // The drive last browsed, "C:\" (its first three characters).
    std::string storagePath{kDefaultStoragePath};
    // The recording folder without its drive: "save" for "c:\save".
    std::string folderPart{kDefaultFolderPart};

    static ViewerSettings load(const std::filesystem::path& settingsFile);
    // The letter of `storagePath`, upper case; nothing when it has none.
    std::optional<char> drive() const;
};

// "Vantrel.ini" in the suite folder.
std::filesystem::path viewerSettingsFile();

// Each returns 0 or an errno.
int storeHandle(const std::filesystem::path& settingsFile, int64_t handle);
int storeStoragePath(const std::filesystem::path& settingsFile, char drive);

// The stored form of the folder browsed on `drive`: "D:\save".
std::string browseRoot(char drive, std::string_view folderPart);

}  // namespace vtl::viewer
