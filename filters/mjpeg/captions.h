#pragma once
// Captions drawn straight into a decoded picture (rows of B,G,R bytes): the
// location and camera names, the frame's time, the picture size, the event
// marks and the delivered frame rate, each at its place for the picture size,
// each with a black shadow one pixel right and down. Pixels that would fall
// outside the picture are left out.

#include <cstdint>
#include <string>
#include <string_view>

namespace vtl::mjpeg {

struct Colour {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kDefaultCaptionColour{230, 230, 230};
inline constexpr Colour kEventCaptionColour{255, 0, 0};

// Caption flag bits.
inline constexpr uint8_t kCaptionLocation = 0x01;
inline constexpr uint8_t kCaptionTime = 0x02;
inline constexpr uint8_t kCaptionCamera = 0x04;
inline constexpr uint8_t kCaptionSize = 0x08;
inline constexpr uint8_t kCaptionEvents = 0x10;
inline constexpr uint8_t kCaptionFps = 0x20;
inline constexpr uint8_t kCaptionAll = 0x3F;

struct Point {
    int x = 0, y = 0;
};

// Where each caption goes, by resolution code.
struct CaptionLayout {
    Point location, time, camera, size, events, fps;
};
// Codes 0 to 3; any other code gets the layout of code 1.
const CaptionLayout& captionLayout(int resolutionCode);

struct PictureRows {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Draws `text` with its top-left corner at (x, y) in `colour`.
void drawText(const PictureRows& picture, int x, int y, std::string_view text, Colour colour);
// The black shadow, then the text.
void drawShadowedText(const PictureRows& picture, int x, int y, std::string_view text,
                      Colour colour);

struct CaptionValues {
    uint8_t flags = 0;
    Colour colour = kDefaultCaptionColour;
    std::string location;
    std::string camera;
    uint32_t seconds = 0;  // the frame header's time, seconds since 1970 (UTC)
    uint8_t events = 0;    // the frame header's events byte
    int channel = 1;       // the configured channel: event marks only on 1
    int framesPerSecond = 0;
    int resolutionCode = 1;
};

// "YYYY/MM/DD hh:mm:ss" in UTC.
std::string captionTime(uint32_t seconds);
// "W*H", a 640 × 240 picture showing as 640*480.
std::string captionSize(int width, int height);

void drawCaptions(const PictureRows& picture, const CaptionValues& values);

}  // namespace vtl::mjpeg
