#pragma once
// Drive letters. Settings and recording names keep paths in their stored form
// ("c:\save\2005\12\06\…"); a drive map gives each letter a real folder, and
// this is the one place where the two forms meet. Each letter also has a
// type (from the file system under it, or an override) and free space.
//
// Section "Drives" of "Vantrel.ini" holds the map ("D=/srv/recordings"); a
// key "<letter>Type" ("fixed", "remote", "removable", "ramdisk") overrides
// the detected type. "C" is the suite folder unless the section says
// otherwise. The profile file itself is read by common/drive_settings.h.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vtl::os {

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

// "fixed", "remote", "removable", "ramdisk" (any case).
std::optional<DriveType> parseDriveTypeName(std::string_view name);

struct DriveSpace {
    uint64_t freeBytes = 0;  // available to this user (f_bavail)
    uint64_t totalBytes = 0;
};
std::optional<DriveSpace> querySpace(const std::filesystem::path& folder);

// Where the system describes its mounts and devices; tests use files of
// their own.
struct SystemTables {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
};

struct MountEntry {
    std::string mountPoint;
    std::string fsType;
    unsigned major = 0;
    unsigned minor = 0;
};
// The lines of a mountinfo file, in file order; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The mount that holds the (existing) folder: the longest mount point above
// it, the latest such mount where several are stacked.
std::optional<MountEntry> mountOf(const std::filesystem::path& folder,
                                  const SystemTables& tables = {});

// RAM disks: tmpfs, ramfs. Remote: nfs, cifs, smb3. Removable: a block
// device whose disk says so in sysfs. Anything else is fixed.
DriveType classifyFileSystem(uint64_t statfsMagic, std::string_view mountType,
                             bool removableDevice);
// NoRootDir when the folder does not exist.
DriveType detectDriveType(const std::filesystem::path& folder, const SystemTables& tables = {});

class DriveMap {
  public:
    struct Drive {
        std::filesystem::path folder;
        std::optional<DriveType> typeOverride;
    };

    // From the key/value pairs of the "Drives" section. Relative folders and
    // unknown keys are ignored; C falls back to `suiteFolder`.
    static DriveMap fromEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::filesystem::path& suiteFolder);

    // 'A' … 'Z'; nothing for an unmapped letter.
    const Drive* drive(char letter) const;
    const std::map<char, Drive>& drives() const { return drives_; }
    void set(char letter, std::filesystem::path folder);

    // "X:\a\b" → <folder of X>/a/b. Refused: no "X:\" at the start, an
    // unmapped letter, a "." or ".." component (blanks around it ignored),
    // a NUL. Repeated separators are one.
    std::optional<std::filesystem::path> toRealPath(std::string_view stored) const;
    // The stored form of an absolute real path under a mapped folder (the
    // longest such folder); nothing when no letter holds it.
    std::optional<std::string> toStoredPath(const std::filesystem::path& real) const;

    // The override when there is one, else what the file system says.
    // Unknown for an unmapped letter.
    DriveType driveType(char letter, const SystemTables& tables = {}) const;
    std::optional<DriveSpace> space(char letter) const;

    struct Chosen {
        std::string stored;               // "D:\recordings"
        std::optional<char> addedLetter;  // set when a letter was added for it
    };
    // A folder picked in a dialog: the letter mapped to its mount point, or
    // failing that a letter whose folder holds it on the same mount; else the
    // first free letter from D on is mapped to its mount point (the caller
    // stores it). Nothing for a folder that does not exist or when every
    // letter is taken.
    std::optional<Chosen> mapChosenFolder(const std::filesystem::path& folder,
                                          const SystemTables& tables = {});

  private:
    std::map<char, Drive> drives_;
};

// The drive letter a stored path begins with ("c:\save" → 'C').
std::optional<char> driveLetterOf(std::string_view stored);

}  // namespace vtl::os
