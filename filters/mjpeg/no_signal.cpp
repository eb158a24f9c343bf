/*
 * Draws NO SIGNAL in light grey on a black RGB picture for each of resolution codes 0 to 2, with
 * glyph pixels enlarged 1, 2 and 3 times, and encodes each at quality 85. The three JPEGs are made
 * once per process on the first request, and noSignalPicture hands out the stored bytes by code.
 */
#include "filters/mjpeg/no_signal.h"

#include <array>
#include <string_view>
#include <vector>

#include "filters/mjpeg/camera_wire.h"
#include "filters/mjpeg/caption_glyphs.h"
#include "platform/media/jpeg_decoder.h"

namespace vtl::mjpeg {
namespace {

constexpr std::string_view kText = "NO SIGNAL";
constexpr uint8_t kGrey = 200;
constexpr int kQuality = 85;

// The caption glyphs, each pixel a `scale` × `scale` block, centred.
std::vector<uint8_t> makePicture(int width, int height, int scale) {
    // Three bytes per pixel, all starting at zero, which is black.
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, 0);
    const int textWidth = static_cast<int>(kText.size()) * kGlyphWidth * scale;
    const int left = (width - textWidth) / 2;
    const int top = (height - kGlyphHeight * scale) / 2;
    for (size_t i = 0; i < kText.size(); ++i) {
        const auto& glyph = kCaptionGlyphs[static_cast<uint8_t>(kText[i])];
        for (int row = 0; row < kGlyphHeight * scale; ++row) {
            for (int column = 0; column < kGlyphWidth * scale; ++column) {
                // Each glyph row is one byte read from its high bit leftwards: with scale 2,
                // picture row 5 reads glyph row 2, and column 5 tests bit 0x80 >> 2 = 0x20.
                if (!(glyph[size_t(row / scale)] & (0x80 >> (column / scale)))) continue;
                const int x = left + static_cast<int>(i) * kGlyphWidth * scale + column;
                const size_t at = (size_t(top + row) * size_t(width) + size_t(x)) * 3;
                rgb[at] = rgb[at + 1] = rgb[at + 2] = kGrey;
            }
        }
    }
    return rgb;
}

struct Pictures {
    std::array<std::vector<uint8_t>, 3> jpeg;
};

const Pictures& pictures() {
    // A function-local static, so the language makes its initialisation run once even if several
    // threads ask at the same time.
    static const Pictures made = [] {
        Pictures p;
        constexpr int kScale[3] = {1, 2, 3};
        for (int code = 0; code < 3; ++code) {
            const auto size = pictureSizeOf(code);
            auto encoded = media::encodeJpeg(makePicture(size->width, size->height, kScale[code]),
                                             size->width, size->height, kQuality);
            // If encoding fails, that code's slot stays empty and noSignalPicture returns an empty
            // span for it.
            if (encoded) p.jpeg[size_t(code)] = std::move(*encoded);
        }
        return p;
    }();
    return made;
}

}  // namespace

std::span<const uint8_t> noSignalPicture(int resolutionCode) {
    // Codes outside 0 to 2 give an empty span.
    if (resolutionCode < 0 || resolutionCode > 2) return {};
    return pictures().jpeg[size_t(resolutionCode)];
}

}  // namespace vtl::mjpeg
