/*
 * Decodes a run of 32-byte TrueSpeech blocks with libavcodec, so that tests have an outside
 * reference to compare against. The decoder is set up for mono audio at 8000 Hz with a block align
 * of 32. Each whole block is copied into a fresh packet, and every frame the decoder has ready is
 * drained before the next block goes in. Bytes left over after the last whole block are ignored,
 * and any failure at all gives an empty vector.
 */
#include "filters/audio/truespeech/tests/libav_truespeech.h"

#include <algorithm>

#include "platform/media/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace vtl::truespeech::testing {

std::vector<int16_t> libavDecode(std::span<const uint8_t> blocks) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_TRUESPEECH);
    if (!codec) return {};
    media::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = 8000;
    ctx->block_align = 32;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return {};
    media::FramePtr frame = media::makeFrame();
    media::PacketPtr packet = media::makePacket();
    std::vector<int16_t> out;
    for (size_t at = 0; at + 32 <= blocks.size(); at += 32) {
        if (av_new_packet(packet.get(), 32) < 0) return {};
        std::copy_n(blocks.data() + at, 32, packet->data);
        if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return {};
        av_packet_unref(packet.get());
        // The loop ends when receive stops returning 0, meaning no frame is ready yet; the next
        // send then supplies more input.
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            // The first plane is read as 16-bit samples, and nb_samples of them are appended.
            auto samples = reinterpret_cast<const int16_t*>(frame->data[0]);
            out.insert(out.end(), samples, samples + frame->nb_samples);
            av_frame_unref(frame.get());
        }
    }
    return out;
}

}  // namespace vtl::truespeech::testing
