/*
 * Writes a picture as a packed 24-bit DIB. The picture is wrapped as an AVFrame and converted into
 * unpadded bottom-up RGB24 rows held in a reused buffer. The rows are then copied one by one
 * behind a 40-byte header, each row zero-padded to a multiple of four bytes.
 */
#include "platform/graph/qt/packed_dib.h"

#include <cstdlib>
#include <cstring>

#include "platform/graph/picture_types.h"

namespace vtl::qt::renderers {
namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

size_t dibRowBytes(int width) {
    // Rounds three bytes per pixel up to a multiple of four: width 174 gives 522, padded to 524;
    // width 66 gives 198, padded to 200.
    return (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
}

size_t packedDibBytes(int width, int height) {
    return kDibHeaderBytes + dibRowBytes(width) * static_cast<size_t>(height);
}

bool PackedDibWriter::write(const Picture& picture, uint8_t* out, size_t capacity) {
    const graph::VideoInfo* info = picture.type.video();
    if (!info) return false;
    const int w = info->width, h = std::abs(info->height);
    // The capacity is checked before any conversion, so a short buffer fails with `out` untouched.
    if (capacity < packedDibBytes(w, h)) return false;
    // The bytes are not written through the frame; wrapPicture only wants a
    // mutable pointer for the plane table.
    if (!graph::wrapPicture(picture.type, const_cast<uint8_t*>(picture.data),
                            static_cast<int32_t>(picture.size), frame_.get())) {
        return false;
    }
    const media::PictureLayout layout{media::PixelLayout::RGB24, w, h, true};
    rows_.resize(media::pictureBytes(layout));
    if (!converter_.convert(frame_.get(), layout, rows_.data(), rows_.size())) return false;

    const size_t row = dibRowBytes(w);
    // The header fields not written below, compression among them, stay zero.
    std::memset(out, 0, kDibHeaderBytes);
    put32(out + 0, kDibHeaderBytes);
    put32(out + 4, static_cast<uint32_t>(w));
    put32(out + 8, static_cast<uint32_t>(h));  // positive: bottom-up
    put16(out + 12, 1);                        // planes
    put16(out + 14, 24);                       // bits per pixel; compression 0 = BI_RGB
    put32(out + 20, static_cast<uint32_t>(row * h));
    const size_t packed = static_cast<size_t>(w) * 3;
    uint8_t* pixels = out + kDibHeaderBytes;
    for (int y = 0; y < h; ++y) {
        std::memcpy(pixels + row * y, rows_.data() + packed * y, packed);
        // The pad bytes at each row's end are zeroed, so the output does not depend on what `out`
        // held before.
        std::memset(pixels + row * y + packed, 0, row - packed);
    }
    return true;
}

}  // namespace vtl::qt::renderers
