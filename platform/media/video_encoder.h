#pragma once
// Video encoding with libavcodec from a stream FourCC. Used by the camera
// simulator and by test sources to produce the compressed frames real
// cameras send: every key frame carries its own sequence headers, so any
// frame stream can be joined at a key frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/av_ptr.h"

namespace vtl::media {

struct VideoEncoderConfig {
    uint32_t fourcc = 0;  // makeFourcc("MP4S"), "DX50", "H263", "MJPG", "MPG1", "MPG2", ...
    int width = 352;
    int height = 288;
    int fps = 25;
    int64_t bitrate = 1'000'000;  // bits per second
    int gopSize = 25;             // frames from one key frame to the next
    int maxBFrames = 0;           // ignored by codecs without B frames (H.263, MJPEG)
};

struct EncodedFrame {
    std::vector<uint8_t> data;
    char frameType = 'P';  // 'I', 'P' or 'B'
    int64_t index = 0;     // the source frame number it encodes (display order)
};

class VideoEncoder {
  public:
    // Null with `error` set when the codec is unknown or refuses the settings.
    static std::unique_ptr<VideoEncoder> create(const VideoEncoderConfig& config,
                                                std::string* error);

    const VideoEncoderConfig& config() const { return config_; }
    AVCodecID codecId() const { return context_->codec_id; }
    // The format encode() expects (yuv420p, or yuvj420p for MJPEG).
    AVPixelFormat pixelFormat() const { return context_->pix_fmt; }

    // Encodes picture number `index` (yuv420p or yuvj420p of the configured
    // size) and appends the frames that came out, in decoding order.
    bool encode(const AVFrame* picture, int64_t index, std::vector<EncodedFrame>& out);
    // Drains the frames the encoder still holds (B-frame reordering).
    bool flush(std::vector<EncodedFrame>& out);

  private:
    VideoEncoder(VideoEncoderConfig config, CodecContextPtr context);
    bool drain(std::vector<EncodedFrame>& out);

    VideoEncoderConfig config_;
    CodecContextPtr context_;
    PacketPtr packet_;
    FramePtr input_;
};

}  // namespace vtl::media
