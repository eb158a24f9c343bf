/*
 * Checks event index files: a 33-byte header, then one 17-byte record for each frame whose event
 * flags are nonzero. The tests also cover the mapping from event byte to flags, the replacement of
 * a finished index while one still open is refused, and how an index path is derived from a
 * recording path.
 */
#include "formats/avi/index_writer.h"

#include <gtest/gtest.h>

#include "formats/avi/avi_reader.h"
#include "formats/avi/riff.h"
#include "formats/avi/tests/test_media.h"
#include "platform/os/file_safety.h"

namespace vtl::avi {
namespace {
namespace fs = std::filesystem;

// Adds one frame per event byte and checks the lock while the file is open. It then closes and
// parses the file, returning an empty EventIndex if open or parsing fails.
EventIndex writeIndex(const fs::path& path, const std::vector<uint8_t>& eventBytes) {
    auto opened = IndexWriter::open(path);
    EXPECT_TRUE(opened.writer) << opened.error;
    if (!opened.writer) return {};
    for (uint8_t e : eventBytes)
        EXPECT_EQ(opened.writer->addFrame(avi::eventFlags(e)), 0);
    EXPECT_EQ(os::probeWriteLock(path), os::LockProbe::Locked);
    EXPECT_EQ(opened.writer->close(), 0);
    const auto bytes = test::readFile(path);
    MemorySource source(bytes);
    return readEventIndex(source).value_or(EventIndex{});
}

TEST(IndexWriterTest, RecordsOnlyFramesWithEvents) {
    const fs::path folder = test::scratchFolder("index");
    // 0x07 maps to no flags, so only frames 10 to 12 get records, with 0x20 giving flags 16.
    std::vector<uint8_t> events(20, 0x07);  // bits that are neither motion nor input
    events[10] = events[11] = events[12] = 0x20;
    const auto index = writeIndex(folder / "motion.idx", events);
    EXPECT_EQ(index.version, 2);
    EXPECT_EQ(index.frameCount, 20u);
    ASSERT_EQ(index.records.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(index.records[i].frame, 10 + i);
        EXPECT_EQ(index.records[i].flags, 16);
    }
    // A 33-byte header plus three 17-byte records.
    EXPECT_EQ(fs::file_size(folder / "motion.idx"), 33u + 3 * 17);

    const auto quiet = writeIndex(folder / "quiet.idx", std::vector<uint8_t>(7, 0));
    EXPECT_EQ(quiet.frameCount, 7u);
    EXPECT_EQ(fs::file_size(folder / "quiet.idx"), 33u);
    const auto header = test::readFile(folder / "quiet.idx");
    // With no records, everything after the first five bytes is zero; those five bytes include the
    // frame count at offset 1.
    EXPECT_TRUE(std::all_of(header.begin() + 5, header.end(), [](uint8_t b) { return b == 0; }));
}

TEST(IndexWriterTest, EventByteMapsToFlags) {
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x00, 0}, {0x08, 1}, {0x20, 16}, {0x40, 16}, {0x80, 16}, {0xE8, 17}, {0x17, 0},
    };
    for (auto [event, flags] : cases)
        EXPECT_EQ(eventFlags(event), flags) << int(event);
}

TEST(IndexWriterTest, ReplacesAnOldIndexButNotOneStillBeingWritten) {
    const fs::path path = test::scratchFolder("replace") / "a.idx";
    writeIndex(path, {0x08, 0x08, 0x08});
    const auto fresh = writeIndex(path, {0x00});
    EXPECT_EQ(fresh.frameCount, 1u);
    EXPECT_TRUE(fresh.records.empty());

    // The holder stays open, so the second open meets its lock and fails with EAGAIN.
    auto holder = IndexWriter::open(path);
    ASSERT_TRUE(holder.writer);
    auto second = IndexWriter::open(path);
    EXPECT_FALSE(second.writer);
    EXPECT_EQ(second.error, EAGAIN);
}

TEST(IndexWriterTest, IndexPathReplacesOnlyTheLastExtension) {
    // Only the last extension is replaced; a name without one gets ".idx" appended, and dots in
    // folder names are ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"/rec/2026/ch01_120000.tmp", "/rec/2026/ch01_120000.idx"},
        {"/rec/cam.1/segment", "/rec/cam.1/segment.idx"},
        {"/rec/a.b.avi", "/rec/a.b.idx"},
        {"rel/noext", "rel/noext.idx"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(indexPathFor(in), fs::path(out)) << in;
}

}  // namespace
}  // namespace vtl::avi
