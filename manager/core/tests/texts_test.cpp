/*
 * Checks that a language file replaces built-in texts only for numbers in certain ranges, only
 * with valid UTF-8 and only when a format replacement has the same conversions as the built-in. It
 * also covers loading through the main settings file's switch, the printf-style formatter,
 * conversion listing and UTF-8-aware cutting.
 */
#include "manager/core/texts.h"

#include <gtest/gtest.h>

#include "manager/core/tests/test_support.h"
#include "manager/core/text_format.h"
#include "manager/core/text_utf8.h"

namespace vtl::manager {
namespace {
using testing::TempFolder;

TEST(TextLookupTest, LanguageFileReplacesOnlyItsRanges) {
    TempFolder dir;
    std::string file = "[Language]\n";
    // By these cases, loaded texts count for 1, 14, 149, 501, 545 and 649 but not for 150, 200,
    // 499 or 650, so the accepted ranges include 1–149 and 501–649 and exclude 150–499 and 650.
    for (int k : {1, 14, 149, 150, 200, 499, 501, 545, 649, 650})
        file += std::to_string(k) + "=L" + std::to_string(k) + "\n";
    file += "15=\n";          // empty: built-in
    file += "16=\xC3\x28\n";  // not UTF-8: built-in
    file +=
        "17=Gr\xC3\xBC\xC3\x9F"
        "e\n";
    testing::writeFile(dir / "VantrelLanguage.ini", file);

    TextLookup texts;
    // Before any load, a text comes from its built-in default.
    EXPECT_EQ(texts.text(texts::kDeleteNodeMenu), "Delete Node Info.");  // nothing loaded
    texts.load(dir / "VantrelLanguage.ini");
    struct Case {
        int number;
        const char* expected;
    };
    const Case cases[] = {{1, "L1"},
                          {14, "L14"},
                          {149, "L149"},
                          {150, "built-in"},
                          {200, "built-in"},
                          {499, "built-in"},
                          {501, "L501"},
                          {545, "L545"},
                          {649, "L649"},
                          {650, "built-in"},
                          {15, "built-in"},
                          {16, "built-in"},
                          {17,
                           "Gr\xC3\xBC\xC3\x9F"
                           "e"},
                          {2, "built-in"}};
    for (const Case& c : cases)
        EXPECT_EQ(texts.text(c.number, "built-in"), c.expected) << c.number;

    // After clear, lookups return the default again.
    texts.clear();
    EXPECT_EQ(texts.text(1, "OK"), "OK");
}

TEST(TextLookupTest, SetupFollowsMultiLang) {
    TempFolder dir;
    testing::writeFile(dir / "VantrelLanguage.ini", "[Language]\n59=Trennen\n");
    TextLookup texts;
    // With no MultiLang=1 in the settings file, setup loads nothing even though a language file
    // sits beside it.
    texts.setup(dir / "Vantrel.ini");
    EXPECT_FALSE(texts.loaded());
    testing::writeFile(dir / "Vantrel.ini", "[EnableMultiLang]\nMultiLang=1\n");
    texts.setup(dir / "Vantrel.ini");
    EXPECT_EQ(texts.text(texts::kDisconnect), "Trennen");
}

TEST(TextLookupTest, FormatReplacementsNeedTheSameConversions) {
    TempFolder dir;
    testing::writeFile(dir / "lang.ini",
                       "[Language]\n"
                       "122=%s Systemfehler %%\n"  // same conversions, %% allowed
                       "123=%s %s\n"               // one conversion too many
                       "124=Fehlt: %n\n"           // unknown conversion
                       "127=Voll: %d\n");          // a conversion where there was none
    TextLookup texts;
    texts.load(dir / "lang.ini");
    // Key 122 keeps the built-in's single %s, so it is used; a literal %% does not count as a
    // conversion.
    EXPECT_EQ(texts.format(texts::kSystemError, {std::string_view("Vantrel")}),
              "Vantrel Systemfehler %");
    // Keys 123, 124 and 127 change the conversions, so each formatString falls back to its
    // built-in.
    EXPECT_EQ(texts.formatString(texts::kNoAudioDevice), texts::kNoAudioDevice.builtin);
    EXPECT_EQ(texts.format(texts::kModuleMissing, {std::string_view("LUMOM.dll")}),
              "Error : Not found LUMOM.dll\nin anywhere\nApplication Re-Install !!!");
    EXPECT_EQ(texts.formatString(texts::kCamerasFull), texts::kCamerasFull.builtin);

    // A second load replaces the first: 124 is still refused, this time for having one %s too
    // many.
    testing::writeFile(dir / "lang.ini", "[Language]\n124=%s %s\n");
    texts.load(dir / "lang.ini");
    EXPECT_EQ(texts.formatString(texts::kModuleMissing), texts::kModuleMissing.builtin);
}

TEST(TextFormatTest, Conversions) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // One case shows that %u of -1 prints 4294967295, because values without an l length are cut
    // to 32 bits. Another shows that a conversion with no argument left prints as empty, and one
    // that an unknown conversion such as %n is copied as it stands without using up an argument.
    const std::vector<Case> cases = {
        {"CH #%d", {int64_t{3}}, "CH #3"},
        {"Camera%02d", {int64_t{7}}, "Camera07"},
        {"%s : %d", {std::string_view("a"), int64_t{-12}}, "a : -12"},
        {"[%5s|%-4d|%.2s]",
         {std::string_view("ab"), int64_t{9}, std::string_view("xyz")},
         "[   ab|9   |xy]"},
        {"%x %X %#x %u",
         {int64_t{255}, int64_t{255}, int64_t{16}, int64_t{-1}},
         "ff FF 0x10 4294967295"},
        {"100%% %c", {int64_t{'A'}}, "100% A"},
        {"%s and %s", {std::string_view("one")}, "one and "},
        {"%n stays", {int64_t{1}}, "%n stays"},
        {"tail %", {}, "tail %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatText(c.format, c.args), c.expected) << c.format;

    // %% is skipped while the real conversions are listed with their flags and width.
    EXPECT_EQ(conversionsOf("%s %% %02d"), (std::vector<std::string>{"%s", "%02d"}));
    // A * width is not handled, and a width above the limit is refused, so either makes the whole
    // listing fail.
    EXPECT_FALSE(conversionsOf("%*d"));
    EXPECT_FALSE(conversionsOf("%999999999999d"));
    EXPECT_TRUE(sameConversions("%d then %s", "%d, %s"));
    // Order matters: the same conversions in a different order do not match.
    EXPECT_FALSE(sameConversions("%s then %d", "%d, %s"));
}

TEST(TextUtf8Test, CutsAtCharacterBoundaries) {
    const std::string umlauts = "\xC3\xBC\xC3\xBC";  // two 2-byte characters
    // A 3-byte limit on two 2-byte characters keeps only the first character rather than splitting
    // the second.
    EXPECT_EQ(cutAtCharacter(umlauts, 3), "\xC3\xBC");
    EXPECT_EQ(cutAtCharacter(umlauts, 4), umlauts);
    EXPECT_EQ(cutAtCharacter("abc\xE2\x82\xAC", 5), "abc");  // euro sign cut off whole
    EXPECT_EQ(cutAtCharacter(std::string(300, 'a'), 254).size(), 254u);
    EXPECT_TRUE(isValidUtf8("plain \xE2\x82\xAC"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));      // truncated
}

}  // namespace
}  // namespace vtl::manager
