/*
 * Tests the INI-style Profile and its file helpers. Lookup ignores case, and the first matching
 * section and key win. Integers take the leading digits, CRLF line endings survive edits, and
 * comments and unknown lines are kept. Byte blocks are written as hexadecimal with a trailing
 * checksum byte. Files written by the helpers read the same in Python's configparser, and a failed
 * replacement leaves the old file untouched.
 */
#include "common/profile.h"

#include "platform/os/testing/command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vtl::common {
namespace {
namespace fs = std::filesystem;

// A unique folder from mkdtemp, removed with all its contents when the object is destroyed. A test
// that stops at a failed ASSERT still cleans up.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/vtl-profile-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    fs::path operator/(const char* name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Binary mode keeps "\r\n" bytes as they are in the file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The ";" line is a comment, and the later [public] section is shadowed by the first. keys() lists
// "Version" once, as written in the file. Values lose their surrounding spaces.
TEST(ProfileTest, LookupIgnoresCaseAndFirstMatchWins) {
    Profile p = Profile::parse(
        "[Public]\nVersion=2\nversion=3\n; Version=9\n[public]\nversion=4\n[Other]\n  key = spaced "
        "value  \n");
    EXPECT_EQ(p.getString("PUBLIC", "VERSION"), "2");
    EXPECT_EQ(p.getString("other", "KEY"), "spaced value");
    EXPECT_FALSE(p.getString("public", "missing"));
    EXPECT_FALSE(p.getString("nosuch", "version"));
    EXPECT_EQ(p.keys("public"), std::vector<std::string>{"Version"});
}

// Reads like strtol in base ten: leading spaces and a sign are allowed, "0530" is 530 rather than
// octal, and text with no digits reads 0. Only a missing key gives the default 99.
TEST(ProfileTest, IntegersTakeTheLeadingDigits) {
    struct Case {
        const char* value;
        int64_t expected;
    };
    const Case cases[] = {{"42", 42}, {"42abc", 42}, {"  7 ", 7},  {"-3", -3},
                          {"abc", 0}, {"", 0},       {"0530", 530}};
    for (const Case& c : cases) {
        Profile p = Profile::parse(std::string("[s]\nk=") + c.value + "\n");
        EXPECT_EQ(p.getInt("s", "k", 99), c.expected) << c.value;
    }
    EXPECT_EQ(Profile::parse("[s]\n").getInt("s", "k", 99), 99);
}

// A new key goes after the section's last key and before its blank line, using the file's CRLF
// endings.
TEST(ProfileTest, CrlfIsReadAndKeptOnWrite) {
    Profile p = Profile::parse("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(p.getString("a", "x"), "1");
    EXPECT_EQ(p.getString("b", "y"), "2");
    p.setString("A", "z", "3");
    EXPECT_EQ(p.text(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

// Replacing a key matches it without regard to case and writes the caller's "X". A new section is
// appended at the end. removeKey drops the line but keeps the section header.
TEST(ProfileTest, WritesKeepOtherContent) {
    Profile p = Profile::parse("; comment\n[A]\nx=1\nnot a key line\n[B]\ny=2\n");
    p.setString("a", "X", "10");  // replaces in place, with the caller's spelling
    p.setString("C", "new", "v");
    p.removeKey("B", "y");
    EXPECT_EQ(p.text(), "; comment\n[A]\nX=10\nnot a key line\n[B]\n[C]\nnew=v\n");
}

// Bytes 01 FF 10 00 add up to 0x110, whose low byte 0x10 is appended as "10". Empty data gives
// only the checksum "00".
TEST(ProfileTest, BlockRoundTripAndChecksum) {
    const std::array<uint8_t, 4> data{0x01, 0xFF, 0x10, 0x00};
    EXPECT_EQ(encodeBlock(data), "01FF100010");  // sum 0x110 -> 0x10
    std::array<uint8_t, 4> out{};
    EXPECT_TRUE(decodeBlock("01FF100010", out));
    EXPECT_EQ(out, data);
    EXPECT_EQ(encodeBlock(std::span<const uint8_t>()), "00");
}

// The length must equal the target's size exactly. "01FF10000010" decodes to five bytes whose
// checksum matches (0x110 gives 10) and is still refused. Every refusal leaves the target
// untouched.
TEST(ProfileTest, BadBlocksReadAsAbsentAndKeepTheTarget) {
    const std::array<uint8_t, 4> kept{9, 9, 9, 9};
    const char* cases[] = {
        "01FF100011",    // wrong checksum pair
        "01FF1010",      // one byte short
        "01FF10000010",  // one byte long (checksum still adds up)
        "01FF10001",     // odd digit count
        "01FG100010",    // not hexadecimal
        "",
    };
    for (const char* text : cases) {
        std::array<uint8_t, 4> target = kept;
        EXPECT_FALSE(decodeBlock(text, target)) << text;
        EXPECT_EQ(target, kept) << text;
    }
    std::array<uint8_t, 4> target = kept;
    // A bad checksum reads the same as a missing key.
    Profile p = Profile::parse("[s]\nblock=01FF100011\n");
    EXPECT_FALSE(p.getBlock("s", "block", target));
    EXPECT_FALSE(p.getBlock("s", "absent", target));
    EXPECT_EQ(target, kept);
}

// Writes through the file helpers, then dumps the file with configparser, with interpolation off
// and key case kept. DE+AD+01 is 0x18C, so the block is stored as "DEAD018C". The "|" characters
// in the last value survive because configparser splits only at the first "=".
TEST(ProfileFileTest, WrittenFilesReadTheSameInPython) {
    TempFolder dir;
    fs::path ini = dir / "Vantrel.ini";
    const std::array<uint8_t, 3> block{0xDE, 0xAD, 0x01};
    ASSERT_EQ(writeProfileString(ini, "SAVE_FOLDER", "SAVE_FOLDER", "c:\\save"), 0);
    ASSERT_EQ(writeProfileInt(ini, "skinsize", "width", 1024), 0);
    ASSERT_EQ(writeProfileInt(ini, "skinsize", "height", -768), 0);
    ASSERT_EQ(writeProfileBlock(ini, "caminfo - cam 1", "Port", block), 0);
    ASSERT_EQ(writeProfileString(ini, "SERVER TYPE", "0", "R41C Series|0,1,2,3,5,6"), 0);

    const std::string script =
        "import configparser,sys\n"
        "c=configparser.RawConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "for s in c.sections():\n"
        "  for k,v in c.items(s): print(f'{s}|{k}|{v}')\n";
    fs::path py = dir / "dump.py";
    writeFile(py, script);
    // The captured output comes back without its final newline, so one is added before comparing.
    EXPECT_EQ(os::testing::commandOutput("python3 " + py.string() + " " + ini.string()) + "\n",
              "SAVE_FOLDER|SAVE_FOLDER|c:\\save\n"
              "skinsize|width|1024\n"
              "skinsize|height|-768\n"
              "caminfo - cam 1|Port|DEAD018C\n"
              "SERVER TYPE|0|R41C Series|0,1,2,3,5,6\n");

    std::array<uint8_t, 3> back{};
    // Section and key names match regardless of case. Reading a file that does not exist gives
    // nothing.
    EXPECT_TRUE(readProfileBlock(ini, "CAMINFO - CAM 1", "port", back));
    EXPECT_EQ(back, block);
    EXPECT_EQ(readProfileInt(ini, "SkinSize", "Width", 0), 1024);
    EXPECT_FALSE(readProfileString(dir / "absent.ini", "a", "b"));
}

// The helpers write to the file name plus ".tmp" and then replace the file. A folder in that spot
// makes the write return nonzero and keeps the old text. Once the folder is gone, the write
// succeeds and leaves no temporary file behind.
TEST(ProfileFileTest, FailedReplaceKeepsTheOldFile) {
    TempFolder dir;
    fs::path ini = dir / "NodeInfo.mni";
    writeFile(ini, "[public]\nversion=2\n");
    // A folder where the temporary file must go makes the replacement fail.
    fs::create_directories(dir / "NodeInfo.mni.tmp" / "busy");
    EXPECT_NE(writeProfileString(ini, "public", "version", "3"), 0);
    EXPECT_EQ(readFile(ini), "[public]\nversion=2\n");
    fs::remove_all(dir / "NodeInfo.mni.tmp");
    EXPECT_EQ(writeProfileString(ini, "public", "version", "3"), 0);
    EXPECT_EQ(readProfileString(ini, "public", "version"), "3");
    EXPECT_FALSE(fs::exists(dir / "NodeInfo.mni.tmp"));
}

}  // namespace
}  // namespace vtl::common
