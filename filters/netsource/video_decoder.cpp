/*
 * Implements both decoder objects. ExternalDecoder shows each queued compressed frame through one
 * reused item and keeps the frame out of the pool until the pin releases it. InternalDecoder's
 * worker thread first waits for a valid output format. It then pops compressed frames, sends each
 * to the codec tagged with a running id, and moves every decoded picture into one of the Picture
 * slots, together with the header saved under that id. The pin pops ready pictures and releases
 * them, which puts slots back on free_ and wakes the thread blocked for one. mutex_ and changed_
 * tie the two threads together.
 */
#include "filters/netsource/video_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/os/clock.h"
#include "platform/os/log.h"

namespace vtl::netsource {
namespace {

uint32_t tickNow() {
    // Truncated to 32 bits, the millisecond tick wraps after about 49.7 days.
    return static_cast<uint32_t>(os::clock().monotonicMs());
}

}  // namespace

ExternalDecoder::~ExternalDecoder() {
    // Gives back a frame whose item the pin never released.
    pool_.release(outstanding_);
}

DeliveryItem* ExternalDecoder::take(FrameBuffer* frame) {
    if (!frame) return nullptr;
    // The frame stays out of the pool while the single item points straight at its bytes; release
    // returns it.
    outstanding_ = frame;
    item_.header = frame->header;
    item_.data = frame->data();
    item_.length = frame->length;
    return &item_;
}

void ExternalDecoder::release(DeliveryItem* item) {
    // Items that are not this object's own, and a second release, are ignored.
    if (item != &item_ || !outstanding_) return;
    pool_.release(outstanding_);
    outstanding_ = nullptr;
}

InternalDecoder::InternalDecoder(FramePool& pool, DecoderListener* listener)
    : pool_(pool), listener_(listener), input_(pool) {
    // Every slot starts free. Ids start at 0, so -1 marks an empty header slot.
    for (Picture& p : pictures_)
        free_.push_back(&p);
    for (int64_t& id : pendingIds_)
        id = -1;
}

InternalDecoder::~InternalDecoder() {
    stop();
}

void InternalDecoder::start() {
    // A second start while the thread runs does nothing.
    if (thread_.started()) return;
    thread_.start("vtl-decode", [this](std::stop_token stop) { run(stop); });
}

void InternalDecoder::stop() {
    thread_.stop();
    std::lock_guard lock(mutex_);
    // A cleared format makes the next run wait again until setOutputFormat supplies one.
    format_ = {};
}

void InternalDecoder::setOutputFormat(const OutputFormat& format) {
    {
        std::lock_guard lock(mutex_);
        format_ = format;
    }
    // Wakes the decoding thread if it is still waiting for its first format.
    changed_.notify_all();
}

void InternalDecoder::reset() {
    // The input queue is reset before mutex_ is taken, keeping the lock order the header states.
    input_.reset();
    std::lock_guard lock(mutex_);
    for (Picture* p : ready_) {
        // A slot goes back empty: the next picture is moved into it.
        av_frame_unref(p->frame.get());
        p->item.picture = nullptr;
        free_.push_back(p);
    }
    ready_.clear();
    // Pictures still inside the codec then find no header and are dropped, never shown under a
    // stale one.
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
    // A zero or negative timeout looks once and does not wait.
    if (timeoutMs > 0) {
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !ready_.empty(); });
    }
    return takeReady();
}

DeliveryItem* InternalDecoder::popWait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Returns when stop is requested too; takeReady then gives nullptr if nothing is ready.
    changed_.wait(lock, stop, [this] { return !ready_.empty(); });
    return takeReady();
}

DeliveryItem* InternalDecoder::takeReady() {
    if (ready_.empty()) return nullptr;
    // The front is the oldest picture, so pictures leave in decode order.
    Picture* p = ready_.front();
    ready_.erase(ready_.begin());
    return &p->item;
}

void InternalDecoder::release(DeliveryItem* item) {
    {
        std::lock_guard lock(mutex_);
        // A linear search is enough for two slots. An item that matches none is ignored.
        for (Picture& p : pictures_) {
            if (&p.item == item) {
                av_frame_unref(p.frame.get());
                p.item.picture = nullptr;
                free_.push_back(&p);
                break;
            }
        }
    }
    // The pin gives pictures back, so only the decoding thread can be waiting.
    changed_.notify_one();
}

InternalDecoder::Picture* InternalDecoder::takeFreePicture(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The stop-aware wait returns false when stop is requested first, and nothing is taken then.
    if (!changed_.wait(lock, stop, [this] { return !free_.empty(); })) return nullptr;
    Picture* p = free_.back();
    free_.pop_back();
    return p;
}

void InternalDecoder::run(std::stop_token stop) {
    try {
        decoded_ = media::makeFrame();
        // Nothing is decoded before the pin has agreed a picture format.
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [this] { return format_.valid(); });
        }
        // Each frame goes back to the pool after decodeOne, whether or not it yielded a picture.
        while (FrameBuffer* frame = input_.popWait(stop)) {
            decodeOne(frame, stop);
            pool_.release(frame);
        }
    } catch (const std::exception& e) {
        os::logLine(os::LogLevel::Error, "OrvNetSource decoder", "decoding thread failed: %s",
                    e.what());
        if (listener_) listener_->onDecoderFault(e.what());
    }
    // The codec closes on every exit, normal or after an exception; a zero fourcc forces a reopen
    // on the next start.
    codec_.close();
    codecFourcc_ = 0;
}

bool InternalDecoder::openCodec(const VideoFormatBytes& format) {
    codec_.close();
    codecFourcc_ = format.codec();
    codecWidth_ = format.width();
    codecHeight_ = format.height();
    // Format fields are recorded even when opening fails, so later frames of the same format skip
    // reopening and are simply consumed.
    codecFailed_ = true;
    if (codec_.open(codecFourcc_, codecWidth_, codecHeight_) < 0) return false;
    codecFailed_ = false;
    // A fresh codec returns none of the old ids, so the saved headers are forgotten.
    for (int64_t& id : pendingIds_)
        id = -1;
    return true;
}

void InternalDecoder::decodeOne(FrameBuffer* frame, std::stop_token stop) {
    const VideoFormatBytes& format = frame->header.format;
    if (format.codec() != codecFourcc_ || format.width() != codecWidth_ ||
        format.height() != codecHeight_) {
        openCodec(format);
    }
    if (!codec_.isOpen()) return;  // frames of a codec that cannot be opened are consumed unseen

    // The id travels with the packet as its time stamp. Its slot is id % 8: id 13 reuses slot 5,
    // and a picture for id 5 that comes out later no longer matches pendingIds_ and is dropped.
    const int64_t id = nextId_++;
    FrameHeader& pending = pending_[id % kPendingHeaders];
    pending = frame->header;
    // The tick is stamped when the frame enters the codec, not when its picture comes out.
    pending.tick = tickNow();
    pendingIds_[id % kPendingHeaders] = id;

    if (codec_.send({frame->data(), frame->length}, id) < 0) return;  // a broken frame: no picture
    deliverDecoded(stop);
}

void InternalDecoder::deliverDecoded(std::stop_token stop) {
    // Drains every picture the codec has ready after this send; with B frames that can be none or
    // several.
    while (codec_.receive(decoded_.get())) {
        // The best-effort time stamp is preferred and pts is the fallback; either one carries the
        // id given at send.
        const int64_t id = decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                               ? decoded_->best_effort_timestamp
                               : decoded_->pts;
        const int slot =
            static_cast<int>(((id % kPendingHeaders) + kPendingHeaders) % kPendingHeaders);
        if (id < 0 || pendingIds_[slot] != id) {
            av_frame_unref(decoded_.get());
            continue;  // no header for it: never show a picture under another frame's header
        }
        // Blocks while the pin holds both slots, so decoding runs at most two pictures ahead of
        // delivery.
        Picture* picture = takeFreePicture(stop);
        if (!picture) {
            av_frame_unref(decoded_.get());
            return;
        }
        // decoded_ is left empty for the next receive, and the slot now holds the codec's
        // reference.
        av_frame_move_ref(picture->frame.get(), decoded_.get());
        {
            std::lock_guard lock(mutex_);
            picture->item.header = pending_[slot];
            picture->item.data = nullptr;
            picture->item.length = 0;
            picture->item.picture = picture->frame.get();
            ready_.push_back(picture);
        }
        // Only the pin waits for a ready picture while this thread decodes.
        changed_.notify_one();
    }
}

uint32_t writeItem(const DeliveryItem& item, const OutputFormat& format,
                   media::PictureConverter& converter, uint8_t* out, size_t capacity) {
    if (!item.picture) {
        if (item.length > capacity) return 0;
        std::memcpy(out, item.data, item.length);
        return item.length;
    }
    // A picture can only be converted once a valid format has been negotiated.
    if (!format.valid()) return 0;
    const media::PictureLayout layout = format.layout();
    if (!converter.convert(item.picture, layout, out, capacity)) return 0;
    // Reports the full size of the layout, the number of bytes convert filled.
    return static_cast<uint32_t>(media::pictureBytes(layout));
}

std::unique_ptr<VideoDecoderObject> makeDecoder(DecoderKind kind, FramePool& pool,
                                                DecoderListener* listener) {
    // Any kind other than Internal gets the external decoder.
    if (kind == DecoderKind::Internal) return std::make_unique<InternalDecoder>(pool, listener);
    return std::make_unique<ExternalDecoder>(pool);
}

}  // namespace vtl::netsource
