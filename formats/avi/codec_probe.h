#pragma once
// Recognising the streams of a recording from its frames alone: an
// unfinished recording has no header, so the codec, picture size, frame rate
// and audio format are read back from what its chunks hold.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/avi/stream_description.h"

namespace vtl::avi {

// The FourCC a frame's bitstream shows ("MJPG", "H263", "MPG1", "MPG2",
// "MP4S" or "DX50"), or 0 when this frame alone does not tell (an MPEG-1/2
// picture without its sequence header also looks like MPEG-4).
uint32_t detectVideoCodec(std::span<const uint8_t> frame);

// Whether `frame` (its first bytes are enough) is a key frame of `fourcc`.
bool isKeyFrameData(uint32_t fourcc, std::span<const uint8_t> frame);

struct PictureSize {
    uint16_t width = 0;
    uint16_t height = 0;
};

// Decodes the given frames of `fourcc` with libavcodec until the picture size
// is known.
std::optional<PictureSize> decodePictureSize(uint32_t fourcc,
                                             std::span<const std::vector<uint8_t>> frames);

// Frames per second from the capture times of consecutive frames, rounded
// and kept within 1..255; nullopt when the times do not tell.
std::optional<uint8_t> frameRateFromTimes(std::span<const uint64_t> timesUs);

// What audio a recording holds, from a sample of its blocks, the total
// audio bytes and the seconds they span: the block headers tell the ADPCM
// formats apart from linear PCM, and the byte rate gives the sample rate.
StreamDescription guessAudio(std::span<const std::vector<uint8_t>> blocks, uint64_t totalBytes,
                             std::optional<double> spanSeconds);

}  // namespace vtl::avi
