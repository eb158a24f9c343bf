#include "spacemgr/core/headroom.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

namespace vtl::spacemgr {
namespace {

constexpr uint64_t kMb = uint64_t(1) << 20;
constexpr uint64_t kBigDrive = uint64_t(1) << 40;

TEST(HeadroomTest, GrowthOfLockedFilesByInode) {
    HeadroomEstimator estimator(30);
    // Files present before the first check are not growth.
    estimator.addSample({{1, {50 * kMb, true}}, {2, {70 * kMb, false}}}, 0);
    EXPECT_EQ(estimator.bytesPerSecond(), 0);
    EXPECT_EQ(estimator.headroomBytes(kBigDrive), 16 * kMb);

    // Ten seconds: file 1 grew 10 MB, then was renamed (same inode,
    // unlocked) after growing 4 MB more; file 3 began and holds 6 MB; the
    // unlocked file 2 growing is somebody else's business.
    estimator.addSample({{1, {60 * kMb, true}}, {2, {90 * kMb, false}}}, 5000);
    estimator.addSample({{1, {64 * kMb, false}}, {3, {6 * kMb, true}}}, 10000);
    EXPECT_DOUBLE_EQ(estimator.bytesPerSecond(), 2.0 * kMb);
    EXPECT_EQ(estimator.headroomBytes(kBigDrive), 60 * kMb);
    EXPECT_EQ(estimator.headroomBytes(100 * kMb), 50 * kMb);  // at most half the drive

    // The renamed file left the sample; only file 3 counts on.
    estimator.addSample({{1, {80 * kMb, false}}, {3, {16 * kMb, true}}}, 15000);
    EXPECT_DOUBLE_EQ(estimator.bytesPerSecond(), 30.0 * kMb / 15);
}

TEST(HeadroomTest, RateIsSmoothedOverAMinute) {
    HeadroomEstimator estimator(300);
    uint64_t size = 0;
    int64_t at = 0;
    estimator.addSample({{7, {size, true}}}, at);
    // Two minutes at 1 MB/s, then 5 s at 13 MB/s.
    for (; at < 120'000;) {
        at += 5000;
        size += 5 * kMb;
        estimator.addSample({{7, {size, true}}}, at);
    }
    EXPECT_DOUBLE_EQ(estimator.bytesPerSecond(), 1.0 * kMb);
    at += 5000;
    size += 65 * kMb;
    estimator.addSample({{7, {size, true}}}, at);
    EXPECT_DOUBLE_EQ(estimator.bytesPerSecond(), (55.0 + 65.0) * kMb / 60);
    EXPECT_EQ(estimator.headroomBytes(kBigDrive), 600 * kMb);
    EXPECT_EQ(HeadroomEstimator(0).headroomBytes(kBigDrive), 16 * kMb);
}

TEST(HeadroomTest, TodayAndYesterdayByTheLocalCalendar) {
    const char* saved = ::getenv("TZ");
    const std::string before = saved ? saved : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2026-03-01 00:30 local (CET, UTC+1) and 2026-03-30 00:30 (CEST, the
    // day after the clocks went forward).
    EXPECT_EQ(recentDayFolders(1772321400), (std::vector<std::string>{"2026/03/01", "2026/02/28"}));
    EXPECT_EQ(recentDayFolders(1774823400), (std::vector<std::string>{"2026/03/30", "2026/03/29"}));
    if (saved) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace vtl::spacemgr
