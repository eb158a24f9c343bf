/*
 * Draws a moving test picture into a caller's 4:2:0 planar frame: scrolling colour bars, a
 * bouncing grey box and three text lines (a name, the local wall-clock time with milliseconds, and
 * a frame counter). All filling goes through fillColour, which maps a luma rectangle to its
 * rounded chroma rectangles, and text uses a built-in 5 × 7 bitmap font that drawText enlarges by
 * an integer scale. Bars, box and counter depend on the frame index alone; only the clock line
 * depends on wallMs.
 */
#include "platform/media/test_pattern.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace vtl::media {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

struct Glyph {
    char c;
    uint8_t rows[kGlyphHeight];  // bit 4 is the leftmost column
};

// clang-format off
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
constexpr Glyph kUnknown = {'?', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};

// BT.601 limited-range colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
// clang-format on

const Glyph& glyphFor(char c) {
    // Lower case folds to upper; any character without a glyph draws as kUnknown.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont) {
        if (g.c == c) return g;
    }
    return kUnknown;
}

void fillRect(AVFrame* f, int plane, int x0, int y0, int x1, int y1, uint8_t value) {
    // Chroma planes are half size rounded up, so a 5-pixel-wide frame has 3 chroma columns;
    // clamping to the plane trims rectangles that stick out, negative starts included.
    int w = plane == 0 ? f->width : (f->width + 1) / 2;
    int h = plane == 0 ? f->height : (f->height + 1) / 2;
    x0 = std::clamp(x0, 0, w);
    x1 = std::clamp(x1, 0, w);
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, 0, h);
    if (x1 <= x0) return;
    for (int y = y0; y < y1; ++y) {
        std::memset(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane] + x0, value,
                    static_cast<size_t>(x1 - x0));
    }
}

// Fills a rectangle in all three planes with one colour.
void fillColour(AVFrame* f, int x0, int y0, int x1, int y1, const uint8_t yuv[3]) {
    fillRect(f, 0, x0, y0, x1, y1, yuv[0]);
    // Starts round down and ends round up, so every chroma sample whose 2 × 2 block the rectangle
    // touches is coloured: luma x 3..6 becomes chroma 1..3.
    fillRect(f, 1, x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2, yuv[1]);
    fillRect(f, 2, x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2, yuv[2]);
}

std::string clockText(int64_t wallMs) {
    // localtime_r converts whole seconds; the milliseconds come from the remainder.
    time_t seconds = static_cast<time_t>(wallMs / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(wallMs % 1000));
    return text;
}

}  // namespace

TestPattern::TestPattern(int width, int height, std::string name)
    : width_(width), height_(height), name_(std::move(name)) {}

bool TestPattern::render(AVFrame* picture, int64_t frameIndex, int64_t wallMs) const {
    // Only frames of the pattern's own size in YUV420P or YUVJ420P are drawn into; the same
    // limited-range values are written in either case.
    if (!picture || picture->width != width_ || picture->height != height_) return false;
    if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P)
        return false;

    // Bars scroll sideways, four pixels a frame.
    const int barWidth = std::max(1, width_ / 8);
    // The scroll repeats every eight bars: at width 640 a bar is 80 pixels and the period 640, and
    // frame 10 shifts by 40, so bar 0 covers -40..40 and only 0..40 shows.
    const int shift = static_cast<int>((frameIndex * 4) % (barWidth * 8));
    // Bars continue until one would start at or past the right edge, so the bar cut by the shift
    // on the left is followed by a ninth that fills the gap on the right.
    for (int bar = 0; bar * barWidth - shift < width_; ++bar) {
        int x0 = bar * barWidth - shift;
        int colour = bar % 8;
        fillColour(picture, x0, 0, x0 + barWidth, height_, kBars[colour]);
    }

    // A box bouncing between the edges.
    const int box = std::max(8, height_ / 6);
    const int spanX = std::max(1, width_ - box);
    const int spanY = std::max(1, height_ - box);
    // Triangle wave over 0..span: with span 100, t = 150 gives p = 150 and a position of 50, on
    // the way back.
    auto bounce = [](int64_t t, int span) {
        int64_t p = t % (2 * span);
        return static_cast<int>(p < span ? p : 2 * span - p);
    };
    // The box moves 6 pixels a frame across and 4 down, each folded into the room left beside it.
    const int bx = bounce(frameIndex * 6, spanX);
    const int by = bounce(frameIndex * 4, spanY);
    const uint8_t grey[3] = {180, 128, 128};
    fillColour(picture, bx, by, bx + box, by + box, grey);

    // Text grows one step for each 144 rows; a line takes the glyph height plus 3 rows, times
    // scale, and the three lines sit in the bottom 3 × line rows.
    const int scale = std::max(1, height_ / 144);
    const int line = (kGlyphHeight + 3) * scale;
    char counter[32];
    // The counter is '#' followed by at least six zero-padded digits.
    std::snprintf(counter, sizeof counter, "#%06lld", static_cast<long long>(frameIndex));
    drawText(picture, 2 * scale, height_ - 3 * line, scale, name_);
    drawText(picture, 2 * scale, height_ - 2 * line, scale, clockText(wallMs));
    drawText(picture, 2 * scale, height_ - line, scale, counter);
    return true;
}

void TestPattern::drawText(AVFrame* picture, int x, int y, int scale, const std::string& text) {
    const int advance = (kGlyphWidth + 1) * scale;
    const uint8_t black[3] = {16, 128, 128};
    // A black backing box, one scale unit wider than the text on each side, is drawn first;
    // fillColour clips it to the frame.
    fillColour(picture, x - scale, y - scale, x + advance * static_cast<int>(text.size()) + scale,
               y + (kGlyphHeight + 1) * scale, black);
    const int width = picture->width;
    const int height = picture->height;
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = glyphFor(text[i]);
        const int gx = x + static_cast<int>(i) * advance;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                // Lit pixels only set luma to 235; chroma stays at the backing box's neutral 128,
                // so glyphs come out white. Each lit font bit becomes a scale × scale square,
                // clipped pixel by pixel.
                if (!(g.rows[row] & (0x10 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    int py = y + row * scale + dy;
                    if (py < 0 || py >= height) continue;
                    uint8_t* out =
                        picture->data[0] + static_cast<ptrdiff_t>(py) * picture->linesize[0];
                    for (int dx = 0; dx < scale; ++dx) {
                        int px = gx + col * scale + dx;
                        if (px >= 0 && px < width) out[px] = 235;
                    }
                }
            }
        }
    }
}

}  // namespace vtl::media
