#include "filters/audio/truespeech/tests/libav_truespeech.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <memory>

namespace vtl::truespeech::testing {
namespace {

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

std::vector<int16_t> libavDecode(std::span<const uint8_t> blocks) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_TRUESPEECH);
    if (!codec) return {};
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = 8000;
    ctx->block_align = 32;
    av_channel_layout_default(&ctx->ch_layout, 1);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return {};
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::vector<int16_t> out;
    for (size_t at = 0; at + 32 <= blocks.size(); at += 32) {
        if (av_new_packet(packet.get(), 32) < 0) return {};
        std::copy_n(blocks.data() + at, 32, packet->data);
        if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return {};
        av_packet_unref(packet.get());
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            auto samples = reinterpret_cast<const int16_t*>(frame->data[0]);
            out.insert(out.end(), samples, samples + frame->nb_samples);
            av_frame_unref(frame.get());
        }
    }
    return out;
}

}  // namespace vtl::truespeech::testing
