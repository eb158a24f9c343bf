#include "common/drive_settings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "platform/os/testing/command.h"

namespace vtl::common {
namespace {
namespace fs = std::filesystem;

// Stores drive D as folder /srv/rec, then rebuilds the drive map from the re-read file. D:\save
// resolves under /srv/rec, DType=remote becomes D's type override, and C maps to the suite folder
// passed in.
TEST(DriveSettingsTest, AddedLetterIsStoredAndReadBack) {
    char pattern[] = "/tmp/vtl-drives-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path ini = dir / "Vantrel.ini";
    std::ofstream(ini) << "[SAVE_FOLDER]\nSAVE_FOLDER=D:\\save\n[Drives]\nDType=remote\n";
    ASSERT_EQ(storeDriveLetter(ini, 'D', "/srv/rec"), 0);

    const os::DriveMap map = driveMapFrom(Profile::load(ini), dir / "suite");
    EXPECT_EQ(map.toRealPath("D:\\save"), fs::path("/srv/rec/save"));
    EXPECT_EQ(map.drive('D')->typeOverride, os::DriveType::Remote);
    EXPECT_EQ(map.drive('C')->folder, dir / "suite");

    // Python's reader must see the [Drives] section keep DType and gain D after it.
    EXPECT_EQ(os::testing::commandOutput(
                  "python3 -c \"import configparser,sys;c=configparser.RawConfigParser();"
                  "c.optionxform=str;c.read(sys.argv[1]);print(dict(c['Drives']))\" " +
                  ini.string()),
              "{'DType': 'remote', 'D': '/srv/rec'}");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vtl::common
