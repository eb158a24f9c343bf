/*
 * Computes where panes go. The normal window uses fixed tables inside the video area. Full screen
 * derives a grid from the monitor size, with each multi mode's cells given in quarter units
 * (thirds for mode 4) and converted to pixels. Single mode picks a rectangle by stream width and,
 * in full screen, scales it from the skin size and centres it on the monitor. Every table lists
 * rectangles in screen-position order, so entry p belongs to position p.
 */
#include "manager/core/pane_layout.h"

#include <array>

namespace vtl::manager {
namespace {

using Table = std::vector<Rect>;

// The normal window's partitions, exactly as the screens were drawn: modes
// 4, 5 and 6 are not regular grids.
Table normalTable(int mode) {
    // Neighbouring cells sit one pixel apart: {46,94,359,239} ends at x 405 and the next cell
    // starts at 406.
    switch (mode) {
        case 2:
            return {
                {46, 94, 359, 239}, {406, 94, 360, 239}, {46, 334, 359, 240}, {406, 334, 360, 240}};
        case 3:
            return {{46, 94, 359, 239},   {406, 94, 360, 239},  {46, 334, 359, 240},
                    {406, 334, 179, 119}, {586, 334, 180, 119}, {406, 454, 179, 120},
                    {586, 454, 180, 120}};
        case 4: {
            Table t;
            // Each pair is {start, length}; cells are pushed row by row, so position 3 is the
            // first cell of the second row.
            const std::array<std::array<int, 2>, 3> rows{{{94, 159}, {254, 160}, {415, 159}}};
            const std::array<std::array<int, 2>, 3> cols{{{46, 239}, {286, 240}, {527, 240}}};
            for (const auto& r : rows)
                for (const auto& c : cols)
                    t.push_back({c[0], r[0], c[1], r[1]});
            return t;
        }
        case 5:
            return {{46, 94, 360, 239},   {407, 94, 359, 239},  {46, 334, 179, 119},
                    {226, 334, 180, 119}, {46, 454, 179, 120},  {226, 454, 180, 120},
                    {407, 334, 179, 119}, {587, 334, 179, 119}, {407, 454, 179, 120},
                    {587, 454, 179, 120}};
        case 6:
            return {{46, 94, 359, 239},   {406, 94, 180, 119},  {587, 94, 179, 119},
                    {406, 214, 180, 119}, {587, 214, 179, 119}, {46, 334, 179, 120},
                    {226, 334, 179, 120}, {46, 455, 179, 119},  {226, 455, 179, 119},
                    {406, 334, 180, 120}, {587, 334, 179, 120}, {406, 455, 180, 119},
                    {587, 455, 179, 119}};
        case 7: {
            Table t;
            // A 4×4 grid at a 180×120 pitch, each cell one pixel smaller than the pitch in both
            // directions.
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    t.push_back({46 + 180 * col, 94 + 120 * row, 179, 119});
            return t;
        }
        default:
            return {};
    }
}

// A cell of a partition in grid units: column, row, spans.
struct Cell {
    int col, row, cols, rows;
};

// Grid units of an axis of `length`: halves and quarters of those (four
// units), or thirds (three units), by integer division.
int unitStart(int unit, int units, int length) {
    // Example, length 1024 in quarters: half is 512, unit 1 → 256, unit 3 → 512 + 256 = 768, unit
    // 4 → 1024. Thirds of 1024 are 341 each, so unit 3 ends at 1023. An odd length such as 1023
    // gives half 511 and unit 4 at 1022.
    if (units == 3) return unit * (length / 3);
    const int half = length / 2;
    return (unit / 2) * half + (unit % 2) * (half / 2);
}

// Cells in position order. All modes but 4 use quarters, which uses thirds; mode 7 has no entry
// because fullScreenTable builds it directly.
std::vector<Cell> cellsOf(int mode) {
    switch (mode) {
        case 2:
            return {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}};
        case 3:
            return {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 1, 1},
                    {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
        case 4: {
            std::vector<Cell> c;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    c.push_back({col, row, 1, 1});
            return c;
        }
        case 5:
            return {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {0, 3, 1, 1},
                    {1, 3, 1, 1}, {2, 2, 1, 1}, {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
        case 6:
            return {{0, 0, 2, 2}, {2, 0, 1, 1}, {3, 0, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1},
                    {0, 2, 1, 1}, {1, 2, 1, 1}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 2, 1, 1},
                    {3, 2, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};
        default:
            return {};
    }
}

Table fullScreenTable(int mode, Size monitor) {
    Table t;
    if (mode == 7) {
        // Mode 7 divides the monitor into quarters directly, and every cell gives up one pixel
        // right and below, the last column and row included.
        const int w = monitor.width / 4, h = monitor.height / 4;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                t.push_back({col * w, row * h, w - 1, h - 1});
        return t;
    }
    const int units = mode == 4 ? 3 : 4;
    for (const Cell& c : cellsOf(mode)) {
        // Worked example, mode 2 on 1024×768, position 1 = {2,0,2,2}: x is 512 and the width is
        // 1024 − 512 = 512 because the cell touches the right edge; y is 0 and the height is 384 −
        // 0 − 1 = 383.
        const int x = unitStart(c.col, units, monitor.width);
        const int y = unitStart(c.row, units, monitor.height);
        const int endCol = c.col + c.cols, endRow = c.row + c.rows;
        // A pane with a neighbour to its right or below gives up one pixel there.
        const int w = unitStart(endCol, units, monitor.width) - x - (endCol < units ? 1 : 0);
        const int h = unitStart(endRow, units, monitor.height) - y - (endRow < units ? 1 : 0);
        t.push_back({x, y, w, h});
    }
    return t;
}

}  // namespace

std::vector<Rect> multiPaneRects(int mode, std::optional<Size> monitor) {
    // Mode 1 is the single pane, handled by singlePaneRect, so only modes 2…7 yield rectangles
    // here.
    if (mode < 2 || mode > 7) return {};
    return monitor ? fullScreenTable(mode, *monitor) : normalTable(mode);
}

Rect singlePaneRect(SinglePane pane, std::optional<Size> monitor, Size skin) {
    // Normal-window rectangle and full-screen fractions of the skin size
    // (numerator and denominator for width, then height).
    struct Entry {
        Rect normal;
        int wn, wd, hn, hd;
        bool wholeMonitor;
    };
    Entry e{};
    // An idle pane's size depends only on the kind of control it holds.
    if (pane.streamWidth == 0) {
        e = pane.kind == PaneKind::Mpeg4 ? Entry{{226, 214, 360, 240}, 3, 4, 2, 3, false}
                                         : Entry{{206, 214, 320, 240}, 2, 3, 2, 3, false};
    } else {
        // Widths 320 and 352 share a rectangle; any unlisted width uses the whole video area and,
        // in full screen, the whole monitor.
        switch (pane.streamWidth) {
            case 320:
            case 352:
                e = {{230, 194, 360, 240}, 3, 4, 3, 4, false};
                break;
            case 640:
                e = {{46, 94, 720, 480}, 1, 1, 1, 1, false};
                break;
            case 160:
                e = {{326, 262, 160, 120}, 1, 3, 1, 3, false};
                break;
            case 176:
                e = {{318, 262, 180, 120}, 2, 3, 2, 3, false};
                break;
            default:
                e = {{46, 94, 720, 480}, 1, 1, 1, 1, true};
                break;
        }
    }
    if (!monitor) return e.normal;
    if (e.wholeMonitor) return {0, 0, monitor->width, monitor->height};
    // Example: width 320, skin 1024×768 and monitor 1280×1024 give w = 1024·3/4 = 768 and h =
    // 768·3/4 = 576, placed at ((1280−768)/2, (1024−576)/2) = (256, 224).
    const int w = skin.width * e.wn / e.wd, h = skin.height * e.hn / e.hd;
    return {(monitor->width - w) / 2, (monitor->height - h) / 2, w, h};
}

Rect indicatorRect(const Rect& pane) {
    // Flush with the pane's bottom-right corner: the video area {46,94,720,480} gives
    // {734,542,32,32}.
    return {pane.right() - kIndicatorSize, pane.bottom() - kIndicatorSize, kIndicatorSize,
            kIndicatorSize};
}

}  // namespace vtl::manager
