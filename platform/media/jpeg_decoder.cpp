/*
 * Checks a JPEG's markers and frame header before libjpeg-turbo sees it, decodes accepted pictures
 * into a caller's packed 24-bit rows, and encodes RGB rows as 4:2:0 JPEG. inspectJpeg walks the
 * segments up to the first scan, with checkFrame vetting the single frame header it meets.
 * JpegDecoder::decode runs that check, then the size and buffer checks, and only then calls the
 * library with its reused handle.
 */
#include "platform/media/jpeg_decoder.h"

#include <turbojpeg.h>

#include <cstring>

namespace vtl::media {
namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kEoi = 0xD9;

bool standalone(uint8_t marker) {
    // TEM and the restart markers carry no length.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool isFrameMarker(uint8_t marker) {
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segment bytes after the length: precision, height and width (big-endian), component count, then
// three bytes a component whose middle byte packs horizontal and vertical sampling. Luma may
// sample 1 or 2 each way (4:4:4, 4:2:2, 4:4:0, 4:2:0) while both chroma components must be 0x11; a
// grey picture's sampling is not checked.
int checkFrame(std::span<const uint8_t> segment, uint8_t marker, JpegInfo* info) {
    if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2) return kJpegUnsupported;
    if (segment.size() < 6) return kJpegTruncated;
    if (segment[0] != 8) return kJpegUnsupported;
    const int height = segment[1] << 8 | segment[2];
    const int width = segment[3] << 8 | segment[4];
    const int components = segment[5];
    if (width == 0 || height == 0) return kJpegUnsupported;
    if (components != 1 && components != 3) return kJpegBadLayout;
    if (segment.size() < 6 + size_t(components) * 3) return kJpegTruncated;
    if (components == 3) {
        const uint8_t luma = segment[7];
        const int h = luma >> 4, v = luma & 15;
        if (h < 1 || h > 2 || v < 1 || v > 2) return kJpegBadLayout;
        for (int c = 1; c < 3; ++c)
            if (segment[7 + 3 * c] != 0x11) return kJpegBadLayout;
    }
    info->width = width;
    info->height = height;
    info->components = components;
    info->frameMarker = marker;
    return kJpegOk;
}

}  // namespace

int inspectJpeg(std::span<const uint8_t> jpeg, JpegInfo* info) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != kSoi) return kJpegTruncated;
    bool haveFrame = false;
    size_t at = 2;
    for (;;) {
        // Any number of fill bytes may come before a marker.
        if (at >= jpeg.size() || jpeg[at] != 0xFF) return kJpegTruncated;
        while (at < jpeg.size() && jpeg[at] == 0xFF)
            ++at;
        if (at >= jpeg.size()) return kJpegTruncated;
        const uint8_t marker = jpeg[at++];
        if (standalone(marker)) continue;
        // EOI, a second SOI or an escaped 0x00 before any scan means the data ends or is damaged.
        if (marker == kEoi || marker == kSoi || marker == 0x00) return kJpegTruncated;
        if (at + 2 > jpeg.size()) return kJpegTruncated;
        // The length counts its own two bytes, so 2 is an empty segment and at + length lands on
        // the next marker; a length running past the buffer fails instead of being read.
        const size_t length = size_t{jpeg[at]} << 8 | jpeg[at + 1];
        if (length < 2 || at + length > jpeg.size()) return kJpegTruncated;
        const auto segment = jpeg.subspan(at + 2, length - 2);
        // Reading stops at the first scan, whose segment must also fit; success needs a frame
        // header seen before it.
        if (marker == kSos) return haveFrame ? kJpegOk : kJpegTruncated;
        if (isFrameMarker(marker)) {
            // A second frame header means a hierarchical picture.
            if (haveFrame) return kJpegUnsupported;
            if (int r = checkFrame(segment, marker, info); r != kJpegOk) return r;
            haveFrame = true;
        }
        at += length;
    }
}

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(handle_);
}

int JpegDecoder::decode(std::span<const uint8_t> jpeg, const Target& target) {
    JpegInfo info;
    if (int r = inspectJpeg(jpeg, &info); r != kJpegOk) return r;
    if (info.width != target.width || info.height != target.height) return kJpegWrongSize;
    // The last row needs only width × 3 bytes, not a whole stride: 640 × 480 with stride 1920
    // needs 1920 × 479 + 1920 = 921600 bytes. height - 1 cannot go negative because a zero height
    // was already rejected and the sizes matched.
    if (!target.data || target.stride < target.width * 3 ||
        size_t(target.stride) * size_t(target.height - 1) + size_t(target.width) * 3 > target.size)
        return kJpegSmallBuffer;
    // A failed tjInitDecompress leaves the handle null, so every decode fails here, after the
    // cheaper checks.
    if (!handle_) return kJpegLibraryFailed;
    // The library's older entry point also takes SOF1 pictures; with
    // STOPONWARNING a damaged or cut-off picture fails instead of being
    // padded with grey.
    const int format = target.order == PixelOrder::Bgr ? TJPF_BGR : TJPF_RGB;
    if (tjDecompress2(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), target.data,
                      target.width, target.stride, target.height, format,
                      TJFLAG_STOPONWARNING | TJFLAG_NOREALLOC) != 0)
        return kJpegLibraryFailed;
    return kJpegOk;
}

std::optional<std::vector<uint8_t>> encodeJpeg(std::span<const uint8_t> rgb, int width, int height,
                                               int quality) {
    if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3)
        return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (!handle) return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size,
                              TJSAMP_420, quality, 0);
    std::optional<std::vector<uint8_t>> result;
    // The library allocates out; its bytes are copied into the result before tjFree releases it,
    // on success and on failure alike.
    if (r == 0) result.emplace(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return result;
}

}  // namespace vtl::media
