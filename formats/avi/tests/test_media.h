#pragma once
// Real media for the recording tests, made with libavcodec: MPEG-4 (and the
// other stream codecs) from the moving test picture, and IMA / Microsoft
// ADPCM or linear PCM audio blocks from a tone. Plus small helpers to run the
// outside tools (ffprobe, ffmpeg) that check what the writers produced.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/media/video_encoder.h"

namespace vtl::avi::test {

// `count` frames of a `gop`-long group of pictures, in decoding order.
std::vector<media::EncodedFrame> encodeVideo(const char* fourcc, int count, int width = 176,
                                             int height = 144, int gop = 10, int maxBFrames = 0);

// Audio blocks as a streamer sends them: 256-byte ADPCM blocks for "IPCM" and
// "MPCM", 512-byte blocks of 16-bit samples for "NPCM".
std::vector<std::vector<uint8_t>> encodeAudio(const char* tag, int channels, int rateHz,
                                              int blocks);

struct ProcessResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};
ProcessResult run(const std::string& command);
std::string quote(const std::filesystem::path& path);

// The streams as ffprobe sees them, each a map of the entries asked for
// (frames counted by decoding the container's packets).
std::vector<std::map<std::string, std::string>> probeStreams(const std::filesystem::path& file);

// ffmpeg's complaints when decoding the whole file ("" when there are none).
std::string decodeErrors(const std::filesystem::path& file);

// A fresh folder under the test binary's scratch folder.
std::filesystem::path scratchFolder(const std::string& name);

std::vector<uint8_t> readFile(const std::filesystem::path& path);

}  // namespace vtl::avi::test
