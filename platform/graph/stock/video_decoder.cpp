/*
 * Decodes compressed video straight into the output pin's picture layout. codecOf maps an input
 * type to a libavcodec codec id, and OnPause opens the decoder when the filter leaves Stopped.
 * Receive sends each input sample, and deliverPictures takes out every ready picture and converts
 * it into an output sample. EndOfStream drains the decoder, BeginFlush flushes it and OnStop
 * closes it.
 */
#include "platform/graph/stock/video_decoder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/graph/event_codes.h"
#include "platform/graph/picture_types.h"
#include "platform/media/fourcc.h"

namespace vtl::graph::stock {
namespace {

// Picks the code used to find a codec: fixed codes for the two MPEG subtypes, else the format's
// compression field when non-zero, else the subtype's data1.
uint32_t codeOf(const MediaType& type) {
    if (type.subtype == subtype::kMPEG1Payload) return fourcc("MPG1");
    if (type.subtype == subtype::kMPEG2Video) return fourcc("MPG2");
    const VideoInfo* info = type.video();
    return info && info->compression ? info->compression : type.subtype.data1;
}

AVCodecID codecOf(const MediaType& type) {
    // A non-video type or one without a video format maps to none, which also keeps CheckInputType
    // from using a null format.
    if (type.majorType != major::kVideo || !type.video()) return AV_CODEC_ID_NONE;
    return media::videoCodecForFourcc(codeOf(type));
}

}  // namespace

VideoDecoder::VideoDecoder() : PictureTransformFilter(kVideoDecoderClsid, kVideoDecoderName, 2) {}

Result VideoDecoder::CheckInputType(const MediaType& type) {
    const VideoInfo* info = type.video();
    if (codecOf(type) == AV_CODEC_ID_NONE || info->width <= 0 || info->height == 0) {
        return E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result VideoDecoder::OnPause(FilterState from) {
    // The decoder is opened only on the step out of Stopped with a connected input; a pause from
    // Running leaves it as it is.
    if (from != FilterState::Stopped || !input()->isConnected()) return com::S_OK;
    frame_ = media::makeFrame();
    if (!frame_) return com::E_OUTOFMEMORY;
    const MediaType& type = input()->mediaType();
    const VideoInfo* info = type.video();
    const uint32_t code = codeOf(type);
    // The height is passed as its absolute value, so a negative (top-down) height opens the
    // decoder at its real size.
    const int error = decoder_.open(code, info->width, std::abs(info->height), code);
    if (error == AVERROR_DECODER_NOT_FOUND) return com::E_FAIL;
    if (error == AVERROR(ENOMEM)) return com::E_OUTOFMEMORY;
    if (error < 0) {
        log_.error("cannot open the decoder: %s", media::avErrorText(error).c_str());
        return com::E_FAIL;
    }
    // Re-arms the one-time size-change report for this run.
    sizeReported_ = false;
    return com::S_OK;
}

void VideoDecoder::OnStop() {
    decoder_.close();
    frame_.reset();
}

void VideoDecoder::BeginFlush() {
    decoder_.flush();
}

Result VideoDecoder::Receive(Sample* in) {
    if (!decoder_.isOpen()) return E_WRONG_STATE;
    uint8_t* data = nullptr;
    in->GetPointer(&data);
    const int32_t length = in->GetActualDataLength();
    // Empty or negative-length samples are ignored.
    if (length <= 0) return com::S_OK;
    ReferenceTime start = 0, end = 0;
    // The sample's start time becomes the packet time; unstamped samples carry no time.
    const int64_t pts = in->GetTime(&start, &end) == com::S_OK ? start : AV_NOPTS_VALUE;
    const int error = decoder_.send({data, size_t(length)}, pts, in->IsSyncPoint());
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
    // Pictures are taken out even when they cannot be delivered, so none are left waiting in the
    // decoder.
    while (decoder_.receive(frame_.get())) {
        if (!layout || !output()->isConnected()) continue;
        // A picture that ends before stream time 0 only leads up to a seek's
        // target: decoded for what follows, never shown.
        const int64_t stamp = frame_->best_effort_timestamp;
        // Example at 25 fps (frameTime 400,000): a stamp of -400,000 gives 0 and is skipped, while
        // -399,999 gives 1 and is shown.
        if (stamp != AV_NOPTS_VALUE && stamp + std::max<ReferenceTime>(frameTime, 1) <= 0) continue;
        if (frame_->width != layout->width || frame_->height != layout->height) {
            if (!sizeReported_) {
                sizeReported_ = true;
                // Width in the low 16 bits and height above: 640×480 gives 640 + 480×65536 =
                // 31,457,920. It is sent once, and later mismatched pictures are dropped silently.
                notify(event::kVideoSizeChanged, frame_->width + frame_->height * 65536, 0);
            }
            continue;
        }
        ComPtr<Sample> out;
        const Result r = output()->GetDeliveryBuffer(out.put());
        if (com::failed(r)) return r;
        uint8_t* data = nullptr;
        out->GetPointer(&data);
        // A picture that fails conversion is skipped, and the loop goes on to the next one.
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
    if (decoder_.isOpen() && decoder_.drain() == 0) {
        // The delivery result is ignored, so end of stream is always passed downstream.
        deliverPictures();
        // Flushing after the drain returns the decoder to a state that accepts input again.
        decoder_.flush();
    }
    return output()->DeliverEndOfStream();
}

}  // namespace vtl::graph::stock
