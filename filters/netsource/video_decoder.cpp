#include "filters/netsource/video_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/media/fourcc.h"
#include "platform/os/clock.h"
#include "platform/os/log.h"
#include "platform/os/thread_name.h"

namespace vtl::netsource {
namespace {

constexpr int kFormatWaitMs = 20;
// How long the decoding thread waits for input before looking at its stop flag.
constexpr int kInputWaitMs = 20;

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

DeliveryItem* ExternalDecoder::take(FrameBuffer* frame) {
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
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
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
    return popWait(0);
}

DeliveryItem* InternalDecoder::popWait(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs > 0) {
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !ready_.empty(); });
    }
    if (ready_.empty()) return nullptr;
    Picture* p = ready_.front();
    ready_.erase(ready_.begin());
    return &p->item;
}

void InternalDecoder::release(DeliveryItem* item) {
    {
        std::lock_guard lock(mutex_);
        for (Picture& p : pictures_) {
            if (&p.item == item) {
                av_frame_unref(p.frame.get());
                p.item.picture = nullptr;
                free_.push_back(&p);
                break;
            }
        }
    }
    changed_.notify_all();
}

InternalDecoder::Picture* InternalDecoder::takeFreePicture() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || stop_; });
    if (stop_) return nullptr;
    Picture* p = free_.back();
    free_.pop_back();
    return p;
}

void InternalDecoder::run() {
    os::nameThisThread("vtl-decode");
    try {
        packet_ = media::makePacket();
        decoded_ = media::makeFrame();
        while (!stop_) {
            bool haveFormat = false;
            {
                std::lock_guard lock(mutex_);
                haveFormat = format_.valid();
            }
            if (!haveFormat) {
                sleepMs(kFormatWaitMs);
                continue;
            }
            FrameBuffer* frame = input_.popWait(kInputWaitMs);
            if (!frame) continue;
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
    deliverDecoded();
}

void InternalDecoder::deliverDecoded() {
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
        Picture* picture = takeFreePicture();
        if (!picture) {
            av_frame_unref(decoded_.get());
            return;
        }
        av_frame_move_ref(picture->frame.get(), decoded_.get());
        {
            std::lock_guard lock(mutex_);
            picture->item.header = pending_[slot];
            picture->item.data = nullptr;
            picture->item.length = 0;
            picture->item.picture = picture->frame.get();
            ready_.push_back(picture);
        }
        changed_.notify_all();
    }
}

uint32_t writeItem(const DeliveryItem& item, const OutputFormat& format,
                   media::PictureConverter& converter, uint8_t* out, size_t capacity) {
    if (!item.picture) {
        if (item.length > capacity) return 0;
        std::memcpy(out, item.data, item.length);
        return item.length;
    }
    if (!format.valid()) return 0;
    const media::PictureLayout layout = format.layout();
    if (!converter.convert(item.picture, layout, out, capacity)) return 0;
    return static_cast<uint32_t>(media::pictureBytes(layout));
}

std::unique_ptr<VideoDecoderObject> makeDecoder(DecoderKind kind, FramePool& pool,
                                                DecoderListener* listener) {
    if (kind == DecoderKind::Internal) return std::make_unique<InternalDecoder>(pool, listener);
    return std::make_unique<ExternalDecoder>(pool);
}

}  // namespace vtl::netsource
