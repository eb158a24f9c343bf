/*
 * Checks how Settings turns an ini profile into values: load reads a file path, and fromProfile
 * reads text parsed by common::Profile::parse, so single keys can be tried alone. The tests cover
 * defaults for a missing file, per-key reading rules, the warning texts, and the ServerTypeTable
 * that maps a model byte to a series name. The last test writes single keys with storeSaveFolder
 * and storeDisplays, both returning 0 on success, and checks that the rest of the shared file, its
 * sections and its leading comment survive.
 */
#include "manager/core/settings.h"

#include <gtest/gtest.h>

#include "common/profile.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {
using testing::TempFolder;

TEST(SettingsTest, EmptyFolderGivesEveryDefault) {
    // The folder is empty, so no Vantrel.ini exists and every field takes its built-in value.
    TempFolder dir;
    const Settings s = Settings::load(dir / "Vantrel.ini");
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.saveFolder, "c:\\save");
    EXPECT_EQ(s.monitor1, 0);
    EXPECT_EQ(s.monitor2, 0);
    EXPECT_EQ(s.multiLang, 0);
    EXPECT_EQ(s.recPeriod, "0530");
    // REC_Period is read as minutes then seconds: "0530" gives 5 × 60 + 30 = 330.
    EXPECT_EQ(s.recPeriodSeconds, 330);
    EXPECT_EQ(s.enableAudioConsole, 0);
    EXPECT_EQ(s.aux1, "AUX1");
    EXPECT_EQ(s.aux2, "AUX2");
    EXPECT_EQ(s.enableExternalDevice, 0);
    EXPECT_EQ(s.enableTimeSync, 0);
    EXPECT_EQ(s.timeSyncSeconds, 300);
    EXPECT_EQ(s.keyboardType, 1);
    EXPECT_EQ(s.notifySound, 0);
    EXPECT_EQ(s.warnings[0], "Warning : Disk Storage is full.!! Automatically Terminated");
    EXPECT_EQ(s.warnings[6], "Warning : A lot of People Connected ...");
    ASSERT_EQ(s.serverTypes.entries().size(), 2u);
    // The built-in table has two series; a model listed by neither, such as 8, gets the "NO SERVER
    // TYPE" name.
    EXPECT_EQ(s.serverTypes.nameOf(6), "R41C Series");
    EXPECT_EQ(s.serverTypes.nameOf(7), "KL700 Series");
    EXPECT_EQ(s.serverTypes.nameOf(8), "NO SERVER TYPE");
}

TEST(SettingsTest, ReadingRules) {
    // Each case pairs ini text with a pointer to an int64_t member, so one loop can check
    // different fields.
    struct Case {
        const char* file;
        int64_t Settings::*field;
        int64_t expected;
    };
    // Worked values: "1000" is 10 minutes, so 600; "0245" is 2 × 60 + 45 = 165. Sec=0 falls back
    // to 300, and with Enable_TS=0 the Sec value is ignored. An empty HANDLE reads as 0, "1280 px"
    // reads its leading number, and the key with the trailing "l" is the one that is read.
    const Case cases[] = {
        {"[AudioConsole]\nREC_Period=0000\n", &Settings::recPeriodSeconds, 0},
        {"[AudioConsole]\nREC_Period=1000\n", &Settings::recPeriodSeconds, 600},
        {"[AudioConsole]\nREC_Period=0245\n", &Settings::recPeriodSeconds, 165},
        {"[TimeSync]\nEnable_TS=1\nSec=0\n", &Settings::timeSyncSeconds, 300},
        {"[TimeSync]\nEnable_TS=1\nSec=60\n", &Settings::timeSyncSeconds, 60},
        {"[TimeSync]\nEnable_TS=0\nSec=60\n", &Settings::timeSyncSeconds, 300},
        {"[MONITOR2]\nHANDLE=\n", &Settings::monitor2, 0},
        {"[ExternalDevice]\nEnableExternalDevicel=1\n", &Settings::enableExternalDevice, 1},
        {"[skinsize]\nwidth=1280 px\n", &Settings::width, 1280},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Settings::fromProfile(common::Profile::parse(c.file)).*c.field, c.expected)
            << c.file;

    // An empty SAVE_FOLDER keeps the default instead of storing an empty path.
    EXPECT_EQ(
        Settings::fromProfile(common::Profile::parse("[SAVE_FOLDER]\nSAVE_FOLDER=\n")).saveFolder,
        "c:\\save");
    EXPECT_EQ(Settings::fromProfile(common::Profile::parse("[SAVE_FOLDER]\nSAVE_FOLDER=D:\\rec\n"))
                  .saveFolder,
              "D:\\rec");
}

TEST(SettingsTest, WarningTextsOnlyWithMultiLangAndSlotsSixAndSevenSwapped) {
    const std::string errMsg = "[ErrMsg]\nErrorNo1=one\nErrorNo6=six\nErrorNo7=seven\n";
    // Without MultiLang=1 the [ErrMsg] texts are ignored and every slot keeps its built-in text.
    const Settings without = Settings::fromProfile(common::Profile::parse(errMsg));
    EXPECT_EQ(without.warnings, Settings::builtinWarnings());

    const Settings with =
        Settings::fromProfile(common::Profile::parse("[EnableMultiLang]\nMultiLang=1\n" + errMsg));
    // With MultiLang, ErrorNoN normally fills slot N−1 (ErrorNo1 fills slot 0), and a missing
    // ErrorNo2 leaves slot 1 built in; ErrorNo6 and ErrorNo7 break the pattern and land in slots 6
    // and 5.
    EXPECT_EQ(with.warnings[0], "one");
    EXPECT_EQ(with.warnings[1], "Warning : Log In Failed, insert ID, Password.!!");
    EXPECT_EQ(with.warnings[5], "seven");
    EXPECT_EQ(with.warnings[6], "six");
}

TEST(ServerTypeTableTest, ParsingRules) {
    auto load = [](const char* text) {
        return ServerTypeTable::load(common::Profile::parse(text)).entries();
    };
    // A list item 300 is stored as the byte 44.
    auto e = load("[SERVER TYPE]\n0=Big|300,4\n");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].name, "Big");
    // The expected 44 equals 300 − 256, the value modulo 256 that fits a uint8_t.
    EXPECT_EQ(e[0].models, (std::vector<uint8_t>{44, 4}));
    // "0" and "2" without "1": one entry.
    e = load("[SERVER TYPE]\n0=A|1\n2=C|3\n");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].name, "A");
    // An entry without "|" ends the parsing; it and later ones stay empty.
    e = load("[SERVER TYPE]\n0=A|1\n1=broken\n2=C|3\n");
    // The size still counts the broken entry and the one after it; only "0" is filled.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "A");
    EXPECT_TRUE(e[1].name.empty() && e[1].models.empty());
    EXPECT_TRUE(e[2].name.empty() && e[2].models.empty());
    // 255 ends a list.
    e = load("[SERVER TYPE]\n0=A|1,255,2\n");
    // Items after 255 are dropped as well, so the 2 never appears.
    EXPECT_EQ(e[0].models, (std::vector<uint8_t>{1}));
    // No key "0": the built-in table.
    e = load("[SERVER TYPE]\n1=B|2\n");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].name, "KL700 Series");

    const auto table =
        ServerTypeTable::load(common::Profile::parse("[SERVER TYPE]\n0=A|9\n1=B|9,10\n"));
    // Model 9 is listed by both entries and the earlier one, A, is returned; 10 is listed only by
    // B.
    EXPECT_EQ(table.nameOf(9), "A");
    EXPECT_EQ(table.nameOf(10), "B");
    EXPECT_EQ(table.nameOf(0), "NO SERVER TYPE");
}

TEST(SettingsTest, SingleKeyWritesKeepTheViewersSectionAndComments) {
    TempFolder dir;
    const auto ini = dir / "Vantrel.ini";
    // The file starts with a comment and holds a [VantrelViewer] section that the store functions
    // must leave as it is.
    testing::writeFile(ini,
                       "; shared with the viewer\n"
                       "[VantrelViewer]\nHANDLE=77\nSTORAGE_PATH=D:\\\n"
                       "[SAVE_FOLDER]\nSAVE_FOLDER=c:\\save\n");
    ASSERT_EQ(storeSaveFolder(ini, "D:\\rec"), 0);
    ASSERT_EQ(storeDisplays(ini, 1, 0), 0);
    // The second call overwrites the first, so MONITOR2 ends as 2; the missing MONITOR sections
    // are added after the existing ones.
    ASSERT_EQ(storeDisplays(ini, 1, 2), 0);
    EXPECT_EQ(testing::checkProfile("dump " + ini.string()),
              "VantrelViewer|HANDLE|77\n"
              "VantrelViewer|STORAGE_PATH|D:\\\n"
              "SAVE_FOLDER|SAVE_FOLDER|D:\\rec\n"
              "MONITOR1|HANDLE|1\n"
              "MONITOR2|HANDLE|2");
    // rfind from position 0 returning 0 means the file still starts with the comment line.
    EXPECT_EQ(testing::readFile(ini).rfind("; shared with the viewer\n", 0), 0u);
    const Settings s = Settings::load(ini);
    EXPECT_EQ(s.saveFolder, "D:\\rec");
    EXPECT_EQ(s.monitor2, 2);
}

}  // namespace
}  // namespace vtl::manager
