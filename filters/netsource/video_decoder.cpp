#include "filters/netsource/video_decoder.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/media/fourcc.h"
#include "platform/os/clock.h"
#include "platform/os/log.h"

namespace vtl::netsource {
namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t tickNow() {
    return static_cast<uint32_t>(os::clock().monotonicMs());
}

}  // namespace

ExternalDecoder::~ExternalDecoder() {
    pool_.release(outstanding_);
}

DeliveryItem* ExternalDecoder::pop() {
    FrameBuffer* frame = queue_.pop();
    if (!frame) return nullptr;
    outstanding_ = frame;
    item_.header = frame->header;
    item_.data = frame->data();
    item_.length = frame->length;
    return &item_;
}

void ExternalDecoder::release(DeliveryItem* item) {
    if (item != &item_ || !outstanding_) return;
    pool_.release(outstanding_);
    outstanding_ = nullptr;
}

InternalDecoder::InternalDecoder(FramePool& pool, DecoderListener* listener)
    : pool_(pool), listener_(listener), input_(pool) {
    for (Picture& p : pictures_)
        free_.push_back(&p);
    for (int64_t& id : pendingIds_)
        id = -1;
}

InternalDecoder::~InternalDecoder() {
    stop();
}

void InternalDecoder::start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void InternalDecoder::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    format_ = {};
}

void InternalDecoder::setOutputFormat(const OutputFormat& format) {
    std::lock_guard lock(mutex_);
    format_ = format;
}

void InternalDecoder::reset() {
    input_.reset();
    std::lock_guard lock(mutex_);
    for (Picture* p : ready_)
        free_.push_back(p);
    ready_.clear();
    for (int64_t& id : pendingIds_)
        id = -1;
}

int InternalDecoder::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(ready_.size()) + input_.count();
}

DeliveryItem* InternalDecoder::pop() {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) return nullptr;
    Picture* p = ready_.front();
    ready_.erase(ready_.begin());
    return &p->item;
}

void InternalDecoder::release(DeliveryItem* item) {
    std::lock_guard lock(mutex_);
    for (Picture& p : pictures_) {
        if (&p.item == item) {
            free_.push_back(&p);
            return;
        }
    }
}

InternalDecoder::Picture* InternalDecoder::takeFreePicture() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    Picture* p = free_.back();
    free_.pop_back();
    return p;
}

void InternalDecoder::run() {
    try {
        packet_ = media::makePacket();
        decoded_ = media::makeFrame();
        while (!stop_) {
            bool haveFormat = false;
            bool haveRoom = false;
            {
                std::lock_guard lock(mutex_);
                haveFormat = format_.valid();
                haveRoom = !free_.empty();
            }
            if (!haveFormat) {
                sleepMs(20);
                continue;
            }
            FrameBuffer* frame = haveRoom ? input_.pop() : nullptr;
            if (!frame) {
                sleepMs(10);
                continue;
            }
            decodeOne(frame);
            pool_.release(frame);
        }
    } catch (const std::exception& e) {
        os::logLine(os::LogLevel::Error, "OrvNetSource decoder", "decoding thread failed: %s",
                    e.what());
        if (listener_) listener_->onDecoderFault(e.what());
    }
    codec_.reset();
    codecFourcc_ = 0;
}

bool InternalDecoder::openCodec(const VideoFormatBytes& format) {
    codec_.reset();
    codecFourcc_ = format.codec();
    codecWidth_ = format.width();
    codecHeight_ = format.height();
    codecFailed_ = true;
    const AVCodecID id = media::videoCodecForFourcc(codecFourcc_);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return false;
    media::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return false;
    context->width = codecWidth_;
    context->height = codecHeight_;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
    codec_ = std::move(context);
    codecFailed_ = false;
    for (int64_t& id : pendingIds_)
        id = -1;
    return true;
}

void InternalDecoder::decodeOne(FrameBuffer* frame) {
    const VideoFormatBytes& format = frame->header.format;
    if (format.codec() != codecFourcc_ || format.width() != codecWidth_ ||
        format.height() != codecHeight_) {
        openCodec(format);
    }
    if (!codec_) return;  // frames of a codec that cannot be opened are consumed unseen

    const int64_t id = nextId_++;
    FrameHeader& pending = pending_[id % kPendingHeaders];
    pending = frame->header;
    pending.tick = tickNow();
    pendingIds_[id % kPendingHeaders] = id;

    packet_->data = frame->data();
    packet_->size = static_cast<int>(frame->length);
    packet_->pts = id;
    packet_->dts = AV_NOPTS_VALUE;
    if (avcodec_send_packet(codec_.get(), packet_.get()) < 0) return;  // a broken frame: no picture

    OutputFormat target;
    {
        std::lock_guard lock(mutex_);
        target = format_;
    }
    deliverDecoded(target);
}

void InternalDecoder::deliverDecoded(const OutputFormat& target) {
    while (avcodec_receive_frame(codec_.get(), decoded_.get()) >= 0) {
        const int64_t id = decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                               ? decoded_->best_effort_timestamp
                               : decoded_->pts;
        const int slot =
            static_cast<int>(((id % kPendingHeaders) + kPendingHeaders) % kPendingHeaders);
        if (id < 0 || pendingIds_[slot] != id) {
            av_frame_unref(decoded_.get());
            continue;  // no header for it: never show a picture under another frame's header
        }
        Picture* picture = nullptr;
        while (!(picture = takeFreePicture())) {
            if (stop_) {
                av_frame_unref(decoded_.get());
                return;
            }
            sleepMs(10);
        }
        const media::PictureLayout layout = target.layout();
        const size_t bytes = media::pictureBytes(layout);
        if (picture->data.size() < bytes) picture->data.resize(bytes);
        const bool converted =
            converter_.convert(decoded_.get(), layout, picture->data.data(), picture->data.size());
        av_frame_unref(decoded_.get());
        std::lock_guard lock(mutex_);
        if (!converted) {
            free_.push_back(picture);
            continue;
        }
        picture->item.header = pending_[slot];
        picture->item.data = picture->data.data();
        picture->item.length = static_cast<uint32_t>(bytes);
        ready_.push_back(picture);
    }
}

std::unique_ptr<VideoDecoderObject> makeDecoder(DecoderKind kind, FramePool& pool,
                                                DecoderListener* listener) {
    if (kind == DecoderKind::Internal) return std::make_unique<InternalDecoder>(pool, listener);
    return std::make_unique<ExternalDecoder>(pool);
}

}  // namespace vtl::netsource
