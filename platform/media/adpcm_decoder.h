#pragma once
// Decodes fixed-size audio blocks to interleaved 16-bit PCM with libavcodec:
// the streamers' 256-byte ADPCM blocks (IMA and Microsoft, as the WAVE
// formats define them) and the cameras' 32-byte TrueSpeech blocks.

#include <cstddef>
#include <cstdint>

#include "platform/media/av_ptr.h"

namespace vtl::media {

enum class AdpcmKind { Ima, Microsoft };

class AdpcmDecoder {
  public:
    static constexpr int kBlockBytes = 256;

    static int samplesPerBlock(AdpcmKind kind, int channels);

    // False when the codec cannot be opened for these settings.
    bool open(AdpcmKind kind, int channels, int sampleRate);
    // TrueSpeech: 32-byte blocks of 240 samples, 8000 Hz mono.
    bool openTrueSpeech();
    // What the opened decoder puts out.
    int sampleRate() const;
    bool isOpen() const { return context_ != nullptr; }
    AdpcmKind kind() const { return kind_; }
    int channels() const { return channels_; }

    // Decodes the whole blocks of `data` (a trailing partial block is
    // ignored) into `out`. Returns the bytes written, or -1 when the output
    // does not fit or a block is corrupt.
    long decode(const uint8_t* data, size_t length, uint8_t* out, size_t capacity);

  private:
    bool openCodec(int codecId, int channels, int sampleRate, int blockBytes, int bits);

    CodecContextPtr context_;
    PacketPtr packet_;
    FramePtr frame_;
    AdpcmKind kind_ = AdpcmKind::Ima;
    int channels_ = 0;
    int blockBytes_ = kBlockBytes;
};

}  // namespace vtl::media
