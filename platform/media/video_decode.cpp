/*
 * Wraps one libavcodec decoder. open picks the decoder from the FourCC and replaces any decoder
 * open before; send copies each compressed frame into a reused padded buffer and hands it over;
 * drain and receive take pictures out; flush drops what the decoder holds. While no decoder is
 * open, send and drain return EINVAL and receive returns false.
 */
#include "platform/media/video_decode.h"

#include <cstring>

#include "platform/media/fourcc.h"

namespace vtl::media {

int VideoDecodeContext::open(uint32_t fourcc, int width, int height, uint32_t codecTag) {
    // Closing first means a failed open leaves the object closed, never still holding the previous
    // decoder.
    context_.reset();
    const AVCodecID id = videoCodecForFourcc(fourcc);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    // The packet is allocated once and kept across reopens.
    if (!packet_) packet_ = makePacket();
    if (!context || !packet_) return AVERROR(ENOMEM);
    context->width = width;
    context->height = height;
    context->codec_tag = codecTag;
    context->thread_count = 1;
    const int error = avcodec_open2(context.get(), codec, nullptr);
    if (error < 0) return error;
    context_ = std::move(context);
    return 0;
}

int VideoDecodeContext::send(std::span<const uint8_t> frame, int64_t pts, bool key) {
    if (!context_) return AVERROR(EINVAL);
    // The padding after the data is zeroed on every send, because libavcodec may read into it.
    input_.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!frame.empty()) std::memcpy(input_.data(), frame.data(), frame.size());
    std::memset(input_.data() + frame.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // Releases whatever the packet still referenced before it is pointed at input_.
    av_packet_unref(packet_.get());
    packet_->data = input_.data();
    packet_->size = static_cast<int>(frame.size());
    packet_->pts = pts;
    packet_->dts = AV_NOPTS_VALUE;
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    const int error = avcodec_send_packet(context_.get(), packet_.get());
    // Cleared after the send so the packet never keeps a pointer into input_, which the next send
    // may reallocate.
    packet_->data = nullptr;
    packet_->size = 0;
    return error;
}

int VideoDecodeContext::drain() {
    // A null packet starts draining; receive() then returns the held pictures until none is left.
    return context_ ? avcodec_send_packet(context_.get(), nullptr) : AVERROR(EINVAL);
}

bool VideoDecodeContext::receive(AVFrame* picture) {
    return context_ && avcodec_receive_frame(context_.get(), picture) == 0;
}

void VideoDecodeContext::flush() {
    if (context_) avcodec_flush_buffers(context_.get());
}

}  // namespace vtl::media
