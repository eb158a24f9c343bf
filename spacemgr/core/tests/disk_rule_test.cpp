/*
 * Checks the disk rule's threshold table, its full test, the effective-threshold choice and the
 * disk-usage arithmetic. It also checks how deletion entries are keyed and ordered in a
 * DeletionQueue. Out-of-range indices map to 10240 MB.
 */
#include "spacemgr/core/disk_rule.h"

#include <gtest/gtest.h>

#include "spacemgr/core/deletion_queue.h"

namespace vtl::spacemgr {
namespace {

TEST(DiskRuleTest, FullOnlyWhenTheDriveCouldBeRelieved) {
    EXPECT_EQ(thresholdMb(0), 5120u);
    EXPECT_EQ(thresholdMb(1), 10240u);
    EXPECT_EQ(thresholdMb(2), 20480u);
    EXPECT_EQ(thresholdMb(3), 30720u);
    EXPECT_EQ(thresholdMb(4), 10240u);
    EXPECT_EQ(thresholdMb(-1), 10240u);

    struct Case {
        uint64_t totalMb, freeMb;
        int index;
        bool full;
    };
    // A drive counts as full only when its free space is below the threshold and its total size
    // reaches the threshold. So {4000, 0, 0} is not full even with nothing free, while {30720,
    // 30719, 3} is full.
    const Case cases[] = {
        {100000, 5119, 0, true},  {100000, 5120, 0, false}, {4000, 0, 0, false},
        {4000, 0, 3, false},      {30719, 0, 3, false},     {30720, 30719, 3, true},
        {30720, 30720, 3, false}, {10240, 0, 1, true},      {0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDiskFull(c.totalMb, c.freeMb, thresholdMb(c.index)), c.full)
            << c.totalMb << "/" << c.freeMb << " index " << c.index;

    // Headroom raises the threshold; on a drive below the configured one it
    // is all there is.
    EXPECT_EQ(effectiveThresholdMb(5120, 16, 100000), 5120u);
    EXPECT_EQ(effectiveThresholdMb(5120, 6000, 100000), 6000u);
    // On a 256 MB drive, which is smaller than the configured 5120 MB, only the headroom is used.
    EXPECT_EQ(effectiveThresholdMb(5120, 60, 256), 60u);
    // A drive exactly the configured size still uses the configured threshold.
    EXPECT_EQ(effectiveThresholdMb(5120, 60, 5120), 5120u);

    // Bytes are truncated to whole MB, so the extra 5 and 7 bytes vanish. Used space is 100000 −
    // 5119 = 94881 MB, and the percentage 94.881 truncates to 94. A zero-sized drive has no
    // percentage.
    const DiskUsage usage = diskUsage(100000 * kBytesPerMb + 5, 5119 * kBytesPerMb + 7, 5120);
    EXPECT_EQ(usage.totalMb, 100000u);
    EXPECT_EQ(usage.freeMb, 5119u);
    EXPECT_EQ(usage.usedMb, 94881u);
    EXPECT_TRUE(usage.full);
    EXPECT_EQ(usage.percentUsed, 94);
    EXPECT_EQ(diskUsage(0, 0, 5120).percentUsed, std::nullopt);
}

TEST(DeletionQueueTest, KeyOrderWithNewEntriesBeforeEqualOnes) {
    // The year is kept as an offset from 2000, so 2005 becomes 5.
    EXPECT_EQ(deletionKey({2005, 12, 6, 10, 15, 0}), (DeletionKey{5, 12, 6, 10, 15, 0}));
    EXPECT_EQ(deletionKey({2256, 1, 2, 3, 4, 5})[0], 0);

    auto entry = [](std::string name, uint8_t hour) {
        return DeletionEntry{"2005/12/06", std::move(name), {5, 12, 6, hour, 0, 0}, true};
    };
    DeletionQueue one;
    // Entries sort by key, so b (07:00) comes first and d (09:00) last. Among the equal 08:00
    // entries, the later insertion c comes before a.
    for (auto e : {entry("a", 8), entry("b", 7), entry("c", 8), entry("d", 9)})
        one.insert(e);
    DeletionQueue batch;
    batch.insert(entry("x", 8));
    batch.insertAll({entry("a", 8), entry("b", 7), entry("c", 8), entry("d", 9)});
    DeletionQueue sequential;
    sequential.insert(entry("x", 8));
    for (auto e : {entry("a", 8), entry("b", 7), entry("c", 8), entry("d", 9)})
        sequential.insert(e);

    auto names = [](const DeletionQueue& q) {
        std::string out;
        for (const auto& e : q.entries())
            out += e.name;
        return out;
    };
    EXPECT_EQ(names(one), "bcad");
    // A new entry goes in front of every entry with an equal key, so a lands before x and c before
    // a. insertAll must give the same order as inserting one at a time.
    EXPECT_EQ(names(sequential), "bcaxd");
    EXPECT_EQ(names(batch), names(sequential));
}

}  // namespace
}  // namespace vtl::spacemgr
