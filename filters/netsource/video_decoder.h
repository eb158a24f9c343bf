#pragma once
// The two decoder objects between the streaming thread and the "Preview"
// pin. The external kind only queues compressed frames, which the pin
// delivers to a decoder downstream; the internal kind decodes them with
// libavcodec on its own thread into the picture layout the pin negotiated.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "filters/netsource/compressed_queue.h"
#include "filters/netsource/frame_pool.h"
#include "platform/media/av_ptr.h"
#include "platform/media/picture_converter.h"
#include "platform/media/video_decode.h"
#include "platform/os/worker_thread.h"

namespace vtl::netsource {

// The picture format the "Preview" pin negotiated: a layout code
// (platform/media PixelLayout values, plus kBottomUp for bottom-up RGB),
// the size and the bytes per row.
struct OutputFormat {
    static constexpr uint32_t kBottomUp = 0x80000000u;
    uint32_t code = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerRow = 0;

    bool valid() const { return code != 0 && width > 0 && height > 0; }
    media::PictureLayout layout() const {
        return {static_cast<media::PixelLayout>(code & ~kBottomUp), static_cast<int>(width),
                static_cast<int>(height), (code & kBottomUp) != 0};
    }
    bool operator==(const OutputFormat&) const = default;
};

// One thing for the pin to deliver: a compressed frame (external kind) or a
// decoded picture (internal kind), which the pin converts straight into its
// sample so a picture is written once on its way out.
struct DeliveryItem {
    FrameHeader header;
    const uint8_t* data = nullptr;  // the compressed frame
    uint32_t length = 0;
    const AVFrame* picture = nullptr;  // the decoded picture
};

// Writes `item` into a sample buffer: the compressed bytes as they are, or
// the picture converted into `format`. Returns the bytes written, 0 when the
// item does not fit or cannot be converted.
uint32_t writeItem(const DeliveryItem& item, const OutputFormat& format,
                   media::PictureConverter& converter, uint8_t* out, size_t capacity);

// Reports from the decoding thread; called on that thread, without locks held.
class DecoderListener {
  public:
    virtual ~DecoderListener() = default;
    virtual void onDecoderFault(const char* what) = 0;
};

enum class DecoderKind : int { External = 1, Internal = 2 };

class VideoDecoderObject {
  public:
    virtual ~VideoDecoderObject() = default;
    virtual void push(FrameBuffer* frame) = 0;
    // The next item for the pin, or nullptr; give it back with release().
    virtual DeliveryItem* pop() = 0;
    // As pop(), waiting up to `timeoutMs` for an item.
    virtual DeliveryItem* popWait(int timeoutMs) = 0;
    // As pop(), waiting for an item; nullptr once `stop` is requested.
    virtual DeliveryItem* popWait(std::stop_token stop) = 0;
    virtual void release(DeliveryItem* item) = 0;
    virtual bool makeRoom() = 0;
    virtual void reset() = 0;
    virtual int count() const = 0;
    virtual void setOutputFormat(const OutputFormat& format) = 0;
    virtual DecoderKind kind() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setFrameRate(uint32_t framesPerSecond) = 0;
};

class ExternalDecoder final : public VideoDecoderObject {
  public:
    explicit ExternalDecoder(FramePool& pool) : pool_(pool), queue_(pool) {}
    ~ExternalDecoder() override;

    void push(FrameBuffer* frame) override { queue_.push(frame); }
    DeliveryItem* pop() override { return take(queue_.pop()); }
    DeliveryItem* popWait(int timeoutMs) override { return take(queue_.popWait(timeoutMs)); }
    DeliveryItem* popWait(std::stop_token stop) override { return take(queue_.popWait(stop)); }
    void release(DeliveryItem* item) override;
    bool makeRoom() override { return queue_.makeRoom(); }
    void reset() override { queue_.reset(); }
    int count() const override { return queue_.count(); }
    void setOutputFormat(const OutputFormat&) override {}
    DecoderKind kind() const override { return DecoderKind::External; }
    void start() override {}
    void stop() override {}
    void setFrameRate(uint32_t) override { queue_.setBufferingThreshold(0); }

  private:
    DeliveryItem* take(FrameBuffer* frame);

    FramePool& pool_;
    CompressedQueue queue_;
    // Only the pin's thread pops, one item at a time.
    DeliveryItem item_;
    FrameBuffer* outstanding_ = nullptr;
};

class InternalDecoder final : public VideoDecoderObject {
  public:
    static constexpr int kPictures = 2;
    static constexpr int kPendingHeaders = 8;

    InternalDecoder(FramePool& pool, DecoderListener* listener);
    ~InternalDecoder() override;

    void push(FrameBuffer* frame) override { input_.push(frame); }
    DeliveryItem* pop() override;
    DeliveryItem* popWait(int timeoutMs) override;
    DeliveryItem* popWait(std::stop_token stop) override;
    void release(DeliveryItem* item) override;
    bool makeRoom() override { return input_.makeRoom(); }
    void reset() override;
    int count() const override;
    void setOutputFormat(const OutputFormat& format) override;
    DecoderKind kind() const override { return DecoderKind::Internal; }
    void start() override;
    void stop() override;
    void setFrameRate(uint32_t) override { input_.setBufferingThreshold(0); }

  private:
    struct Picture {
        DeliveryItem item;
        media::FramePtr frame = media::makeFrame();  // a reference to the codec's picture
    };

    void run(std::stop_token stop);
    void decodeOne(FrameBuffer* frame, std::stop_token stop);
    bool openCodec(const VideoFormatBytes& format);
    void deliverDecoded(std::stop_token stop);
    // Waits for a picture slot; nullptr when stopping.
    Picture* takeFreePicture(std::stop_token stop);
    DeliveryItem* takeReady();  // with mutex_ held

    FramePool& pool_;
    DecoderListener* listener_;
    CompressedQueue input_;

    // Lock order: mutex_ is never held while the input queue's lock is taken.
    mutable std::mutex mutex_;             // guards format_, free_, ready_ and the pictures
    std::condition_variable_any changed_;  // a picture was queued or given back, or a format set
    OutputFormat format_;
    std::vector<Picture*> free_;
    std::vector<Picture*> ready_;  // oldest first
    Picture pictures_[kPictures];

    // Decoding thread only.
    media::VideoDecodeContext codec_;
    media::FramePtr decoded_;
    uint32_t codecFourcc_ = 0;
    uint16_t codecWidth_ = 0;
    uint16_t codecHeight_ = 0;
    bool codecFailed_ = false;
    // Headers of the frames inside the codec, found again through the
    // packet time stamp, so a frame that decodes to nothing never shifts its
    // header onto a later picture.
    FrameHeader pending_[kPendingHeaders];
    int64_t pendingIds_[kPendingHeaders];
    int64_t nextId_ = 0;

    os::WorkerThread thread_;
};

std::unique_ptr<VideoDecoderObject> makeDecoder(DecoderKind kind, FramePool& pool,
                                                DecoderListener* listener);

}  // namespace vtl::netsource
