/*
 * Builds the drive map from the "Drives" section of the settings file, one letter-to-folder entry
 * per key, and writes a letter back to that section.
 */
#include "common/drive_settings.h"

#include "platform/os/suite_folder.h"

namespace vtl::common {

os::DriveMap driveMapFrom(const Profile& settings, const std::filesystem::path& suiteFolder) {
    std::vector<std::pair<std::string, std::string>> entries;
    // A listed key whose value cannot be read becomes an empty folder entry rather than being
    // dropped.
    for (const std::string& key : settings.keys(kDrivesSection))
        entries.emplace_back(key, settings.getString(kDrivesSection, key).value_or(""));
    return os::DriveMap::fromEntries(entries, suiteFolder);
}

os::DriveMap loadDriveMap() {
    const std::filesystem::path suite = os::suiteFolder();
    return driveMapFrom(Profile::load(suite / "Vantrel.ini"), suite);
}

int storeDriveLetter(const std::filesystem::path& settingsFile, char letter,
                     const std::filesystem::path& folder) {
    return writeProfileString(settingsFile, kDrivesSection, std::string(1, letter),
                              folder.string());
}

}  // namespace vtl::common
