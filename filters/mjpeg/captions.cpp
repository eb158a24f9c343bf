/*
 * Draws caption text straight into a decoded B,G,R picture, one 8 × 16 glyph per character,
 * clipping to the picture's edges pixel by pixel. drawCaptions picks a layout by resolution code,
 * formats the time, size and frame-rate texts, and draws each enabled caption through
 * drawShadowedText. drawShadowedText draws the black copy first and the coloured text second, so
 * the text lands on top of its shadow.
 */
#include "filters/mjpeg/captions.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <ctime>

#include "filters/mjpeg/camera_wire.h"
#include "filters/mjpeg/caption_glyphs.h"

namespace vtl::mjpeg {
namespace {

// One row per resolution code 0 to 3, each point in the member order of CaptionLayout: location,
// time, camera, size, events, fps.
constexpr CaptionLayout kLayouts[4] = {
    {{2, 0}, {2, 12}, {2, 105}, {87, 105}, {45, 105}, {2, 90}},
    {{6, 2}, {160, 2}, {6, 220}, {245, 220}, {120, 220}, {6, 200}},
    {{6, 2}, {480, 2}, {6, 225}, {540, 225}, {280, 225}, {6, 215}},
    {{6, 2}, {480, 2}, {6, 450}, {540, 450}, {280, 450}, {6, 430}},
};

constexpr Colour kShadow{0, 0, 0};
constexpr int kDioMarkOffset = 40;

}  // namespace

// An out-of-range code, such as -1 or 7, falls back to row 1 rather than reading past the table.
const CaptionLayout& captionLayout(int resolutionCode) {
    return kLayouts[resolutionCode >= 0 && resolutionCode <= 3 ? resolutionCode : 1];
}

void drawText(const PictureRows& picture, int x, int y, std::string_view text, Colour colour) {
    // Only the rows and columns inside the picture, and only the set bits of
    // each glyph row: most of a caption's box stays untouched.
    const int firstRow = std::max(0, -y);
    // With y = -3, rows start at 3; with y at or below the bottom edge, endRow is 0 or less and no
    // row is drawn.
    const int endRow = std::min(kGlyphHeight, picture.height - y);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = kCaptionGlyphs[static_cast<uint8_t>(text[i])];
        const int left = x + static_cast<int>(i) * kGlyphWidth;
        if (left >= picture.width) break;
        // Skipping glyphs at 8 or more pixels left of the picture keeps the shift below at 7 or
        // less.
        if (left <= -kGlyphWidth) continue;
        // Columns of this glyph that fall inside the picture, as a bit mask.
        unsigned inside = 0xFF;
        // With left = -3, the mask 0xFF >> 3 = 0x1F keeps glyph columns 3 to 7, the ones at x 0 to
        // 4.
        if (left < 0) inside &= 0xFFu >> -left;
        // With left = 636 in a 640-wide picture, 0xFF << 4 ANDed with a glyph byte keeps columns 0
        // to 3.
        if (left + kGlyphWidth > picture.width)
            inside &= 0xFFu << (left + kGlyphWidth - picture.width);
        for (int row = firstRow; row < endRow; ++row) {
            unsigned bits = glyph[static_cast<size_t>(row)] & inside;
            if (!bits) continue;
            uint8_t* line = picture.data + static_cast<ptrdiff_t>(y + row) * picture.stride;
            while (bits) {
                // For bits = 0x20, bit_width is 6, so column = 2; clearing 0x80 >> 2 then moves on
                // to the next set bit.
                const int column = 7 - std::bit_width(bits) + 1;  // leftmost set bit
                bits &= ~(0x80u >> column);
                uint8_t* p = line + (left + column) * 3;
                p[0] = colour.blue;
                p[1] = colour.green;
                p[2] = colour.red;
            }
        }
    }
}

void drawShadowedText(const PictureRows& picture, int x, int y, std::string_view text,
                      Colour colour) {
    drawText(picture, x + 1, y + 1, text, kShadow);
    drawText(picture, x, y, text, colour);
}

std::string captionTime(uint32_t seconds) {
    const time_t t = seconds;
    tm utc{};
    // The time is split as UTC, not local time.
    gmtime_r(&t, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string captionSize(int width, int height) {
    // The camera sends 640 × 480 as half pictures; the viewer shows them whole.
    if (width == 640 && height == 240) height = 480;
    return std::to_string(width) + "*" + std::to_string(height);
}

// The size caption gives the picture's own width and height, not the size the layout was chosen
// for.
void drawCaptions(const PictureRows& picture, const CaptionValues& v) {
    const CaptionLayout& at = captionLayout(v.resolutionCode);
    if (v.flags & kCaptionLocation)
        drawShadowedText(picture, at.location.x, at.location.y, v.location, v.colour);
    if (v.flags & kCaptionTime)
        drawShadowedText(picture, at.time.x, at.time.y, captionTime(v.seconds), v.colour);
    if (v.flags & kCaptionCamera)
        drawShadowedText(picture, at.camera.x, at.camera.y, v.camera, v.colour);
    if (v.flags & kCaptionSize)
        drawShadowedText(picture, at.size.x, at.size.y, captionSize(picture.width, picture.height),
                         v.colour);
    // Event marks need both the events flag and channel 1; "(D)" goes 40 pixels right of the "(M)"
    // place, so both can show together.
    if ((v.flags & kCaptionEvents) && v.channel == 1) {
        if (v.events & kEventMotion)
            drawShadowedText(picture, at.events.x, at.events.y, "(M)", kEventCaptionColour);
        if (v.events & kEventInput)
            drawShadowedText(picture, at.events.x + kDioMarkOffset, at.events.y, "(D)",
                             kEventCaptionColour);
    }
    if (v.flags & kCaptionFps)
        drawShadowedText(picture, at.fps.x, at.fps.y, "FPS:" + std::to_string(v.framesPerSecond),
                         v.colour);
}

}  // namespace vtl::mjpeg
