// The viewer's settings and texts in the shared profile files, read back
// with Python's configparser.

#include <gtest/gtest.h>

#include <fstream>

#include "formats/avi/tests/test_media.h"
#include "viewer/core/viewer_settings.h"
#include "viewer/core/viewer_texts.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;

// Reads one value through Python's configparser, so the file is checked by a reader other than the
// suite's own. strict=False tolerates repeated sections or keys, optionxform=str keeps key case,
// and end='' adds no newline. A missing section or key makes Python fail, which gives "<missing>".
// Section and key go inside single quotes unescaped, so they must not contain one.
std::string configValue(const fs::path& file, const std::string& section, const std::string& key) {
    const auto result = avi::test::run(
        "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(strict=False); "
        "c.optionxform=str; c.read(sys.argv[1]); print(c.get(sys.argv[2], sys.argv[3]), "
        "end='')\" " +
        avi::test::quote(file) + " '" + section + "' '" + key + "'");
    return result.exitCode == 0 ? result.output : "<missing>";
}

// With no file the defaults hold: "C:\" whose drive is C, and folder part "save".
TEST(ViewerSettingsTest, DefaultsFolderPartAndSingleKeyWrites) {
    const fs::path folder = avi::test::scratchFolder("settings");
    const fs::path file = folder / "Vantrel.ini";
    ViewerSettings none = ViewerSettings::load(file);
    EXPECT_EQ(none.storagePath, "C:\\");
    EXPECT_EQ(none.folderPart, "save");
    EXPECT_EQ(none.drive(), 'C');

    // The manager's folder loses its first three characters, "e:\". Storing handle and storage
    // path adds the viewer's section and leaves [Other] as it was.
    std::ofstream(file) << "[SAVE_FOLDER]\nSAVE_FOLDER=e:\\records\\cams\n[Other]\nKeep=1\n";
    ASSERT_EQ(storeHandle(file, 123456), 0);
    ASSERT_EQ(storeStoragePath(file, 'E'), 0);
    const ViewerSettings loaded = ViewerSettings::load(file);
    EXPECT_EQ(loaded.folderPart, "records\\cams");
    EXPECT_EQ(loaded.drive(), 'E');
    EXPECT_EQ(browseRoot('E', loaded.folderPart), "E:\\records\\cams");
    EXPECT_EQ(configValue(file, "VantrelViewer", "HANDLE"), "123456");
    EXPECT_EQ(configValue(file, "VantrelViewer", "STORAGE_PATH"), "E:\\");
    EXPECT_EQ(configValue(file, "Other", "Keep"), "1");

    // A stored folder of three characters or fewer, here empty, leaves the default.
    std::ofstream(file) << "[SAVE_FOLDER]\nSAVE_FOLDER=\n";
    EXPECT_EQ(ViewerSettings::load(file).folderPart, "save");
}

TEST(ViewerTextsTest, LanguageFileTextsAndWriteBack) {
    const fs::path folder = avi::test::scratchFolder("texts");
    const fs::path settings = folder / "Vantrel.ini";
    const fs::path language = folder / "PekLanguage.ini";
    std::ofstream(language) << "[Language]\n2026=Alle\n";

    // The settings file does not exist yet, so multi-language is off: texts are built-in and
    // nothing is written to the language file.
    ViewerTexts off;
    off.load(settings, language);
    EXPECT_EQ(off.text(texts::kAll), "All");
    EXPECT_EQ(off.text(texts::kWarning), "Warning");
    EXPECT_EQ(configValue(language, "Language", "2025"), "<missing>");

    // Switched on, 2026 comes from the file, while 2029 and 2025 are absent there, fall back to
    // built-in text and are written back.
    std::ofstream(settings) << "[EnableMultiLang]\nMultiLang=1\n";
    ViewerTexts on;
    on.load(settings, language);
    EXPECT_EQ(on.text(texts::kAll), "Alle");
    EXPECT_EQ(on.text(texts::kCannotQuit), texts::kCannotQuit.builtin);
    EXPECT_EQ(on.text(texts::kWarning), "Warning");
    // Written back, one line each, and read back whole.
    EXPECT_EQ(configValue(language, "Language", "2025"), "Warning");
    // A fresh load reads the escaped line breaks of 2029 back into exactly the built-in text.
    ViewerTexts again;
    again.load(settings, language);
    EXPECT_EQ(again.text(texts::kCannotQuit), texts::kCannotQuit.builtin);
}

}  // namespace
}  // namespace vtl::viewer
