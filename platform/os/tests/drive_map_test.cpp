/*
 * Tests DriveMap, which converts between stored drive-letter paths and real folders, and the
 * functions that classify the filesystem under a folder. Most cases feed entries, magic numbers or
 * mountinfo text straight in. One test builds a fake sysfs tree and mountinfo file in a temporary
 * folder and points SystemTables at them. The last mounts a real 64 MiB tmpfs inside a forked
 * child's private namespace and carries a plain struct back through resultOfChild, skipping when
 * the system refuses.
 */
#include "platform/os/drive_map.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "platform/os/testing/private_tmpfs.h"

namespace vtl::os {
namespace {
namespace fs = std::filesystem;

// Lowercase d is accepted as D, E nests under D with a trailing slash, and F is relative; the
// second argument is the folder C maps to when no C entry is given.
DriveMap sampleMap() {
    return DriveMap::fromEntries({{"d", "/srv/rec"}, {"E", "/srv/rec/cam/"}, {"F", "relative/x"}},
                                 "/home/op/.local/share/vantrel");
}

TEST(DriveMapTest, ConvertsStoredPathsBothWays) {
    const DriveMap map = sampleMap();
    struct Case {
        std::string_view stored;
        std::optional<fs::path> real;
    };
    // Repeated or trailing backslashes collapse and spaces or names merely starting with dots are
    // kept. Any "." or ".." component, even padded with spaces, a drive-relative "C:save", a path
    // with no letter, an empty string or an embedded NUL gives nullopt, and a bare "D:" is the
    // drive's root.
    const Case cases[] = {
        {"c:\\save\\2005\\12\\06\\", "/home/op/.local/share/vantrel/save/2005/12/06"},
        {"D:\\", "/srv/rec"},
        {"d:\\a\\\\b", "/srv/rec/a/b"},
        {"D:\\ rec \\ cam", "/srv/rec/ rec / cam"},
        {"D:\\a.b\\..c", "/srv/rec/a.b/..c"},
        {"D:", "/srv/rec"},
        {"D:\\a\\..\\..\\b", std::nullopt},
        {"D:\\a\\ .. \\b", std::nullopt},
        {"D:\\.\\b", std::nullopt},
        {"D:/../etc", std::nullopt},
        {"Q:\\x", std::nullopt},  // unmapped
        {"F:\\x", std::nullopt},  // a relative folder maps nothing
        {"C:save", std::nullopt},
        {"save", std::nullopt},
        {"", std::nullopt},
        {std::string_view("D:\\a\0b", 6), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.toRealPath(c.stored), c.real) << c.stored;

    // Converting back gives backslashes and an uppercase letter, and a drive's own folder becomes
    // its root "D:\".
    EXPECT_EQ(map.toStoredPath("/srv/rec/a/b"), "D:\\a\\b");
    EXPECT_EQ(map.toStoredPath("/srv/rec"), "D:\\");
    // /srv/rec/cam is under both D and E; E's longer folder wins.
    EXPECT_EQ(map.toStoredPath("/srv/rec/cam/x"), "E:\\x");  // the longest mapped folder
    // /srv/record shares only a text prefix with /srv/rec, so matching is by whole components; a
    // backslash inside a real name has no stored form and maps to nothing.
    EXPECT_EQ(map.toStoredPath("/srv/record"), std::nullopt);
    EXPECT_EQ(map.toStoredPath("/srv/rec/a\\b"), std::nullopt);
    EXPECT_EQ(map.toStoredPath("relative"), std::nullopt);
}

TEST(DriveMapTest, ReadsLettersAndTypeOverrides) {
    // Keys are a letter or a letter plus "Type" in any order; "Drive" fits neither pattern.
    const DriveMap map = DriveMap::fromEntries({{"C", "/data/c"},
                                                {"DType", "RAMDISK"},
                                                {"D", "/mnt/d"},
                                                {"CType", "remote"},
                                                {"EType", "floppy"},
                                                {"E", "/mnt/e"},
                                                {"Drive", "/x"},
                                                {"d", "/mnt/other"}},
                                               "/suite");
    ASSERT_TRUE(map.drive('c'));
    EXPECT_EQ(map.drive('C')->folder, "/data/c");
    EXPECT_EQ(map.drive('C')->typeOverride, DriveType::Remote);
    // The later "d" entry does not replace the first D.
    EXPECT_EQ(map.drive('D')->folder, "/mnt/d");  // the first entry wins
    // Type values match regardless of case; "floppy" is not one of them, so E gets no override.
    EXPECT_EQ(map.drive('D')->typeOverride, DriveType::RamDisk);
    EXPECT_EQ(map.drive('E')->typeOverride, std::nullopt);
    // Three letters result: C, D and E.
    EXPECT_EQ(map.drives().size(), 3u);
    EXPECT_EQ(map.driveType('C'), DriveType::Remote);
    // An unmapped letter gives Unknown, unlike a mapped letter whose folder is absent, which the
    // tmpfs test shows as NoRootDir.
    EXPECT_EQ(map.driveType('Z'), DriveType::Unknown);
    // With no entries at all, C still exists and maps to the fallback folder.
    EXPECT_EQ(DriveMap::fromEntries({}, "/suite").drive('C')->folder, "/suite");
}

TEST(DriveMapTest, ClassifiesFileSystems) {
    struct Case {
        uint64_t magic;
        std::string_view type;
        bool removable;
        DriveType expected;
    };
    // The type name alone makes nfs Remote even with magic 0. ext4 is Removable only when the
    // removable flag is set and Fixed otherwise.
    const Case cases[] = {
        {TMPFS_MAGIC, "tmpfs", false, DriveType::RamDisk},
        {0x858458f6, "ramfs", false, DriveType::RamDisk},
        {NFS_SUPER_MAGIC, "nfs4", false, DriveType::Remote},
        {0xFF534D42, "cifs", false, DriveType::Remote},
        {0xFF534D42, "smb3", false, DriveType::Remote},
        {0, "nfs", false, DriveType::Remote},
        {EXT4_SUPER_MAGIC, "ext4", true, DriveType::Removable},
        {EXT4_SUPER_MAGIC, "ext4", false, DriveType::Fixed},
        {BTRFS_SUPER_MAGIC, "btrfs", false, DriveType::Fixed},
        {0x9123683E, "", false, DriveType::Fixed},
        {ISOFS_SUPER_MAGIC, "iso9660", false, DriveType::CdRom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyFileSystem(c.magic, c.type, c.removable), c.expected) << c.type;

    // Lines carry a varying number of optional fields before the lone "-". The line "garbage" is
    // skipped rather than fatal, and \040 in a mount point decodes to a space.
    const auto mounts = parseMountInfo(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "garbage\n"
        "40 22 0:35 / /media/my\\040disk rw master:3 shared:9 - vfat /dev/sdb1 rw\n"
        "41 22 0:36 / /mnt/share rw - cifs //srv/x rw\n");
    ASSERT_EQ(mounts.size(), 3u);
    // Major and minor come from the third field, 8:1 here.
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 1u);
    EXPECT_EQ(mounts[1].mountPoint, "/media/my disk");
    EXPECT_EQ(mounts[1].fsType, "vfat");
    EXPECT_EQ(mounts[2].fsType, "cifs");
}

// A folder on a disk that sysfs calls removable, with the system tables
// pointed at files of our own.
TEST(DriveMapTest, RemovableFromSysfs) {
    // The fake tree mirrors sysfs: sys/dev/block/8:17 links to the partition folder sdb1, whose
    // "partition" file marks it as a partition, while the "removable" flag sits only in the disk
    // folder above it.
    char pattern[] = "/tmp/vtl-drives-XXXXXX";
    const fs::path base = ::mkdtemp(pattern);
    const fs::path disk = base / "sys/devices/usb/sdb";
    fs::create_directories(disk / "sdb1");
    std::ofstream(disk / "removable") << "1\n";
    std::ofstream(disk / "sdb1/partition") << "1\n";
    fs::create_directories(base / "sys/dev/block");
    fs::create_symlink(disk / "sdb1", base / "sys/dev/block/8:17");
    fs::create_directories(base / "stick/rec");
    std::ofstream(base / "mountinfo")
        << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        << "60 22 8:17 / " << (base / "stick").string() << " rw - ext4 /dev/sdb1 rw\n";
    const SystemTables tables{base / "mountinfo", base / "sys"};

    // The folder belongs to the longest mount point that contains it.
    EXPECT_EQ(mountOf(base / "stick/rec", tables)->mountPoint, (base / "stick").string());
    EXPECT_EQ(detectDriveType(base / "stick/rec", tables), DriveType::Removable);
    EXPECT_EQ(detectDriveType(base / "missing", tables), DriveType::NoRootDir);
    // Opening the file truncates it, so the flag becomes 0 and the same folder now reads as Fixed.
    std::ofstream(disk / "removable") << "0\n";
    EXPECT_EQ(detectDriveType(base / "stick/rec", tables), DriveType::Fixed);

    // A chosen folder on that mount gets a new letter for the mount point.
    DriveMap map = DriveMap::fromEntries({}, base / "suite");
    fs::create_directories(base / "suite");
    // C is taken by the fallback folder, so the mount point gets D and the chosen folder is stored
    // relative to it.
    auto chosen = map.mapChosenFolder(base / "stick/rec", tables);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->stored, "D:\\rec");
    EXPECT_EQ(chosen->addedLetter, 'D');
    EXPECT_EQ(map.drive('D')->folder, base / "stick");
    // Chosen again, it finds the letter it was given.
    chosen = map.mapChosenFolder(base / "stick", tables);
    EXPECT_EQ(chosen->stored, "D:\\");
    EXPECT_EQ(chosen->addedLetter, std::nullopt);
    fs::remove_all(base);
}

// Holds only scalars and fixed-size arrays, because resultOfChild sends the result as raw bytes
// through a pipe and asserts it is trivially copyable; snprintf cuts strings to fit.
struct TmpfsOutcome {
    bool mounted = false;
    char why[120] = {};
    DriveType detected = DriveType::Unknown;
    DriveType overridden = DriveType::Unknown;
    DriveType missing = DriveType::Unknown;
    uint64_t totalMb = 0;
    uint64_t freeMb = 0;
    uint64_t freeAfterWriteMb = 0;
    char chosen[64] = {};
    char added = 0;
    bool addedIsMountPoint = false;
    char sameMount[64] = {};
};

// Runs in the forked child: mounts the tmpfs, then records what detection, overrides, space
// queries and mapChosenFolder report there.
TmpfsOutcome probeTmpfs(const fs::path& mountPoint) {
    TmpfsOutcome out;
    std::string why;
    if (!testing::mountPrivateTmpfs(mountPoint, "64m", &why)) {
        std::snprintf(out.why, sizeof out.why, "%s", why.c_str());
        return out;
    }
    out.mounted = true;
    fs::create_directories(mountPoint / "rec");
    out.detected = detectDriveType(mountPoint);
    DriveMap map =
        DriveMap::fromEntries({{"R", mountPoint.string()}, {"RType", "fixed"}}, "/nonexistent");
    out.overridden = map.driveType('R');
    out.missing = map.driveType('C');
    auto space = map.space('R');
    if (space) {
        // Shifting right by 20 turns bytes into MiB, so a 64m mount reports 64 total and 64 free.
        out.totalMb = space->totalBytes >> 20;
        out.freeMb = space->freeBytes >> 20;
    }
    {
        // Eight 1 MiB blocks drop free space from 64 to 56 MiB; the stream closes at the block's
        // end, so the data is written before the space is queried.
        std::ofstream file(mountPoint / "rec/fill.bin", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 8; ++i)
            file << block;
    }
    if (auto after = querySpace(mountPoint / "rec")) out.freeAfterWriteMb = after->freeBytes >> 20;

    DriveMap dialogMap = DriveMap::fromEntries({}, "/nonexistent");
    // An empty map gives the tmpfs mount point a new letter.
    if (auto chosen = dialogMap.mapChosenFolder(mountPoint / "rec")) {
        std::snprintf(out.chosen, sizeof out.chosen, "%s", chosen->stored.c_str());
        out.added = chosen->addedLetter.value_or(0);
        out.addedIsMountPoint = dialogMap.drive(out.added) &&
                                dialogMap.drive(out.added)->folder == fs::path(mountPoint);
    }
    fs::create_directories(mountPoint / "rec/cam");
    // G already maps rec, so choosing rec/cam reuses G instead of adding a letter.
    DriveMap holding = DriveMap::fromEntries({{"G", (mountPoint / "rec").string()}}, "/x");
    if (auto chosen = holding.mapChosenFolder(mountPoint / "rec/cam"))
        std::snprintf(out.sameMount, sizeof out.sameMount, "%s", chosen->stored.c_str());
    return out;
}

TEST(DriveMapTest, RealTmpfsIsARamDiskWithItsOwnSpace) {
    char pattern[] = "/tmp/vtl-tmpfs-XXXXXX";
    const fs::path mountPoint = ::mkdtemp(pattern);
    const auto result = testing::resultOfChild([&] { return probeTmpfs(mountPoint); });
    // The tmpfs existed only in the child's mount namespace, so the parent sees the empty mount
    // point and can remove it.
    fs::remove_all(mountPoint);
    ASSERT_TRUE(result);
    // An empty result means the child died; mounted false means the system refused the namespaces,
    // which skips the test instead of failing it.
    if (!result->mounted) GTEST_SKIP() << result->why;
    EXPECT_EQ(result->detected, DriveType::RamDisk);
    EXPECT_EQ(result->overridden, DriveType::Fixed);
    EXPECT_EQ(result->missing, DriveType::NoRootDir);
    EXPECT_EQ(result->totalMb, 64u);
    EXPECT_EQ(result->freeMb, 64u);
    EXPECT_EQ(result->freeAfterWriteMb, 56u);
    EXPECT_STREQ(result->chosen, "D:\\rec");
    EXPECT_EQ(result->added, 'D');
    EXPECT_TRUE(result->addedIsMountPoint);
    EXPECT_STREQ(result->sameMount, "G:\\cam");
}

}  // namespace
}  // namespace vtl::os
