/*
 * Translates between stored drive-letter paths and real folders, and describes what lies under
 * each letter. fromEntries builds the letter-to-Drive map from profile pairs. toRealPath and
 * toStoredPath convert between the two path forms. driveType and space look at the file system
 * through detectDriveType and querySpace: detectDriveType combines the statfs magic, the type name
 * in the mount table and the sysfs removable flag. mapChosenFolder finds or adds a letter for a
 * folder picked by the user, and each mount lookup rereads the mountinfo file named in
 * SystemTables.
 */
#include "platform/os/drive_map.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace vtl::os {
namespace fs = std::filesystem;
namespace {

// Magic numbers of the network file systems that <linux/magic.h> leaves out.
constexpr uint64_t kCifsMagic = 0xFF534D42;
constexpr uint64_t kSmb2Magic = 0xFE534D42;
constexpr uint64_t kRamfsMagic = 0x858458f6;

// ASCII only; every other byte passes through unchanged, so no non-ASCII letter is ever folded.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Accepts exactly one character, folded to upper case, so "d" and "D" both give 'D', while "DD",
// "1" or "" give nothing.
std::optional<char> letterKey(std::string_view key) {
    if (key.size() != 1) return std::nullopt;
    char letter = upper(key[0]);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return letter;
}

// Only spaces and tabs are trimmed; a carriage return or other whitespace stays in the string.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Mountinfo writes space, tab, newline and backslash as "\ooo".
std::string unescapeMountField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three more characters after the backslash, and all of them must be octal
        // digits; otherwise the backslash is copied as it is. Example: "a\040b" gives "a b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char d = field[i + k];
                if (d < '0' || d > '7') octal = false;
                value = value * 8 + (d - '0');
            }
            if (octal) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Is `inner` the folder `outer` or below it, compared component by component?
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    // Each outer component must match the inner one at the same place, so "/srv/rec" holds
    // "/srv/rec/x" but not "/srv/recordings"; inner may go on past the end of outer.
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty last element of "a/b/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Only non-empty components count, so "/srv/rec/" and "/srv/rec" both give 3 ("/", "srv", "rec").
size_t depthOf(const fs::path& path) {
    size_t depth = 0;
    for (const auto& part : path)
        if (!part.empty()) ++depth;
    return depth;
}

// weakly_canonical resolves symlinks in the part of the path that exists; if even that fails, the
// path is only normalized lexically, so comparisons still have a value to use.
fs::path canonicalOrNormal(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

// True only when the first line, with blanks trimmed, is exactly "1"; a missing or unreadable file
// counts as false.
bool readsOne(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    return in && std::getline(in, text) && trimBlanks(text) == "1";
}

// The "removable" flag of the disk holding a block device (a partition's
// disk is its parent in sysfs).
bool isRemovableDevice(unsigned major, unsigned minor, const SystemTables& tables) {
    if (major == 0) return false;  // no block device behind it
    std::error_code ec;
    // /sys/dev/block/<major>:<minor> (for example "8:1") resolves to the device's own sysfs
    // folder; if it cannot be resolved, the device counts as not removable.
    fs::path device = fs::canonical(
        tables.sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec) return false;
    if (fs::exists(device / "partition", ec)) device = device.parent_path();
    return readsOne(device / "removable");
}

}  // namespace

// Blanks around the name are ignored and case is ASCII-insensitive, so " Remote " parses as
// Remote.
std::optional<DriveType> parseDriveTypeName(std::string_view name) {
    name = trimBlanks(name);
    if (equalsNoCase(name, "fixed")) return DriveType::Fixed;
    if (equalsNoCase(name, "remote")) return DriveType::Remote;
    if (equalsNoCase(name, "removable")) return DriveType::Removable;
    if (equalsNoCase(name, "ramdisk")) return DriveType::RamDisk;
    return std::nullopt;
}

// Block counts are multiplied by the fragment size to get bytes; free space uses f_bavail, so
// blocks reserved for the superuser are not counted as free.
std::optional<DriveSpace> querySpace(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return DriveSpace{uint64_t(st.f_bavail) * st.f_frsize, uint64_t(st.f_blocks) * st.f_frsize};
}

// A line is kept only when it has the five leading fields, a lone "-" with a type after it, and a
// "major:minor" device such as "8:1". Only the unescaped mount point, the type and the device
// numbers are kept.
std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, word;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        // Optional fields run up to the lone "-"; the file-system type follows.
        bool separator = false;
        while (fields >> word)
            if (word == "-") {
                separator = true;
                break;
            }
        std::string fsType;
        if (!separator || !(fields >> fsType)) continue;
        MountEntry entry;
        if (std::sscanf(device.c_str(), "%u:%u", &entry.major, &entry.minor) != 2) continue;
        entry.mountPoint = unescapeMountField(mountPoint);
        entry.fsType = std::move(fsType);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

// The folder is canonicalized first, so a symlinked folder maps to the mount it really lives on; a
// folder that does not exist, or an unreadable table, gives nothing.
std::optional<MountEntry> mountOf(const fs::path& folder, const SystemTables& tables) {
    std::error_code ec;
    fs::path path = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    std::ifstream in(tables.mountInfo);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    std::optional<MountEntry> best;
    size_t bestDepth = 0;
    for (MountEntry& entry : parseMountInfo(text.str())) {
        const fs::path mountPoint(entry.mountPoint);
        if (!isWithin(path, mountPoint)) continue;
        const size_t depth = depthOf(mountPoint);
        // Using ">=" lets a later line of the same depth replace an earlier one, so the last mount
        // stacked on one point wins.
        if (!best || depth >= bestDepth) {
            best = std::move(entry);
            bestDepth = depth;
        }
    }
    return best;
}

// Either the statfs magic or the mount type name is enough to match. The checks run in order (RAM
// disk, remote, CD, then the removable flag), so a tmpfs or NFS mount is never reported removable,
// whatever the flag says.
DriveType classifyFileSystem(uint64_t magic, std::string_view type, bool removableDevice) {
    if (magic == TMPFS_MAGIC || magic == kRamfsMagic || type == "tmpfs" || type == "ramfs")
        return DriveType::RamDisk;
    if (magic == NFS_SUPER_MAGIC || magic == SMB_SUPER_MAGIC || magic == kCifsMagic ||
        magic == kSmb2Magic || type == "nfs" || type == "nfs4" || type == "cifs" ||
        type == "smb3" || type == "smbfs")
        return DriveType::Remote;
    if (magic == ISOFS_SUPER_MAGIC || type == "iso9660" || type == "udf") return DriveType::CdRom;
    if (removableDevice) return DriveType::Removable;
    return DriveType::Fixed;
}

DriveType detectDriveType(const fs::path& folder, const SystemTables& tables) {
    std::error_code ec;
    // With the error_code overload, any failure to stat the folder also yields NoRootDir, not only
    // a missing folder.
    if (!fs::is_directory(folder, ec)) return DriveType::NoRootDir;
    struct statfs st {};
    if (::statfs(folder.c_str(), &st) != 0) return DriveType::Unknown;
    // Without a mount entry the type name stays empty and the device numbers come from stat's
    // st_dev instead.
    std::optional<MountEntry> mount = mountOf(folder, tables);
    std::string_view type = mount ? std::string_view(mount->fsType) : std::string_view();
    bool removable = false;
    if (mount) {
        removable = isRemovableDevice(mount->major, mount->minor, tables);
    } else {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0)
            removable = isRemovableDevice(major(info.st_dev), minor(info.st_dev), tables);
    }
    return classifyFileSystem(uint64_t(st.f_type), type, removable);
}

DriveMap DriveMap::fromEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                               const fs::path& suiteFolder) {
    DriveMap map;
    std::map<char, DriveType> overrides;
    for (const auto& [key, value] : entries) {
        std::string_view k = trimBlanks(key);
        // Only absolute values are taken. The folder is normalized and a trailing separator is
        // dropped, so "/srv/rec/" becomes "/srv/rec", while "/" stays as it is.
        if (auto letter = letterKey(k)) {
            fs::path folder(std::string(trimBlanks(value)));
            // The first entry of a letter wins, like every other profile key.
            if (folder.is_absolute() && !map.drives_.count(*letter)) {
                folder = folder.lexically_normal();
                if (!folder.has_filename() && folder != folder.root_path())
                    folder = folder.parent_path();
                map.drives_[*letter].folder = folder;
            }
        } else if (k.size() == 5 && equalsNoCase(k.substr(1), "Type")) {
            auto type = parseDriveTypeName(value);
            auto letter = letterKey(k.substr(0, 1));
            if (letter && type && !overrides.count(*letter)) overrides[*letter] = *type;
        }
    }
    // The suite folder is used as given, without normalization, and only when no absolute C entry
    // was accepted.
    if (!map.drives_.count('C')) map.drives_['C'].folder = suiteFolder;
    // Overrides attach only to letters that ended up with a folder, so an "EType" without an "E"
    // entry is dropped.
    for (auto& [letter, drive] : map.drives_) {
        if (auto found = overrides.find(letter); found != overrides.end())
            drive.typeOverride = found->second;
    }
    return map;
}

const DriveMap::Drive* DriveMap::drive(char letter) const {
    auto found = drives_.find(upper(letter));
    return found == drives_.end() ? nullptr : &found->second;
}

void DriveMap::set(char letter, fs::path folder) {
    drives_[upper(letter)].folder = std::move(folder);
}

// With C mapped to /opt/vantrel, "c:\save\\2005" gives /opt/vantrel/save/2005, and a bare "C:"
// gives C's folder itself.
std::optional<fs::path> DriveMap::toRealPath(std::string_view stored) const {
    auto letter = driveLetterOf(stored);
    if (!letter) return std::nullopt;
    const Drive* mapped = drive(*letter);
    if (!mapped) return std::nullopt;
    std::string_view rest = stored.substr(2);
    if (!rest.empty() && rest.front() != '\\' && rest.front() != '/')
        return std::nullopt;  // "C:save" is relative to a current folder we do not have
    fs::path real = mapped->folder;
    while (!rest.empty()) {
        size_t end = rest.find_first_of("\\/");
        std::string_view part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part.empty()) continue;
        // Blanks are trimmed only for the dot test and the component is appended as written, so "
        // .. " is refused but " a " stays " a ".
        std::string_view bare = trimBlanks(part);
        if (bare == "." || bare == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        real /= std::string(part);
    }
    return real;
}

std::optional<std::string> DriveMap::toStoredPath(const fs::path& real) const {
    if (!real.is_absolute()) return std::nullopt;
    const fs::path normal = real.lexically_normal();
    const std::pair<const char, Drive>* best = nullptr;
    // The deepest mapped folder holding the path wins; among folders of equal depth the first
    // letter in map order stays, because the comparison is strict.
    for (const auto& entry : drives_) {
        if (isWithin(normal, entry.second.folder) &&
            (!best || depthOf(entry.second.folder) > depthOf(best->second.folder)))
            best = &entry;
    }
    if (!best) return std::nullopt;
    std::string stored = std::string(1, best->first) + ":";
    const fs::path relative = normal.lexically_relative(best->second.folder);
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        // A backslash inside a real name would read back as a separator, so such a path has no
        // stored form.
        if (name.find('\\') != std::string::npos) return std::nullopt;
        stored += "\\" + name;
    }
    // A path equal to the drive folder gives "D:\" rather than "D:". Example: with D=/srv/rec,
    // /srv/rec/2005/12 gives "D:\2005\12".
    if (stored.size() == 2) stored += "\\";
    return stored;
}

DriveType DriveMap::driveType(char letter, const SystemTables& tables) const {
    const Drive* mapped = drive(letter);
    if (!mapped) return DriveType::Unknown;
    if (mapped->typeOverride) return *mapped->typeOverride;
    return detectDriveType(mapped->folder, tables);
}

std::optional<DriveSpace> DriveMap::space(char letter) const {
    const Drive* mapped = drive(letter);
    if (!mapped) return std::nullopt;
    return querySpace(mapped->folder);
}

std::optional<DriveMap::Chosen> DriveMap::mapChosenFolder(const fs::path& folder,
                                                          const SystemTables& tables) {
    std::error_code ec;
    const fs::path path = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(path, ec)) return std::nullopt;
    const std::optional<MountEntry> mount = mountOf(path, tables);
    if (!mount) return std::nullopt;
    const fs::path mountPoint(mount->mountPoint);

    std::optional<char> chosen;
    size_t chosenDepth = 0;
    // Letters are visited from A to Z. The first whose resolved folder equals the mount point ends
    // the search. Otherwise the deepest drive folder above the chosen one that sits on the same
    // mount is kept.
    for (const auto& [letter, drive] : drives_) {
        const fs::path driveFolder = canonicalOrNormal(drive.folder);
        if (driveFolder == mountPoint) {
            chosen = letter;
            break;
        }
        if (!isWithin(path, driveFolder)) continue;
        auto driveMount = mountOf(driveFolder, tables);
        if (!driveMount || driveMount->mountPoint != mount->mountPoint) continue;
        if (!chosen || depthOf(driveFolder) > chosenDepth) {
            chosen = letter;
            chosenDepth = depthOf(driveFolder);
        }
    }
    Chosen result;
    if (!chosen) {
        // Only D to Z are offered, so A, B and C are never added. A new letter is mapped to the
        // mount point, not to the chosen folder.
        for (char letter = 'D'; letter <= 'Z' && !chosen; ++letter)
            if (!drives_.count(letter)) chosen = letter;
        if (!chosen) return std::nullopt;
        drives_[*chosen].folder = mountPoint;
        result.addedLetter = chosen;
    }
    // Spell the folder through the letter's own path so a folder reached
    // through a symlink still maps.
    const Drive& drive = drives_.at(*chosen);
    const fs::path driveFolder = canonicalOrNormal(drive.folder);
    // A map holding only the chosen letter, with its resolved folder, compares canonical against
    // canonical, so no other letter can win in toStoredPath.
    DriveMap single;
    single.drives_[*chosen].folder = driveFolder;
    auto stored = single.toStoredPath(path);
    if (!stored) {
        // Removes a letter added above, so a failed call leaves the map as it was.
        if (result.addedLetter) drives_.erase(*chosen);
        return std::nullopt;
    }
    result.stored = *stored;
    return result;
}

std::optional<char> driveLetterOf(std::string_view stored) {
    if (stored.size() < 2 || stored[1] != ':') return std::nullopt;
    return letterKey(stored.substr(0, 1));
}

}  // namespace vtl::os
