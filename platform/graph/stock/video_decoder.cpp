#include "platform/graph/stock/video_decoder.h"

#include <cstdlib>
#include <cstring>

#include "platform/graph/event_codes.h"
#include "platform/graph/stock/picture_types.h"
#include "platform/media/fourcc.h"

namespace vtl::graph::stock {
namespace {

uint32_t codeOf(const MediaType& type) {
    if (type.subtype == subtype::kMPEG1Payload) return fourcc("MPG1");
    if (type.subtype == subtype::kMPEG2Video) return fourcc("MPG2");
    const VideoInfo* info = type.video();
    return info && info->compression ? info->compression : type.subtype.data1;
}

AVCodecID codecOf(const MediaType& type) {
    if (type.majorType != major::kVideo || !type.video()) return AV_CODEC_ID_NONE;
    return media::videoCodecForFourcc(codeOf(type));
}

}  // namespace

VideoDecoder::VideoDecoder() : TransformFilter(kVideoDecoderClsid, kVideoDecoderName) {}

Result VideoDecoder::CheckInputType(const MediaType& type) {
    const VideoInfo* info = type.video();
    if (codecOf(type) == AV_CODEC_ID_NONE || info->width <= 0 || info->height == 0) {
        return E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result VideoDecoder::CheckTransform(const MediaType& in, const MediaType& out) {
    const VideoInfo* info = in.video();
    return info ? checkPictureOutput(out, info->width, info->height) : E_TYPE_NOT_ACCEPTED;
}

Result VideoDecoder::GetOutputType(int index, const MediaType& in, MediaType* out) {
    const VideoInfo* info = in.video();
    if (!info) return com::S_FALSE;
    return pictureOutputType(index, info->width, info->height, info->averageTimePerFrame, out);
}

Result VideoDecoder::DecideBufferSize(const AllocatorProperties& downstream,
                                      AllocatorProperties* wanted) {
    const auto layout = pictureLayout(output()->mediaType());
    if (!layout) return E_TYPE_NOT_ACCEPTED;
    wanted->buffers = std::max(2, downstream.buffers);
    wanted->bufferSize = static_cast<int32_t>(media::pictureBytes(*layout));
    return com::S_OK;
}

Result VideoDecoder::OnPause(FilterState from) {
    if (from != FilterState::Stopped || !input()->isConnected()) return com::S_OK;
    const AVCodec* codec = avcodec_find_decoder(codecOf(input()->mediaType()));
    if (!codec) return com::E_FAIL;
    context_.reset(avcodec_alloc_context3(codec));
    frame_ = media::makeFrame();
    packet_ = media::makePacket();
    if (!context_ || !frame_ || !packet_) return com::E_OUTOFMEMORY;
    const VideoInfo* info = input()->mediaType().video();
    context_->width = info->width;
    context_->height = std::abs(info->height);
    context_->codec_tag = codeOf(input()->mediaType());
    // One thread per decoder: the suite runs many decoders side by side.
    context_->thread_count = 1;
    const int error = avcodec_open2(context_.get(), codec, nullptr);
    if (error < 0) {
        log_.error("cannot open the decoder: %s", media::avErrorText(error).c_str());
        context_.reset();
        return com::E_FAIL;
    }
    sizeReported_ = false;
    return com::S_OK;
}

void VideoDecoder::OnStop() {
    context_.reset();
    frame_.reset();
    packet_.reset();
}

void VideoDecoder::BeginFlush() {
    if (context_) avcodec_flush_buffers(context_.get());
}

Result VideoDecoder::Receive(Sample* in) {
    if (!context_) return E_WRONG_STATE;
    uint8_t* data = nullptr;
    in->GetPointer(&data);
    const int32_t length = in->GetActualDataLength();
    if (length <= 0) return com::S_OK;
    input_.resize(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(input_.data(), data, size_t(length));
    std::memset(input_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet_.get());
    packet_->data = input_.data();
    packet_->size = length;
    ReferenceTime start = 0, end = 0;
    packet_->pts = in->GetTime(&start, &end) == com::S_OK ? start : AV_NOPTS_VALUE;
    packet_->flags = in->IsSyncPoint() ? AV_PKT_FLAG_KEY : 0;
    const int error = avcodec_send_packet(context_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    if (error < 0 && error != AVERROR(EAGAIN)) {
        // A damaged frame costs that frame only.
        log_.debug("decode error: %s", media::avErrorText(error).c_str());
        return com::S_OK;
    }
    return deliverPictures();
}

Result VideoDecoder::deliverPictures() {
    const MediaType& outType = output()->mediaType();
    const auto layout = pictureLayout(outType);
    const ReferenceTime frameTime = outType.video() ? outType.video()->averageTimePerFrame : 0;
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
        if (!layout || !output()->isConnected()) continue;
        if (frame_->width != layout->width || frame_->height != layout->height) {
            if (!sizeReported_) {
                sizeReported_ = true;
                notify(event::kVideoSizeChanged, frame_->width + frame_->height * 65536, 0);
            }
            continue;
        }
        ComPtr<Sample> out;
        const Result r = output()->GetDeliveryBuffer(out.put());
        if (com::failed(r)) return r;
        uint8_t* data = nullptr;
        out->GetPointer(&data);
        if (!converter_.convert(frame_.get(), *layout, data, size_t(out->GetSize()))) continue;
        out->SetActualDataLength(static_cast<int32_t>(media::pictureBytes(*layout)));
        out->SetSyncPoint(true);
        if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
            const ReferenceTime start = frame_->best_effort_timestamp, end = start + frameTime;
            out->SetTime(&start, &end);
        }
        const Result delivered = output()->Deliver(out.get());
        if (com::failed(delivered)) return delivered;
    }
    return com::S_OK;
}

Result VideoDecoder::EndOfStream() {
    if (context_ && avcodec_send_packet(context_.get(), nullptr) == 0) {
        deliverPictures();
        avcodec_flush_buffers(context_.get());
    }
    return output()->DeliverEndOfStream();
}

}  // namespace vtl::graph::stock
