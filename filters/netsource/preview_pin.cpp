/*
 * Feeds the preview output of the network source filter. It delivers either compressed frames for
 * a downstream decoder, or pictures converted here when the owner reports an internal decoder.
 * ProposeMediaType lists the offered types, CheckMediaType accepts only a type matching one of
 * them, and SetMediaType records the picture layout in format_ and hands it to the owner. On the
 * pin thread, OnThreadStart resets the pacing and frame-count state. Each FillBuffer then takes
 * one item from the decoder, writes it into the sample, reports the frame count about once a
 * second, and sleeps until the pacing says the item is due.
 */
#include "filters/netsource/preview_pin.h"

#include <algorithm>

#include "common/notification_codes.h"
#include "filters/netsource/net_source_filter.h"
#include "filters/netsource/pacing.h"
#include "platform/graph/picture_types.h"
#include "platform/os/clock.h"

namespace vtl::netsource {
using graph::MediaType;
using graph::Result;

namespace {

// Polling step used while the owner has no decoder object yet; a false waitFor during that wait
// ends FillBuffer with S_FALSE.
constexpr int kDecoderWaitMs = 30;

int64_t nowMs() {
    return os::clock().monotonicMs();
}

// The subtype a compressed stream is offered under.
com::Guid compressedSubtype(uint32_t codec) {
    if (codec == media::makeFourcc("MPG1")) return graph::subtype::kMPEG1Payload;
    if (codec == media::makeFourcc("MPG2")) return graph::subtype::kMPEG2Video;
    return com::Guid::fromFourcc(codec);
}

}  // namespace

PreviewPin::PreviewPin(NetSourceFilter* filter)
    : SourceStreamPin(filter, kPreviewPinName), owner_(filter) {}

// With an internal decoder, the picture types come from pictureOutputType by index. Otherwise only
// index 0 exists: a compressed type sized kCompressedSampleBytes, with bit count 24 for MJPG and
// the stream's output bit count for any other codec.
Result PreviewPin::ProposeMediaType(int index, MediaType* type) {
    const StreamState state = owner_->streamState();
    if (owner_->internalDecoder()) {
        return graph::pictureOutputType(index, state.width, state.height, kTimePerFrame, type);
    }
    if (index > 0) return com::S_FALSE;
    const bool mjpeg = state.videoCodec == media::makeFourcc("MJPG");
    *type = graph::compressedVideoType(state.videoCodec, state.width, state.height,
                                       mjpeg ? 24 : state.outputBitCount, kCompressedSampleBytes,
                                       kTimePerFrame);
    type->subtype = compressedSubtype(state.videoCodec);
    return com::S_OK;
}

// Accepts a video type only if some type ProposeMediaType offers has the same bit count,
// compression, width and height. The loop walks indexes until ProposeMediaType returns anything
// but S_OK.
Result PreviewPin::CheckMediaType(const MediaType& type) {
    const graph::VideoInfo* proposed = type.video();
    if (type.majorType != graph::major::kVideo || !proposed) return graph::E_TYPE_NOT_ACCEPTED;
    const StreamState state = owner_->streamState();
    const bool internal = owner_->internalDecoder();
    // Top-down pictures are fine when we convert them ourselves.
    const bool flipAllowed = internal && state.videoCodec != media::makeFourcc("MJPG");
    // Example: with an internal decoder and a non-MJPG codec, a proposed height of -480 is
    // compared as 480, so a top-down request matches the offered type. In every other case the
    // sign must match as well.
    const int32_t height =
        flipAllowed && proposed->height < 0 ? -proposed->height : proposed->height;
    MediaType own;
    for (int i = 0; ProposeMediaType(i, &own) == com::S_OK; ++i) {
        const graph::VideoInfo* v = own.video();
        if (v->bitCount == proposed->bitCount && v->compression == proposed->compression &&
            v->width == proposed->width && v->height == height) {
            return com::S_OK;
        }
    }
    return graph::E_TYPE_NOT_ACCEPTED;
}

// Packs the layout code together with the kBottomUp flag, and computes bytesPerRow as whole bytes
// per pixel times width. For example, 32 bits at 640 wide gives 4 * 640 = 2560, and 24 bits gives
// 3 * 640 = 1920.
std::optional<OutputFormat> PreviewPin::outputFormatOf(const MediaType& type) {
    const auto layout = graph::pictureLayout(type);
    if (!layout) return std::nullopt;
    OutputFormat format;
    format.code =
        static_cast<uint32_t>(layout->layout) | (layout->bottomUp ? OutputFormat::kBottomUp : 0);
    format.width = static_cast<uint32_t>(layout->width);
    format.height = static_cast<uint32_t>(layout->height);
    format.bytesPerRow =
        static_cast<uint32_t>(media::bitsPerPixel(layout->layout) / 8 * layout->width);
    return format;
}

// With an internal decoder, the picture layout is stored in format_ and passed to the owner before
// the base class records the type. A type that is not a picture layout leaves the previous format_
// in place.
Result PreviewPin::SetMediaType(const MediaType& type) {
    MediaType agreed = type;
    if (owner_->internalDecoder()) {
        if (auto format = outputFormatOf(type)) {
            format_ = *format;
            owner_->setOutputFormat(*format);
        }
        // Room for any of the picture layouts, so a later format change fits.
        if (graph::VideoInfo* v = agreed.video()) {
            // Always four bytes per pixel, whatever the agreed layout: 640x480 gives 640 * 480 * 4
            // = 1228800. The absolute height makes a top-down type come out the same size.
            v->imageSize =
                static_cast<uint32_t>(v->width) * static_cast<uint32_t>(std::abs(v->height)) * 4;
            agreed.sampleSize = v->imageSize;
        }
    }
    return SourceStreamPin::SetMediaType(agreed);
}

// Asks for at least kBuffers buffers. Each buffer is the agreed imageSize when there is an
// internal decoder and a video format, otherwise kCompressedSampleBytes.
Result PreviewPin::DecideBufferSize(const graph::AllocatorProperties& downstream,
                                    graph::AllocatorProperties* wanted) {
    const graph::VideoInfo* v = mediaType().video();
    // A renderer that keeps pictures instead of copying them asks for more.
    wanted->buffers = std::max(kBuffers, downstream.buffers);
    wanted->bufferSize = static_cast<int32_t>(
        owner_->internalDecoder() && v ? v->imageSize : kCompressedSampleBytes);
    return com::S_OK;
}

// Runs as the pin thread starts, so the first FillBuffer of this run seeds the pacing from its own
// item and not from a previous run's sequence and time.
void PreviewPin::OnThreadStart() {
    first_ = true;
    framesCounted_ = 0;
    countStartMs_ = nowMs();
}

Result PreviewPin::FillBuffer(graph::Sample* sample) {
    std::shared_ptr<VideoDecoderObject> decoder;
    // Waits in kDecoderWaitMs steps until the owner has a decoder; a false waitFor returns S_FALSE
    // and ends the stream.
    while (!(decoder = owner_->decoder())) {
        if (!waitFor(kDecoderWaitMs)) return com::S_FALSE;
    }
    // A downstream format change arrives with the sample.
    MediaType changed;
    // A type attached to the sample replaces format_ before anything is written, so this very item
    // is written in the new layout.
    if (sample->GetMediaType(&changed) == com::S_OK) {
        if (auto format = outputFormatOf(changed)) {
            format_ = *format;
            owner_->setOutputFormat(*format);
        }
    }
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    DeliveryItem* item = nullptr;
    uint32_t length = 0;
    // Items that writeItem cannot place (length 0) are released and the next one is popped. A null
    // pop returns S_FALSE.
    while (length == 0) {
        item = decoder->popWait(stopToken());
        if (!item) return com::S_FALSE;  // stopping
        length =
            writeItem(*item, format_, converter_, data, static_cast<size_t>(sample->GetSize()));
        if (length == 0) decoder->release(item);  // cannot be shown in this format: skip it
    }
    const int intervalMs = owner_->pacingIntervalMs(decoder->count());
    const int64_t now = nowMs();
    // The first item becomes its own pacing base: its previous sequence equals its own, and the
    // previous time is now.
    if (first_) {
        first_ = false;
        previousSequence_ = item->header.sequence;
        previousMs_ = now;
    }
    sample->SetActualDataLength(static_cast<int32_t>(length));
    sample->SetSyncPoint(item->header.isKeyFrame());
    // Samples carry no time stamps; their spacing comes only from the wait at the end of this
    // method.
    sample->SetTime(nullptr, nullptr);

    ++framesCounted_;
    // Once more than 1000 ms have passed since counting began, the count is sent as kFpsChanged
    // and restarted. For example, 26 frames counted by 1001 ms reports 26.
    if (now - countStartMs_ > 1000) {
        static_cast<graph::BaseFilter*>(owner_)->notify(common::notify::kFpsChanged, framesCounted_,
                                                        0);
        framesCounted_ = 0;
        countStartMs_ = now;
    }

    // The due time is the previous delivery time plus pacingDelayMs for the step from the previous
    // to this sequence. The interval for that call is the one the owner picks from the decoder's
    // current item count.
    const int64_t due =
        previousMs_ + pacingDelayMs(intervalMs, previousSequence_, item->header.sequence);
    previousSequence_ = item->header.sequence;
    // The item is released before the wait, so it is not held while the pin sleeps.
    decoder->release(item);
    const int64_t wait = due - nowMs();
    if (wait > 0 && !waitFor(wait)) return com::S_FALSE;
    // The next base is the time after the wait, not the due time. A late delivery therefore moves
    // the base forward instead of building up a burst of zero waits.
    previousMs_ = nowMs();
    return com::S_OK;
}

}  // namespace vtl::netsource
