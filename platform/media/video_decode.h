#pragma once
// One libavcodec video decoder opened by FourCC: compressed frames in,
// pictures out. Single-threaded (the suite runs many decoders side by side)
// and used by one thread at a time.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/media/av_ptr.h"

namespace vtl::media {

class VideoDecodeContext {
  public:
    // Opens the decoder for `fourcc` (see videoCodecForFourcc) at a size the
    // headers may still correct; 0 × 0 when unknown. `codecTag` is what the
    // decoder is told the stream is tagged with (0: nothing). Returns 0, or
    // the libavcodec error (AVERROR_DECODER_NOT_FOUND for an unknown FourCC).
    int open(uint32_t fourcc, int width, int height, uint32_t codecTag = 0);
    void close() { context_.reset(); }
    bool isOpen() const { return context_ != nullptr; }

    // Sends one compressed frame (copied, with the padding libavcodec reads
    // past its end). `pts` comes back on the pictures it decodes to.
    // Returns 0 or the libavcodec error.
    int send(std::span<const uint8_t> frame, int64_t pts = AV_NOPTS_VALUE, bool key = false);
    // Asks for the pictures held back for reordering; receive() then drains them.
    int drain();
    // The next decoded picture into `picture`; false when there is none yet.
    bool receive(AVFrame* picture);
    // Forgets the frames inside the decoder (after a seek or a flush).
    void flush();

    // The picture size the decoder knows so far.
    int width() const { return context_ ? context_->width : 0; }
    int height() const { return context_ ? context_->height : 0; }

  private:
    CodecContextPtr context_;
    PacketPtr packet_;
    std::vector<uint8_t> input_;  // the frame plus the padding, reused
};

}  // namespace vtl::media
