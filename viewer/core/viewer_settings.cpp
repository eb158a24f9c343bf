/*
 * Reads and writes the viewer's keys in the shared settings file through the common profile
 * helpers. load keeps the defaults for missing or too short values, and drive derives the letter
 * from the stored path. Each store call writes one key and returns the helper's result.
 */
#include "viewer/core/viewer_settings.h"

#include <cctype>

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::viewer {

ViewerSettings ViewerSettings::load(const std::filesystem::path& settingsFile) {
    const common::Profile file = common::Profile::load(settingsFile);
    ViewerSettings out;
    // Only the first three characters are kept: "E:\records" becomes "E:\".
    if (auto stored = file.getString(kViewerSection, kStoragePathKey); stored && !stored->empty()) {
        out.storagePath = stored->substr(0, 3);
    }
    // Values of three characters or fewer keep "save"; longer ones drop the drive prefix, so
    // "c:\save" becomes "save".
    if (auto save = file.getString(kSaveFolderSection, kSaveFolderKey); save && save->size() > 3) {
        out.folderPart = save->substr(3);
    }
    return out;
}

// Needs a letter followed by ':'; "e:\" gives 'E', and an empty path gives nothing.
std::optional<char> ViewerSettings::drive() const {
    if (storagePath.size() < 2 || storagePath[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(storagePath[0]))) {
        return std::nullopt;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(storagePath[0])));
}

std::filesystem::path viewerSettingsFile() {
    return os::suiteFolder() / "Vantrel.ini";
}

int storeHandle(const std::filesystem::path& settingsFile, int64_t handle) {
    return common::writeProfileString(settingsFile, kViewerSection, kHandleKey,
                                      std::to_string(handle));
}

int storeStoragePath(const std::filesystem::path& settingsFile, char drive) {
    return common::writeProfileString(settingsFile, kViewerSection, kStoragePathKey,
                                      std::string(1, drive) + ":\\");
}

std::string browseRoot(char drive, std::string_view folderPart) {
    return std::string(1, drive) + ":\\" + std::string(folderPart);
}

}  // namespace vtl::viewer
