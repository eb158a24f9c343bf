#pragma once
// Still pictures as packed device-independent bitmaps: a 40-byte information
// header (24 bits per pixel, uncompressed, positive height) followed by the
// rows bottom-up, each padded to a multiple of 4 bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graph/qt/latest_frame.h"
#include "platform/media/av_ptr.h"
#include "platform/media/picture_converter.h"

namespace vtl::qt::renderers {

constexpr size_t kDibHeaderBytes = 40;

size_t dibRowBytes(int width);
size_t packedDibBytes(int width, int height);

// Not thread-safe: one writer per caller, or a lock around it.
class PackedDibWriter {
  public:
    // The DIB of `picture` into `out` (at least packedDibBytes); false when
    // the picture cannot be converted.
    bool write(const Picture& picture, uint8_t* out, size_t capacity);

  private:
    media::PictureConverter converter_;
    media::FramePtr frame_ = media::makeFrame();
    std::vector<uint8_t> rows_;  // the converter's unpadded rows, reused
};

}  // namespace vtl::qt::renderers
