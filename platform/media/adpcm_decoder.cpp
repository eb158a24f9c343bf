/*
 * Wraps one libavcodec decoder for fixed-size audio blocks. openCodec builds a context from
 * channels, rate, block size and bits and keeps it only when the codec opens; open and
 * openTrueSpeech choose the codec and block size. decode sends each whole block as one packet and
 * writes every frame it yields into the caller's buffer as interleaved 16-bit samples.
 */
#include "platform/media/adpcm_decoder.h"

#include <cstring>

namespace vtl::media {

int AdpcmDecoder::samplesPerBlock(AdpcmKind kind, int channels) {
    if (channels < 1 || channels > 2) return 0;
    // IMA: 4 header bytes per channel, the rest 4-bit codes. Mono: (256-4)*8/4+1 = 505; stereo:
    // (256-8)*8/8+1 = 249.
    if (kind == AdpcmKind::Ima) return (kBlockBytes - 4 * channels) * 8 / (4 * channels) + 1;
    // Microsoft: 7 header bytes per channel, two bytes per sample frame. Mono: (256-7)*2+2 = 500;
    // stereo: (256-14)*2/2+2 = 244.
    return (kBlockBytes - 7 * channels) * 2 / channels + 2;
}

bool AdpcmDecoder::openCodec(int codecId, int channels, int sampleRate, int blockBytes, int bits) {
    // The old context goes first, so any failure below leaves the decoder closed.
    context_.reset();
    if (channels < 1 || channels > 2 || sampleRate <= 0) return false;
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(codecId));
    if (!codec) return false;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return false;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_rate = sampleRate;
    context->block_align = blockBytes;
    context->bits_per_coded_sample = bits;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    // Packet and frame are allocated once and reused across later opens.
    if (!packet_) packet_ = makePacket();
    if (!frame_) frame_ = makeFrame();
    context_ = std::move(context);
    channels_ = channels;
    blockBytes_ = blockBytes;
    return true;
}

bool AdpcmDecoder::open(AdpcmKind kind, int channels, int sampleRate) {
    if (!openCodec(kind == AdpcmKind::Ima ? AV_CODEC_ID_ADPCM_IMA_WAV : AV_CODEC_ID_ADPCM_MS,
                   channels, sampleRate, kBlockBytes, 4))
        return false;
    kind_ = kind;
    return true;
}

bool AdpcmDecoder::openTrueSpeech() {
    // TrueSpeech: mono at 8000 Hz in 32-byte blocks.
    return openCodec(AV_CODEC_ID_TRUESPEECH, 1, 8000, 32, 1);
}

int AdpcmDecoder::sampleRate() const {
    return context_ ? context_->sample_rate : 0;
}

long AdpcmDecoder::decode(const uint8_t* data, size_t length, uint8_t* out, size_t capacity) {
    if (!context_) return -1;
    size_t written = 0;
    const auto block = static_cast<size_t>(blockBytes_);
    // Only whole blocks are sent: with length 600 and 256-byte blocks, blocks at 0 and 256 are
    // decoded and the last 88 bytes are ignored.
    for (size_t at = 0; at + block <= length; at += block) {
        // The packet points at the caller's bytes without copying them.
        packet_->data = const_cast<uint8_t*>(data + at);
        packet_->size = blockBytes_;
        if (avcodec_send_packet(context_.get(), packet_.get()) < 0) return -1;
        while (avcodec_receive_frame(context_.get(), frame_.get()) >= 0) {
            const size_t samples = static_cast<size_t>(frame_->nb_samples);
            // Two bytes per sample per channel: 505 mono samples take 1010 bytes.
            const size_t bytes = samples * static_cast<size_t>(channels_) * 2;
            // On overflow -1 is returned, but bytes from earlier frames are already in `out`.
            if (written + bytes > capacity) {
                av_frame_unref(frame_.get());
                return -1;
            }
            auto* target = reinterpret_cast<int16_t*>(out + written);
            // Planar stereo is interleaved here; any other format is copied as it is from the
            // first plane.
            if (frame_->format == AV_SAMPLE_FMT_S16P && channels_ == 2) {
                const auto* left = reinterpret_cast<const int16_t*>(frame_->extended_data[0]);
                const auto* right = reinterpret_cast<const int16_t*>(frame_->extended_data[1]);
                for (size_t i = 0; i < samples; ++i) {
                    target[2 * i] = left[i];
                    target[2 * i + 1] = right[i];
                }
            } else {
                std::memcpy(target, frame_->extended_data[0], bytes);
            }
            written += bytes;
            av_frame_unref(frame_.get());
        }
    }
    return static_cast<long>(written);
}

}  // namespace vtl::media
