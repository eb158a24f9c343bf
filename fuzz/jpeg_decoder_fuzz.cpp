// JPEG pictures as cameras send them: the marker check and the decoding
// into a fixed buffer, at the picture's own size and at a size it is not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vtl::media;
    static JpegDecoder decoder;
    const std::span<const uint8_t> jpeg(data, size);
    JpegInfo info;
    if (inspectJpeg(jpeg, &info) != kJpegOk) return 0;
    // Large pictures are accepted by the check; the buffer stays small.
    if (info.width > 1024 || info.height > 1024) return 0;
    std::vector<uint8_t> out(size_t(info.width) * size_t(info.height) * 3);
    decoder.decode(
        jpeg, {out.data(), out.size(), info.width, info.height, info.width * 3, PixelOrder::Bgr});
    decoder.decode(jpeg, {out.data(), out.size(), 160, 120, 160 * 3, PixelOrder::Rgb});
    return 0;
}
