#pragma once
// JPEG pictures through libjpeg-turbo: a decoder that takes only the kinds of
// picture cameras send (Huffman-coded baseline, extended sequential or
// progressive, 8-bit, grey or YCbCr with the common subsamplings), and a
// baseline encoder for pictures the suite makes itself.
//
// A decoder keeps its library handle between pictures; one thread at a time
// uses it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vtl::media {

enum class PixelOrder { Bgr, Rgb };

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;       // 1 (grey) or 3 (YCbCr)
    uint8_t frameMarker = 0;  // 0xC0, 0xC1 or 0xC2
};

// Failures; every one is negative, and callers only tell success from failure.
enum JpegError : int {
    kJpegOk = 0,
    kJpegTruncated = -1,      // the markers run past the end, or no frame header
    kJpegUnsupported = -2,    // arithmetic coding, lossless, hierarchical, 12-bit, ...
    kJpegBadLayout = -3,      // component count or sampling we do not take
    kJpegWrongSize = -4,      // the picture is not the size the caller wants
    kJpegSmallBuffer = -5,    // the caller's rows do not fit its buffer
    kJpegLibraryFailed = -6,  // the library reported an error or a warning
};

// Reads the markers up to the first scan and checks the frame header.
// kJpegOk with `info` filled, or a failure.
int inspectJpeg(std::span<const uint8_t> jpeg, JpegInfo* info);

class JpegDecoder {
  public:
    struct Target {
        uint8_t* data = nullptr;
        size_t size = 0;
        int width = 0;  // the picture must be exactly this size
        int height = 0;
        int stride = 0;  // bytes from one row to the next, at least width × 3
        PixelOrder order = PixelOrder::Bgr;
    };

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Decodes into the target's rows, top row first, three bytes a pixel (a
    // grey picture gives three equal bytes). On failure the target may hold
    // part of a picture.
    int decode(std::span<const uint8_t> jpeg, const Target& target);

  private:
    void* handle_ = nullptr;
};

// A baseline JPEG (4:2:0) of a picture held as rows of width × 3 bytes in
// R,G,B order; nothing when the library fails.
std::optional<std::vector<uint8_t>> encodeJpeg(std::span<const uint8_t> rgb, int width, int height,
                                               int quality);

}  // namespace vtl::media
