#pragma once
// The caption bar's contents: its text from the caption bits, its height
// rule, and the colours of its status cells. Pure functions, so the headless
// controller and the Qt bar agree and tests need no window.

#include <array>
#include <cstdint>
#include <string>

namespace vtl::control {

namespace caption {
constexpr uint8_t kCameraName = 0x01;
constexpr uint8_t kPictureSize = 0x08;
constexpr uint8_t kStatusCells = 0x10;
constexpr uint8_t kFrameRate = 0x20;
constexpr uint8_t kViewNumber = 0x40;
}  // namespace caption

struct CaptionInputs {
    uint8_t bits = 0;
    int16_t viewNum = 0;
    int32_t fps = 0;
    std::string cameraName;
    int16_t width = 0;
    int16_t height = 0;
};

// The bar's text; at most kMaxCaptionText characters.
constexpr size_t kMaxCaptionText = 256;
std::string captionText(const CaptionInputs& in);

// Height of the bar for a control `clientWidth` pixels wide.
int captionBarHeight(int clientWidth);

// What the bar shows; the controller keeps it, the widget draws it.
struct CaptionState {
    bool shown = false;
    std::string text;
    bool cellsShown = false;
    // The bar's own model decides the column layout ("R24C": four columns).
    std::string model = "R22C";
    std::array<uint16_t, 4> motion{};
    std::array<bool, 4> noSignal{};
    bool digitalInput = false;

    friend bool operator==(const CaptionState&, const CaptionState&) = default;
};

bool hasFourChannels(const std::string& model);

// Cell colours as 0x00RRGGBB.
constexpr uint32_t kMotionColour = 0xFF0000;
constexpr uint32_t kNoSignalColour = 0xA5F078;
constexpr uint32_t kDigitalInputColour = 0x0000FF;
constexpr uint32_t kIdleColour = 0x808080;
uint32_t motionCellColour(uint16_t motion);
uint32_t noSignalCellColour(bool noSignal);
uint32_t digitalInputCellColour(bool on);

}  // namespace vtl::control
