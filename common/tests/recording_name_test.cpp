/*
 * Tests the naming rules of the recording tree. It checks the exact paths of a segment at each
 * stage, ":" written as ";", the default root, and the snapshot tree. It checks that bad
 * addresses, ports, channels and dates are refused, as are base paths past 254 characters. It
 * checks that formatting then parsing round-trips all five kinds, that the parser is strict, how
 * stems are detected, and how year, month and day folders parse.
 */
#include "common/recording_name.h"

#include <gtest/gtest.h>

namespace vtl::common {
namespace {

// Five minutes apart on one day, so both fall in day folder 2005\12\06.
constexpr RecordingTime kStart{2005, 12, 6, 10, 15, 0};
constexpr RecordingTime kEnd{2005, 12, 6, 10, 20, 0};

TEST(RecordingNameTest, PathsOfTheTree) {
    // The base has no extension. Each stage adds its own suffix, and the finished forms also
    // insert "-" and the end time.
    const std::string base = *basePath("c:\\save", "192.168.0.20", 80, 2, kStart);
    EXPECT_EQ(base, "c:\\save\\2005\\12\\06\\192.168.0.20-80-2-20051206_101500");
    EXPECT_EQ(temporaryPath(base), "c:\\save\\2005\\12\\06\\192.168.0.20-80-2-20051206_101500.tmp");
    EXPECT_EQ(recordingIndexPath(base),
              "c:\\save\\2005\\12\\06\\192.168.0.20-80-2-20051206_101500.idx");
    EXPECT_EQ(finishedVideoPath(base, kEnd),
              "c:\\save\\2005\\12\\06\\192.168.0.20-80-2-20051206_101500-20051206_102000.avi");
    EXPECT_EQ(finishedIndexPath(base, kEnd),
              "c:\\save\\2005\\12\\06\\192.168.0.20-80-2-20051206_101500-20051206_102000.idx");

    struct Case {
        std::string_view root;
        std::string_view address;
        std::string_view expected;
    };
    // "fe80::12" becomes "fe80;;12". An empty root becomes "C:\save". A root ending in "\" such as
    // "D:\" gets no second backslash. The "%" of a zone index is kept.
    const Case cases[] = {
        {"c:\\save", "fe80::12", "c:\\save\\2005\\12\\06\\fe80;;12-80-2-20051206_101500"},
        {"", "cam-1.local", "C:\\save\\2005\\12\\06\\cam-1.local-80-2-20051206_101500"},
        {"D:\\", "fe80::1%eth0", "D:\\2005\\12\\06\\fe80;;1%eth0-80-2-20051206_101500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(basePath(c.root, c.address, 80, 2, kStart), std::string(c.expected)) << c.address;

    // Snapshots go under "2026_BMP". Month and day are padded to two digits, in the folders and in
    // the time.
    EXPECT_EQ(snapshotPath("c:\\save", "fe80::12", 1852, 4, {2026, 1, 2, 3, 4, 5}),
              "c:\\save\\2026_BMP\\01\\02\\fe80;;12-1852-4-20260102_030405.bmp");
    EXPECT_EQ(dayFolder("", {2026, 1, 2, 0, 0, 0}, TreeKind::Snapshots),
              "C:\\save\\2026_BMP\\01\\02\\");
}

TEST(RecordingNameTest, RefusesWhatCouldLeaveTheFolderOrBeCut) {
    // Refused addresses: empty, "/", a backslash with "..", a trailing space, "_", a literal ";"
    // (which would read back as ":"), a newline, an embedded NUL and a non-ASCII letter.
    const std::string_view refused[] = {"",      "a/b", "..\\x", "10.0.0.1 ",
                                        "cam_1", "a;b", "x\ny",  std::string_view("a\0b", 3),
                                        "caméra"};
    for (std::string_view address : refused) {
        EXPECT_FALSE(basePath("c:\\save", address, 80, 1, kStart)) << address;
        EXPECT_FALSE(snapshotPath("c:\\save", address, 80, 1, kStart)) << address;
    }
    // Port 0 and 65536 are refused, as is channel 5. 2005 is not a leap year, so 29 February is
    // refused.
    EXPECT_FALSE(basePath("c:\\save", "cam", 0, 1, kStart));
    EXPECT_FALSE(basePath("c:\\save", "cam", 65536, 1, kStart));
    EXPECT_FALSE(basePath("c:\\save", "cam", 80, 5, kStart));
    EXPECT_FALSE(basePath("c:\\save", "cam", 80, 1, {2005, 2, 29, 0, 0, 0}));

    // The base fills the node's 254 characters exactly, then one more.
    const std::string fixed = "c:\\save\\2005\\12\\06\\-80-1-20051206_101500";
    // "fixed" is the base with an empty address. Filling the address to 254 minus its length gives
    // a base of exactly 254 characters. One more letter is refused rather than cut.
    const std::string fits(kMaxBasePathLength - fixed.size(), 'a');
    EXPECT_EQ(basePath("c:\\save", fits, 80, 1, kStart)->size(), kMaxBasePathLength);
    EXPECT_FALSE(basePath("c:\\save", fits + "a", 80, 1, kStart));
}

TEST(RecordingNameTest, ParseReadsBackWhatFormatWrote) {
    // Covers each kind. "cam-80-1" is an address whose dashes and numbers look like port and
    // channel fields. "fe80::1%eth0" carries ":" and "%". One end time crosses a leap day into
    // March, and one port is 65535.
    const RecordingName names[] = {
        {"192.168.0.20", 80, 2, kStart, {}, RecordingFileKind::Recording},
        {"fe80::12", 65535, 1, kStart, {}, RecordingFileKind::RecordingIndex},
        {"cam-80-1", 80, 4, kStart, kEnd, RecordingFileKind::Finished},
        {"a-b",
         1,
         3,
         {2024, 2, 29, 23, 59, 59},
         {2024, 3, 1, 0, 4, 59},
         RecordingFileKind::FinishedIndex},
        {"fe80::1%eth0", 1852, 1, kStart, {}, RecordingFileKind::Snapshot},
    };
    for (const RecordingName& name : names) {
        auto text = formatRecordingFileName(name);
        ASSERT_TRUE(text) << name.address;
        EXPECT_EQ(parseRecordingFileName(*text), name) << *text;
        EXPECT_TRUE(hasRecordingStem(*text)) << *text;
        EXPECT_EQ(recordingStemStart(*text), name.start) << *text;
    }
    // The address is written as it stands. Parsing must still recover address "cam-80-1", port 80
    // and channel 4, as the loop above confirms.
    EXPECT_EQ(*formatRecordingFileName(names[2]),
              "cam-80-1-80-4-20051206_101500-20051206_102000.avi");
}

TEST(RecordingNameTest, ParserIsStrict) {
    // Each name breaks exactly one rule. The cases are: a wrong form or case of extension, ".avi"
    // without an end, ".tmp" with one, port "080", channels 0 and 5, a seven-digit date, month 13,
    // 30 February, hour 24, "-" for "_", a doubled extension, two ends, an empty address, "_", a
    // raw ":" and a trailing space.
    const std::string_view refused[] = {
        "a.avi",
        "192.168.0.20-80-2-20051206_101500",  // no extension
        "192.168.0.20-80-2-20051206_101500.AVI",
        "192.168.0.20-80-2-20051206_101500.avi",  // an ".avi" is always finished
        "192.168.0.20-80-2-20051206_101500-20051206_102000.tmp",
        "192.168.0.20-080-2-20051206_101500.tmp",
        "192.168.0.20-80-0-20051206_101500.tmp",
        "192.168.0.20-80-5-20051206_101500.tmp",
        "192.168.0.20-80-2-2005126_101500.tmp",
        "192.168.0.20-80-2-20051306_101500.tmp",
        "192.168.0.20-80-2-20050230_101500.tmp",
        "192.168.0.20-80-2-20051206_246000.tmp",
        "192.168.0.20-80-2-20051206-101500.tmp",
        "192.168.0.20-80-2-20051206_101500-20051206_102000.avi.tmp",
        "192.168.0.20-80-2-20051206_101500-20051206_102000-20051206_103000.avi",
        "-80-2-20051206_101500.tmp",
        "cam_1-80-2-20051206_101500.tmp",
        "fe80::12-80-2-20051206_101500.tmp",  // ":" is never written as such
        "192.168.0.20-80-2-20051206_101500.tmp ",
    };
    for (std::string_view name : refused)
        EXPECT_FALSE(parseRecordingFileName(name)) << name;

    // Leftovers of a recording still carry its stem; foreign names do not.
    EXPECT_TRUE(hasRecordingStem("10.0.0.1-80-1-20051206_101500.tmp.repair"));
    EXPECT_TRUE(hasRecordingStem("10.0.0.1-80-1-20051206_101500"));
    EXPECT_FALSE(hasRecordingStem("10.0.0.1-80-1-20051206_1015000.avi"));
    EXPECT_FALSE(hasRecordingStem("notes-80-1.txt"));
    EXPECT_FALSE(hasRecordingStem("x/y-80-1-20051206_101500.avi"));
}

TEST(RecordingNameTest, FolderNames) {
    // Years take exactly four digits, with no leading zero, and an optional upper-case "_BMP".
    // Months are "01"–"12" and days "01"–"31", always two digits, with no sign.
    EXPECT_EQ(parseYearFolder("2005")->year, 2005);
    EXPECT_EQ(parseYearFolder("2005")->kind, TreeKind::Recordings);
    EXPECT_EQ(parseYearFolder("2005_BMP")->kind, TreeKind::Snapshots);
    EXPECT_EQ(parseMonthFolder("01"), 1);
    EXPECT_EQ(parseDayFolder("31"), 31);
    for (std::string_view name : {"205", "02005", "0999", "2005_bmp", "_BMP", "2005x", ""})
        EXPECT_FALSE(parseYearFolder(name)) << name;
    for (std::string_view name : {"1", "00", "13", "1a", "001"})
        EXPECT_FALSE(parseMonthFolder(name)) << name;
    for (std::string_view name : {"00", "32", "7", "+1"})
        EXPECT_FALSE(parseDayFolder(name)) << name;
}

}  // namespace
}  // namespace vtl::common
