#pragma once
// The drive map as the settings file "Vantrel.ini" describes it (section
// "Drives"), and storing a letter added for a folder chosen in a dialog.

#include <filesystem>

#include "common/profile.h"
#include "platform/os/drive_map.h"

namespace vtl::common {

inline constexpr std::string_view kDrivesSection = "Drives";

os::DriveMap driveMapFrom(const Profile& settings, const std::filesystem::path& suiteFolder);
// From "Vantrel.ini" in the suite folder.
os::DriveMap loadDriveMap();

// Writes "<letter>=<folder>" into section "Drives" of `settingsFile`.
// Returns 0 or an errno.
int storeDriveLetter(const std::filesystem::path& settingsFile, char letter,
                     const std::filesystem::path& folder);

}  // namespace vtl::common
