/*
 * Implements the synthetic-video source. TestSourceFilter holds a TestSourceConfig under a mutex.
 * Its single output pin, Out, reads that config for type negotiation and buffer sizing, and takes
 * a private copy in OnThreadStart for streaming. Each FillBuffer renders the test pattern for the
 * next frame index into picture_. In raw mode it then converts that picture into the sample's
 * layout; in compressed mode it feeds it to the encoder and hands out the encoded frames one per
 * sample from a queue. OnThreadStop releases the encoder, pattern, picture and queue.
 */
#include "platform/graph/stock/test_source.h"

#include <cstring>

#include "platform/graph/picture_types.h"
#include "platform/media/fourcc.h"
#include "platform/os/clock.h"

namespace vtl::graph::stock {

// Produces one picture (raw) or one encoded frame (compressed) per sample.
class TestSourceFilter::Out final : public SourceStreamPin {
  public:
    explicit Out(TestSourceFilter* owner) : SourceStreamPin(owner, "Output"), owner_(owner) {}

    Result CheckMediaType(const MediaType& type) override {
        // For compressed output the offered type must match the pin's single proposal in major
        // type and subtype, and carry a video format of the configured size; raw types are judged
        // by checkPictureOutput.
        const TestSourceConfig c = owner_->config();
        if (c.fourcc != 0) {
            MediaType own;
            ProposeMediaType(0, &own);
            return type.majorType == own.majorType && type.subtype == own.subtype && type.video() &&
                           type.video()->width == c.width && type.video()->height == c.height
                       ? com::S_OK
                       : E_TYPE_NOT_ACCEPTED;
        }
        return checkPictureOutput(type, c.width, c.height);
    }

    Result ProposeMediaType(int index, MediaType* type) override {
        const TestSourceConfig c = owner_->config();
        // Frame duration in clock units: at 25 fps, kUnitsPerSecond / 25 gives 400,000 (40 ms);
        // std::max keeps a zero fps from dividing by zero.
        const ReferenceTime frameTime = kUnitsPerSecond / std::max(1, c.fps);
        if (c.fourcc == 0) return pictureOutputType(index, c.width, c.height, frameTime, type);
        // Compressed output has exactly one proposal, at index 0.
        if (index > 0) return com::S_FALSE;
        *type = compressedVideoType(c.fourcc, c.width, c.height, 24, maxFrameBytes(c), frameTime);
        return com::S_OK;
    }

    Result DecideBufferSize(const AllocatorProperties& downstream,
                            AllocatorProperties* wanted) override {
        const TestSourceConfig c = owner_->config();
        // At least two buffers, or more if downstream asks for more.
        wanted->buffers = std::max(2, downstream.buffers);
        wanted->bufferSize = static_cast<int32_t>(
            c.fourcc ? maxFrameBytes(c) : rawImageSize(mediaType().subtype, c.width, c.height));
        return com::S_OK;
    }

  protected:
    void OnThreadStart() override {
        // Streaming works from this snapshot, so a config read later never changes a running
        // stream.
        config_ = owner_->config();
        // A non-zero clockMs fixes the burned-in time; otherwise it starts from the wall clock
        // now.
        clockMs_ = config_.clockMs ? config_.clockMs : vtl::os::clock().wallMs();
        frame_ = 0;
        pending_.clear();
        flushed_ = false;
        encoder_.reset();
        // YUV420P serves the raw path; the compressed path replaces it with the encoder's own
        // pixel format.
        picture_ = media::allocPicture(config_.width, config_.height, AV_PIX_FMT_YUV420P);
        pattern_ =
            std::make_unique<media::TestPattern>(config_.width, config_.height, config_.name);
        if (config_.fourcc != 0) {
            media::VideoEncoderConfig e;
            e.fourcc = config_.fourcc;
            e.width = config_.width;
            e.height = config_.height;
            e.fps = config_.fps;
            e.bitrate = config_.bitrate;
            e.gopSize = config_.gopSize;
            e.maxBFrames = config_.maxBFrames;
            std::string error;
            encoder_ = media::VideoEncoder::create(e, &error);
            // On failure picture_ stays YUV420P and encoder_ stays null, so every later
            // fillCompressed returns E_FAIL.
            if (!encoder_) owner_->log().error("no encoder: %s", error.c_str());
            if (encoder_)
                picture_ =
                    media::allocPicture(config_.width, config_.height, encoder_->pixelFormat());
        }
    }
    void OnThreadStop() override {
        encoder_.reset();
        pattern_.reset();
        picture_.reset();
        pending_.clear();
    }

    Result FillBuffer(Sample* sample) override {
        if (!picture_) return com::E_OUTOFMEMORY;
        return config_.fourcc ? fillCompressed(sample) : fillRaw(sample);
    }

  private:
    // Example: 320×240 gives 230,400 bytes; 100×100 gives 30,000, raised to the 65,536 floor.
    static uint32_t maxFrameBytes(const TestSourceConfig& c) {
        // Room for a key frame of any codec at this size (compressed never
        // exceeds a raw 24-bit picture in practice), at least 64 KiB.
        return std::max<uint32_t>(65536, uint32_t(c.width) * uint32_t(c.height) * 3);
    }

    // A negative frameCount never ends; a frameCount of 0 ends before the first frame.
    bool ended() const { return config_.frameCount >= 0 && frame_ >= config_.frameCount; }

    bool render(int64_t index) {
        // Burned-in time for frame index: at 25 fps, index 50 shows clockMs + 2,000 ms.
        return pattern_->render(picture_.get(), index,
                                clockMs_ + index * 1000 / std::max(1, config_.fps));
    }

    void stamp(Sample* sample, int64_t index) {
        if (!config_.timestamps) return;
        const ReferenceTime frameTime = kUnitsPerSecond / std::max(1, config_.fps);
        // Example at 25 fps: index 3 runs from 1,200,000 to 1,600,000 units.
        const ReferenceTime start = index * frameTime, end = start + frameTime;
        sample->SetTime(&start, &end);
    }

    Result fillRaw(Sample* sample) {
        // Once frame_ reaches frameCount, S_FALSE is returned instead of a sample.
        if (ended()) return com::S_FALSE;
        const auto layout = pictureLayout(mediaType());
        // The layout comes from the connected media type; a render failure leaves frame_
        // unchanged.
        if (!layout || !render(frame_)) return com::E_FAIL;
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        if (!converter_.convert(picture_.get(), *layout, data, size_t(sample->GetSize()))) {
            return com::E_FAIL;
        }
        // The length comes from the layout, not from the buffer size, which may be larger.
        sample->SetActualDataLength(static_cast<int32_t>(media::pictureBytes(*layout)));
        sample->SetSyncPoint(true);
        stamp(sample, frame_);
        ++frame_;
        return com::S_OK;
    }

    Result fillCompressed(Sample* sample) {
        if (!encoder_) return com::E_FAIL;
        // One input picture can yield zero or several encoded frames, so encoding goes on until at
        // least one is queued.
        while (pending_.empty()) {
            if (ended()) {
                // The encoder is flushed exactly once after the last frame; if the flush queued
                // nothing, the next pass returns S_FALSE.
                if (flushed_) return com::S_FALSE;
                flushed_ = true;
                std::vector<media::EncodedFrame> out;
                encoder_->flush(out);
                pending_.insert(pending_.end(), std::make_move_iterator(out.begin()),
                                std::make_move_iterator(out.end()));
                continue;
            }
            if (!render(frame_)) return com::E_FAIL;
            std::vector<media::EncodedFrame> out;
            if (!encoder_->encode(picture_.get(), frame_, out)) return com::E_FAIL;
            ++frame_;
            pending_.insert(pending_.end(), std::make_move_iterator(out.begin()),
                            std::make_move_iterator(out.end()));
        }
        // Frames leave in the order the encoder produced them.
        media::EncodedFrame encoded = std::move(pending_.front());
        pending_.pop_front();
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        // The frame has already left the queue, so an oversized one is lost and the call fails.
        if (encoded.data.size() > size_t(sample->GetSize())) return com::E_FAIL;
        std::memcpy(data, encoded.data.data(), encoded.data.size());
        sample->SetActualDataLength(static_cast<int32_t>(encoded.data.size()));
        // Only frames of type 'I' are marked as sync points.
        sample->SetSyncPoint(encoded.frameType == 'I');
        // The stamp uses the index the encoder reports for the frame, not the count of pictures
        // fed in.
        stamp(sample, encoded.index);
        return com::S_OK;
    }

    TestSourceFilter* owner_;
    // Streaming-thread state, set up in OnThreadStart.
    TestSourceConfig config_;
    int64_t frame_ = 0;
    int64_t clockMs_ = 0;
    bool flushed_ = false;
    std::unique_ptr<media::TestPattern> pattern_;
    media::FramePtr picture_;
    media::PictureConverter converter_;
    std::unique_ptr<media::VideoEncoder> encoder_;
    std::deque<media::EncodedFrame> pending_;
};

TestSourceFilter::TestSourceFilter() : FilterWithInterfaces(kTestSourceClsid, kTestSourceName) {
    // The filter owns the pin; out_ is only a raw pointer kept for the connection check in
    // SetConfig.
    out_ = addPin(std::make_unique<Out>(this));
}

Result TestSourceFilter::SetConfig(const TestSourceConfig& config) {
    // The negotiated type depends on size and FourCC, so the config cannot change once connected.
    if (out_->isConnected()) return E_ALREADY_CONNECTED;
    // Sizes must be positive and even: 320×240 passes, while 321×240 or 0×240 is rejected, as is
    // fps 0.
    if (config.width <= 0 || config.height <= 0 || config.width % 2 || config.height % 2 ||
        config.fps <= 0) {
        return com::E_INVALIDARG;
    }
    // A non-zero FourCC must map to a known codec; 0 selects raw output.
    if (config.fourcc && media::videoCodecForFourcc(config.fourcc) == AV_CODEC_ID_NONE) {
        return com::E_INVALIDARG;
    }
    // Validation runs before the lock; only the store is guarded.
    std::lock_guard lock(mutex_);
    config_ = config;
    return com::S_OK;
}

Result TestSourceFilter::GetConfig(TestSourceConfig* config) {
    // A null destination is rejected with E_POINTER.
    if (!config) return com::E_POINTER;
    *config = this->config();
    return com::S_OK;
}

TestSourceConfig TestSourceFilter::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

}  // namespace vtl::graph::stock
