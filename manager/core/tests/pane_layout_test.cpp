/*
 * Checks the pane rectangles of each split mode: modes 2 to 7 give 4, 7, 9, 10, 13 and 16 panes,
 * other modes none. Without a monitor size the panes tile the fixed video area from (46, 94); with
 * one they partition the monitor by integer division. singlePaneRect sizes mode 1's pane by stream
 * kind and width.
 */
#include "manager/core/pane_layout.h"

#include <gtest/gtest.h>

namespace vtl::manager {
namespace {

TEST(PaneLayout, NormalTablesMatchTheScreens) {
    const std::vector<Rect> four{
        {46, 94, 359, 239}, {406, 94, 360, 239}, {46, 334, 359, 240}, {406, 334, 360, 240}};
    EXPECT_EQ(multiPaneRects(2), four);
    const auto seven = multiPaneRects(3);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven[3], (Rect{406, 334, 179, 119}));
    EXPECT_EQ(seven[6], (Rect{586, 454, 180, 120}));
    const auto nine = multiPaneRects(4);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[0], (Rect{46, 94, 239, 159}));
    EXPECT_EQ(nine[4], (Rect{286, 254, 240, 160}));
    EXPECT_EQ(nine[8], (Rect{527, 415, 240, 159}));
    const auto ten = multiPaneRects(5);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[0], (Rect{46, 94, 360, 239}));
    EXPECT_EQ(ten[1], (Rect{407, 94, 359, 239}));
    EXPECT_EQ(ten[9], (Rect{587, 454, 179, 120}));
    const auto thirteen = multiPaneRects(6);
    ASSERT_EQ(thirteen.size(), 13u);
    EXPECT_EQ(thirteen[1], (Rect{406, 94, 180, 119}));
    EXPECT_EQ(thirteen[7], (Rect{46, 455, 179, 119}));
    EXPECT_EQ(thirteen[12], (Rect{587, 455, 179, 119}));
    const auto sixteen = multiPaneRects(7);
    ASSERT_EQ(sixteen.size(), 16u);
    EXPECT_EQ(sixteen[5], (Rect{226, 214, 179, 119}));
    EXPECT_EQ(sixteen[15], (Rect{586, 454, 179, 119}));

    // Every normal pane lies in the video area (the nine-pane screen's last
    // column was drawn one pixel wider) and no two overlap.
    for (int mode = 2; mode <= 7; ++mode) {
        const auto rects = multiPaneRects(mode);
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& a = rects[i];
            EXPECT_GE(a.x, 46);
            EXPECT_GE(a.y, 94);
            EXPECT_LE(a.right(), mode == 4 ? 767 : 766) << mode << " " << i;
            EXPECT_LE(a.bottom(), 574) << mode << " " << i;
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const Rect& b = rects[j];
                // Panes are apart when one lies wholly left, right, above or below the other; a
                // shared edge coordinate counts as apart.
                const bool apart =
                    a.right() <= b.x || b.right() <= a.x || a.bottom() <= b.y || b.bottom() <= a.y;
                EXPECT_TRUE(apart) << "mode " << mode << ": " << i << " and " << j;
            }
        }
    }
}

// On 1280 by 1024 each cell starts at a multiple of 320 and 256 and is one pixel narrower and
// shorter. At 1920 wide the left half is 959 and the right half, from 960, keeps all 960.
TEST(PaneLayout, FullScreenPartitionsFollowTheMonitor) {
    const auto sixteen = multiPaneRects(7, Size{1280, 1024});
    ASSERT_EQ(sixteen.size(), 16u);
    EXPECT_EQ(sixteen[0], (Rect{0, 0, 319, 255}));
    EXPECT_EQ(sixteen[15], (Rect{960, 768, 319, 255}));
    EXPECT_EQ(multiPaneRects(2, Size{1920, 1080}),
              (std::vector<Rect>{
                  {0, 0, 959, 539}, {960, 0, 960, 539}, {0, 540, 959, 540}, {960, 540, 960, 540}}));
    // Quarters of halves, and thirds, by integer division.
    const auto seven = multiPaneRects(3, Size{1366, 768});
    // The lower-right quarter at (683, 384) is split again: 683 / 2 = 341 gives a first cell 340
    // wide and leaves 1366 - 1024 = 342 for the last.
    EXPECT_EQ(seven[3], (Rect{683, 384, 340, 191}));
    EXPECT_EQ(seven[4], (Rect{1024, 384, 342, 191}));
    const auto nine = multiPaneRects(4, Size{1280, 1024});
    EXPECT_EQ(nine[0], (Rect{0, 0, 425, 340}));
    EXPECT_EQ(nine[8], (Rect{852, 682, 426, 341}));
    EXPECT_EQ(multiPaneRects(6, Size{800, 600}).size(), 13u);
    EXPECT_EQ(multiPaneRects(5, Size{800, 600}).size(), 10u);
}

// Mode 1 is the single-pane mode, sized by singlePaneRect instead.
TEST(PaneLayout, OtherModesHaveNoPartition) {
    for (int mode : {-1, 0, 1, 8})
        EXPECT_TRUE(multiPaneRects(mode).empty()) << mode;
}

// Normal rectangles are centred in the 720 by 480 area: 360 by 240 starts at 46 + 180 = 226, 94 +
// 120 = 214. Full screen centres a scaled size: width 640 gives 1024 by 768 at (1600 - 1024) / 2 =
// 288, and 720 fills the monitor.
TEST(PaneLayout, SingleModeByStreamWidth) {
    struct Case {
        PaneKind kind;
        int width;
        Rect normal;
        Rect fullScreen;  // monitor 1600 x 1200, skin 1024 x 768
    };
    const Case cases[] = {
        {PaneKind::Mpeg4, 0, {226, 214, 360, 240}, {416, 344, 768, 512}},
        {PaneKind::Mpeg4, 320, {230, 194, 360, 240}, {416, 312, 768, 576}},
        {PaneKind::Mpeg4, 352, {230, 194, 360, 240}, {416, 312, 768, 576}},
        {PaneKind::Mpeg4, 640, {46, 94, 720, 480}, {288, 216, 1024, 768}},
        {PaneKind::Mpeg4, 160, {326, 262, 160, 120}, {629, 472, 341, 256}},
        {PaneKind::Mpeg4, 176, {318, 262, 180, 120}, {459, 344, 682, 512}},
        {PaneKind::Mpeg4, 720, {46, 94, 720, 480}, {0, 0, 1600, 1200}},
        {PaneKind::Mjpeg, 0, {206, 214, 320, 240}, {459, 344, 682, 512}},
        {PaneKind::Mjpeg, 640, {46, 94, 720, 480}, {288, 216, 1024, 768}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(singlePaneRect({c.kind, c.width}), c.normal) << c.width;
        EXPECT_EQ(singlePaneRect({c.kind, c.width}, Size{1600, 1200}), c.fullScreen) << c.width;
    }
    // 46 + 179 - 32 = 193 and 94 + 119 - 32 = 181: the mark sits inside the bottom-right corner.
    EXPECT_EQ(indicatorRect({46, 94, 179, 119}), (Rect{193, 181, 32, 32}));
}

}  // namespace
}  // namespace vtl::manager
