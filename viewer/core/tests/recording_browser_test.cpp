// Browsing a tree written by the suite's recorder: marks, listing with its
// filters and leftover cleanup, items back to files, deletion.

#include "viewer/core/recording_browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "formats/avi/avi_header.h"
#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "platform/os/file_safety.h"
#include "platform/os/unique_fd.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;
using test::RecordingPlan;

// The day the fixture's recordings fall on by default, which the listings below rely on.
constexpr CalendarDate kDay{2005, 12, 6};

// Lists a day as generation 1, taking the items produced by each step of two entries. It takes
// items once more after step returns false, so items from the last step are kept. hosts is filled
// only when asked for, after the listing is done.
std::vector<ListedRecording> listAll(const RecordingBrowser& browser, const CalendarDate& day,
                                     const DayFilters& filters = {},
                                     std::vector<std::string>* hosts = nullptr) {
    DayListing listing = browser.listDay(day, filters, 1);
    std::vector<ListedRecording> out;
    // Small slices, as the window takes them.
    while (listing.step(2)) {
        for (auto& item : listing.takeListed())
            out.push_back(std::move(item));
    }
    for (auto& item : listing.takeListed())
        out.push_back(std::move(item));
    if (hosts) *hosts = listing.hosts();
    return out;
}

void resize(const fs::path& file, uint64_t size) {
    fs::resize_file(file, size);
}

// setRoot takes a Windows-style root that must lie on one of the tree's drives; Q:\save below does
// not, and fails.
class RecordingBrowserTest : public ::testing::Test {
  protected:
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    RecordingBrowser browser;
    void SetUp() override { ASSERT_TRUE(browser.setRoot("D:\\save", tree.drives())); }
};

// A finished recording of `bytes` bytes holding one audio block and no video
// frame, with its index.
fs::path framelessRecording(const fs::path& folder, int minute, uint64_t bytes) {
    // The file name comes from formatRecordingFileName, which makes the file a finished recording
    // by the browser's own naming.
    common::RecordingName name{"10.0.0.1",
                               80,
                               1,
                               {2005, 12, 6, 10, minute, 0},
                               {2005, 12, 6, 10, 5, 0},
                               common::RecordingFileKind::Finished};
    const fs::path path = folder / *common::formatRecordingFileName(name);
    auto writer = avi::AviWriter::open(
        path, avi::StreamDescription::video(media::makeFourcc("MP4S"), 10, 400'000, 176, 144),
        avi::StreamDescription::audio(avi::kAudioImaAdpcm, 1, 4, 8000));
    // Header area, the block, its "02ex", "idx1" with two entries.
    const uint64_t overhead = avi::kHeaderAreaSize + 8 + 8 + 14 + 8 + 2 * avi::kIndexEntrySize;
    const std::vector<uint8_t> block(bytes - overhead, 0x55);
    EXPECT_EQ(writer.writer->writeAudio(block, {}), 0);
    EXPECT_EQ(writer.writer->finish(), 0);
    writer.writer->close();
    // An empty index is written and closed, so the recording has its index file beside it.
    auto index = avi::IndexWriter::open(avi::indexPathFor(path));
    index.writer->close();
    EXPECT_EQ(fs::file_size(path), bytes);
    return path;
}

TEST_F(RecordingBrowserTest, LeftoversAreRemovedOnlyWhenFramelessSmallAndOurs) {
    const fs::path folder = test::dayFolderOf(tree.root(), {2005, 12, 6});
    fs::create_directories(folder);
    // Frameless and exactly 70000 bytes: the only file the listing may remove.
    const fs::path frameless = framelessRecording(folder, 1, 70000);
    // Over the limit by one byte (the writer only makes even sizes).
    const fs::path biggerFrameless = framelessRecording(folder, 2, 70000);
    // Frameless at 70001 bytes; this one is kept.
    resize(biggerFrameless, 70001);
    RecordingPlan plan;
    plan.start.minute = 3;
    plan.frames = 3;
    // A small file with three frames, kept even though it is under 70000 bytes.
    const fs::path smallWithFrames = tree.add(plan);
    ASSERT_LT(fs::file_size(smallWithFrames), 70000u);
    // Frameless and small, but write-locked through writer for the rest of the test.
    const fs::path locked = framelessRecording(folder, 4, 20000);
    os::UniqueFd writer(::open(locked.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(os::lockForWriting(writer.get()), 0);
    // Not a recording name; kept.
    const fs::path stranger = frameless.parent_path() / "x.avi";
    std::ofstream(stranger) << "0123456789";

    // The generation passed in, 7, is echoed back unchanged.
    DayListing listing = browser.listDay(kDay, {}, 7);
    EXPECT_EQ(listing.generation(), 7u);
    // Steps one entry at a time until done, so every entry is handled.
    while (listing.step(1)) {
    }
    EXPECT_EQ(listing.removed(), std::vector<fs::path>{frameless});
    EXPECT_FALSE(fs::exists(frameless));
    // Both the recording and its index are gone.
    EXPECT_FALSE(fs::exists(avi::indexPathFor(frameless)));
    for (const auto& kept : {biggerFrameless, smallWithFrames, locked, stranger}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    // Only minutes 2 and 3 are listed. The removed file, the locked one at minute 4 and x.avi are
    // not.
    std::vector<std::string> labels;
    for (const auto& item : listing.takeListed())
        labels.push_back(item.record.label());
    EXPECT_EQ(labels, (std::vector<std::string>{"10:02:00-10:05:00", "10:03:00-10:05:00"}));
}

TEST_F(RecordingBrowserTest, MarksAndDaysFollowTheStartDay) {
    // A recording from 23:55 on the 6th to 00:05 on the 7th belongs to the 6th only.
    RecordingPlan late;
    late.frames = 2;
    late.start = {2005, 12, 6, 23, 55, 0};
    late.end = {2005, 12, 7, 0, 5, 0};
    tree.add(late);
    // The same kind of recording lying in the month folder itself.
    late.start.day = 9;
    late.end.day = 10;
    late.folderOverride = "2005/12";
    tree.add(late);
    // A day holding only an index.
    fs::create_directories(tree.root() / "2005/12/20");
    std::ofstream(tree.root() / "2005/12/20/10.0.0.1-80-1-20051220_100000-20051220_100500.idx")
        << "x";
    // A folder named "..x" sits among the days.
    fs::create_directories(tree.root() / "2005/12/..x");

    // One bit per marked day, at day - 1: 1 << 5 for the 6th and 1 << 8 for the 9th. The 20th,
    // which holds only an index, is not marked.
    EXPECT_EQ(browser.markMonth(2005, 12), (1u << 5) | (1u << 8));
    EXPECT_EQ(browser.markMonth(2005, 11), 0u);
    EXPECT_EQ(listAll(browser, {2005, 12, 6}).size(), 1u);
    EXPECT_TRUE(listAll(browser, {2005, 12, 7}).empty());
    EXPECT_EQ(listAll(browser, {2005, 12, 9}).size(), 1u);
    EXPECT_TRUE(listAll(browser, {2005, 12, 10}).empty());
}

TEST_F(RecordingBrowserTest, FiltersAndHostList) {
    struct Row {
        const char* address;
        int channel;
        int hour, minute, second;
    };
    for (auto row :
         {Row{"10.0.0.1", 1, 0, 0, 0}, Row{"10.0.0.1", 1, 1, 59, 59}, Row{"10.0.0.1", 1, 2, 0, 0},
          Row{"10.0.0.1", 2, 22, 0, 0}, Row{"fe80::12", 1, 21, 59, 59}}) {
        RecordingPlan plan;
        plan.frames = 2;
        plan.address = row.address;
        plan.channel = row.channel;
        plan.start = {2005, 12, 6, row.hour, row.minute, row.second};
        plan.end = {2005, 12, 6, 23, 59, 0};
        tree.add(plan);
    }
    std::vector<std::string> hosts;
    EXPECT_EQ(listAll(browser, kDay, {}, &hosts).size(), 5u);
    // Colons in a host come back as semicolons, so fe80::12 is listed as fe80;;12.
    EXPECT_EQ(hosts, (std::vector<std::string>{"10.0.0.1", "fe80;;12"}));

    // Filters are host, channel and slot, with 0 meaning all. Slots are two hours each; slot 1 is
    // 00:00 ~ 01:59.
    struct Case {
        DayFilters filters;
        size_t count;
    };
    // Channel 1, slot 1 takes 00:00:00 and 01:59:59 but not 02:00:00, which falls in slot 2.
    // 21:59:59 falls in slot 11, not 12.
    for (auto c :
         {Case{{"10.0.0.1", 0, 0}, 4}, Case{{"10.0.0.1", 1, 0}, 3}, Case{{"10.0.0.1", 1, 1}, 2},
          Case{{"10.0.0.1", 1, 2}, 1}, Case{{"10.0.0.1", 2, 12}, 1}, Case{{"fe80;;12", 1, 11}, 1},
          Case{{"fe80;;12", 1, 12}, 0},
          // "All" above empties the lists below it.
          Case{{"", 1, 1}, 5}, Case{{"10.0.0.1", 0, 1}, 4}}) {
        EXPECT_EQ(listAll(browser, kDay, c.filters).size(), c.count)
            << c.filters.host << " " << c.filters.channel << " " << c.filters.slot;
    }
    EXPECT_EQ(timeSlotLabel(1), "00:00 ~ 01:59");
    EXPECT_EQ(timeSlotLabel(12), "22:00 ~ 23:59");
}

TEST_F(RecordingBrowserTest, MissingFoldersAndRoots) {
    // A day with no folder lists nothing, and a month with none marks nothing.
    EXPECT_TRUE(listAll(browser, {2005, 1, 1}).empty());
    EXPECT_EQ(browser.markMonth(2005, 1), 0u);
    RecordingBrowser elsewhere;
    EXPECT_FALSE(elsewhere.setRoot("Q:\\save", tree.drives()));
    EXPECT_TRUE(listAll(elsewhere, kDay).empty());
}

TEST_F(RecordingBrowserTest, ItemsResolveToTheirOwnFile) {
    // Two recordings that differ only by port, 80 and 8080, share their label, so only the item's
    // path tells them apart.
    RecordingPlan plan;
    plan.frames = 2;
    const fs::path port80 = tree.add(plan);
    plan.port = 8080;
    const fs::path port8080 = tree.add(plan);
    const auto listed = listAll(browser, kDay);
    ASSERT_EQ(listed.size(), 2u);
    std::set<fs::path> resolved;
    for (const auto& item : listed) {
        TreeItemRef ref{item.record.address, channelLabel(item.record.channel), item.record.label(),
                        item.path};
        resolved.insert(browser.resolveItem(ref, kDay));
        // Node and channel items, another day, a changed label: nothing.
        EXPECT_TRUE(browser.resolveItem({"", "", item.record.address, {}}, kDay).empty());
        EXPECT_TRUE(browser.resolveItem({item.record.address, "", "CH# 1", {}}, kDay).empty());
        EXPECT_TRUE(browser.resolveItem(ref, {2005, 12, 7}).empty());
        ref.channel = "CH# 2";
        EXPECT_TRUE(browser.resolveItem(ref, kDay).empty());
    }
    EXPECT_EQ(resolved, (std::set<fs::path>{port80, port8080}));
    // A copy with the same name and label, outside the day folder, resolves to nothing.
    TreeItemRef outside{"10.0.0.1", "CH# 1", "10:00:00-10:05:00", tree.drive() / port80.filename()};
    fs::copy_file(port80, outside.path);
    EXPECT_TRUE(browser.resolveItem(outside, kDay).empty());
}

// Deletion takes the recording and its index together.
TEST_F(RecordingBrowserTest, DeleteRemovesBothFilesUnlessWriteLocked) {
    RecordingPlan plan;
    plan.frames = 2;
    const fs::path first = tree.add(plan);
    plan.start.minute = 1;
    const fs::path second = tree.add(plan);

    // The write lock is held through writer's descriptor until the test ends.
    os::UniqueFd writer(::open(second.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(os::lockForWriting(writer.get()), 0);
    EXPECT_EQ(browser.deleteRecording(second), DeleteStatus::Locked);
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(avi::indexPathFor(second)));

    EXPECT_EQ(browser.deleteRecording(first), DeleteStatus::Deleted);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(avi::indexPathFor(first)));
    // A second delete finds nothing, and a name that is not a recording is refused.
    EXPECT_EQ(browser.deleteRecording(first), DeleteStatus::Missing);
    EXPECT_EQ(browser.deleteRecording(tree.drive() / "x.avi"), DeleteStatus::NotARecording);
}

}  // namespace
}  // namespace vtl::viewer
