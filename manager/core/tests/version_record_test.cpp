// Version records read back from the built files, and files that carry none
// or lie about their note sizes.

#include "manager/core/version_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

extern "C" {
#include <libavcodec/version.h>
}

namespace vtl::manager {
namespace {

// Build output folder, taken from VANTREL_BIN_DIR.
std::filesystem::path binDir() {
    return std::getenv("VANTREL_BIN_DIR");
}

// Returns the first value stored under the key, or "<absent>" so a missing field shows up plainly
// in a failed expectation.
std::string field(const VersionFields& fields, std::string_view key) {
    for (const auto& [k, v] : fields) {
        if (k == key) {
            return v;
        }
    }
    return "<absent>";
}

TEST(VersionRecord, ReadsTheRecordTheBuildPutIntoTheLibrary) {
    // Expects the exact fields the build wrote into the library's version record.
    auto record = readVersionRecord(binDir() / "libVtlScr.so");
    ASSERT_TRUE(record);
    EXPECT_EQ(field(*record, "FileDescription"), "Vantrel password store");
    EXPECT_EQ(field(*record, "OriginalFileName"), "libVtlScr.so");
    EXPECT_EQ(field(*record, "InternalName"), "VtlScr");
    EXPECT_EQ(field(*record, "ProductName"), "Vantrel");
    EXPECT_EQ(field(*record, "FileVersion"), "2.0.508130947");
    EXPECT_EQ(field(*record, "ProductVersion"), "2.0");
    EXPECT_NE(field(*record, "LegalCopyright"), "<absent>");
}

TEST(VersionRecord, FilesWithoutARecordGiveNothing) {
    auto scratch = std::filesystem::path(std::getenv("VANTREL_TEST_SCRATCH"));
    std::filesystem::create_directories(scratch);
    std::ofstream(scratch / "text.so") << "not an ELF file";
    EXPECT_FALSE(readVersionRecord(scratch / "text.so"));
    EXPECT_FALSE(readVersionRecord(scratch / "absent.so"));
    // A program built without a record: this test itself.
    EXPECT_FALSE(readVersionRecord("/proc/self/exe"));
}

TEST(VersionRecord, NoteSizesPointingPastTheSectionAreRejected) {
    // Copy the library and inflate the record's description size in place.
    auto scratch = std::filesystem::path(std::getenv("VANTREL_TEST_SCRATCH"));
    std::filesystem::create_directories(scratch);
    std::ifstream in(binDir() / "libVtlScr.so", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The length 23 is given because the literal holds an embedded NUL that a plain C-string
    // constructor would stop at.
    size_t owner = bytes.find(std::string("Vantrel\0FileDescription", 23));
    ASSERT_NE(owner, std::string::npos);
    uint32_t huge = 0x7fffff00;
    // In an ELF note header the 4-byte name size, description size and type come just before the
    // owner name, so owner − 8 is the description size, overwritten here in host byte order.
    bytes.replace(owner - 8, 4, reinterpret_cast<const char*>(&huge), 4);
    std::ofstream(scratch / "bad.so", std::ios::binary) << bytes;
    EXPECT_FALSE(readVersionRecord(scratch / "bad.so"));
}

TEST(AboutRows, FileCodecBuiltInAndMissing) {
    auto scratch = std::filesystem::path(std::getenv("VANTREL_TEST_SCRATCH")) / "modules";
    std::filesystem::create_directories(scratch);
    // The library is copied under the name that component entry 7 looks for, so its rows come from
    // the known record.
    std::filesystem::copy_file(binDir() / "libVtlScr.so", scratch / "libLUMOM.so",
                               std::filesystem::copy_options::overwrite_existing);
    const auto& list = aboutComponents();
    ASSERT_EQ(list.size(), 11u);

    auto lumom = aboutRows(list[7], scratch);
    ASSERT_TRUE(lumom);
    ASSERT_EQ(lumom->size(), 8u);
    EXPECT_EQ((*lumom)[0],
              (std::pair<std::string, std::string>{"FileDescription", "Vantrel password store"}));
    // The last row of the eight holds the path the file was found at.
    EXPECT_EQ(lumom->back().second, (scratch / "libLUMOM.so").string());

    EXPECT_FALSE(aboutRows(list[8], scratch));  // libOrvNetLib.so is not there

    auto codec = aboutRows(list[9], scratch);
    ASSERT_TRUE(codec);
    EXPECT_EQ(field(*codec, "FileVersion").substr(0, 3),
              std::to_string(LIBAVCODEC_VERSION_MAJOR) + ".");
    EXPECT_NE(field(*codec, "File Path").find("libavcodec"), std::string::npos);

    // Entry 10 gives rows even for a folder that does not exist, so it does not depend on a file
    // on disk.
    EXPECT_TRUE(aboutRows(list[10], "/nonexistent"));
}

}  // namespace
}  // namespace vtl::manager
