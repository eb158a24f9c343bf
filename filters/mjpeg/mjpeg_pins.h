#pragma once
// The motion-JPEG source's two output pins. Both deliver the slot's frame
// when its key is new, woken by the slot's frame signal:
// - "Preview": the JPEG as it came, or decoded RGB 24 with captions;
// - "Capture": the JPEG with its trailer (media header, location name,
//   camera name), rate-limited, limited to event windows when asked, counted
//   into the event index, with time stamps for the multiplexer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "filters/mjpeg/mjpeg_interfaces.h"
#include "formats/avi/index_writer.h"
#include "platform/com/property_pages.h"
#include "platform/graph/source_stream_pin.h"
#include "platform/media/event_window.h"
#include "platform/media/jpeg_decoder.h"

namespace vtl::mjpeg {

class MjpegSourceFilter;

inline constexpr int kPinBuffers = 2;
inline constexpr uint32_t kJpegSampleBytes = 41852;
// The longest trailer: media header, two lengths and two 32-character names.
inline constexpr uint32_t kMaxTrailerBytes = 32 + 4 + 32 + 4 + 32;

// The "Preview" type of `index` (0..3 MJPG, 4..7 RGB 24 top-down, by
// resolution code); nothing past the last.
std::optional<graph::MediaType> previewType(int index);
// The accepted type's index: MJPG or RGB 24 of the resolution code.
int acceptedPreviewIndex(int32_t outputType, int resolutionCode);

// Index flags of a camera frame from its events byte: bit 1 the digital
// input, bit 7 motion.
constexpr uint8_t cameraIndexFlags(uint8_t events) {
    return static_cast<uint8_t>(((events & 0x02) ? avi::kEventDigitalInput : 0) +
                                ((events & 0x80) ? avi::kEventMotion : 0));
}

// Writes the frame up to its last 0xD9 byte, then the trailer, into `out`.
// The length written; nothing when the frame has no 0xD9 or `out` is short.
std::optional<size_t> buildCaptureSample(std::span<uint8_t> out, std::span<const uint8_t> frame,
                                         std::span<const uint8_t> header, std::string_view location,
                                         std::string_view camera);

class PreviewPin final : public graph::SourceStreamPin,
                         public IPreviewSettings,
                         public com::SpecifyPropertyPages {
  public:
    explicit PreviewPin(MjpegSourceFilter* filter);

    Result QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return SourceStreamPin::AddRef(); }
    uint32_t Release() override { return SourceStreamPin::Release(); }

    graph::Result CheckMediaType(const graph::MediaType& type) override;
    graph::Result ProposeMediaType(int index, graph::MediaType* type) override;
    graph::Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                                   graph::AllocatorProperties* wanted) override;

    // IPreviewSettings
    Result SetAddress(const char* host, int32_t port, int32_t channel) override;
    Result GetAddress(char* host, int32_t hostSize, int32_t* port, int32_t* channel) override;
    Result SetPictureSize(int32_t height, int32_t width) override;
    Result GetPictureSize(int32_t* height, int32_t* width) override;
    Result SetOutputType(int32_t type) override;
    Result GetOutputType(int32_t* type) override;
    Result SetSocketType(int32_t type) override;
    Result GetSocketType(int32_t* type) override;
    // SpecifyPropertyPages
    Result GetPages(std::vector<Guid>* pages) override;

  protected:
    graph::Result FillBuffer(graph::Sample* sample) override;
    void OnThreadStart() override;

  private:
    void rollSecond(int64_t now);

    MjpegSourceFilter* const owner_;
    // Pin thread only.
    media::JpegDecoder decoder_;
    uint64_t lastKey_ = 0;
    uint64_t seen_ = 0;
    int countThisSecond_ = 0;
    int countLastSecond_ = 30;
    int64_t secondStartMs_ = 0;
    bool first_ = true;
    int resolutionCode_ = 1;
};

class CapturePin final : public graph::SourceStreamPin,
                         public ICaptureSettings,
                         public com::SpecifyPropertyPages {
  public:
    explicit CapturePin(MjpegSourceFilter* filter);
    ~CapturePin() override;

    Result QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return SourceStreamPin::AddRef(); }
    uint32_t Release() override { return SourceStreamPin::Release(); }

    graph::Result CheckMediaType(const graph::MediaType& type) override;
    graph::Result ProposeMediaType(int index, graph::MediaType* type) override;
    graph::Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                                   graph::AllocatorProperties* wanted) override;

    // ICaptureSettings
    Result SetSaveFrameRate(int32_t rate) override;
    Result GetSaveFrameRate(int32_t* rate) override;
    Result SetMotionEvent(int32_t on) override;
    Result GetMotionEvent(int32_t* on) override;
    Result SetInputEvent(int32_t on) override;
    Result GetInputEvent(int32_t* on) override;
    Result SetRateLimit(int32_t on) override;
    Result GetRateLimit(int32_t* on) override;
    Result SetRecordNoSignal(int32_t on) override;
    Result GetRecordNoSignal(int32_t* on) override;
    Result SetPostRecordSeconds(int32_t inputSeconds, int32_t motionSeconds) override;
    Result GetPostRecordSeconds(int32_t* inputSeconds, int32_t* motionSeconds) override;
    Result SetIndexPath(const char* path) override;
    Result GetIndexPath(char* path, int32_t size) override;
    Result SetIndexEnabled(int32_t on) override;
    Result GetIndexEnabled(int32_t* on) override;
    Result SaveSnapshot(const char* fileName, int32_t kind) override;
    // SpecifyPropertyPages
    Result GetPages(std::vector<Guid>* pages) override;

  protected:
    graph::Result FillBuffer(graph::Sample* sample) override;
    void OnThreadStart() override;
    void OnThreadStop() override;
    void OnDelivered(graph::Result delivered) override;

  private:
    struct Options {
        int32_t saveFrameRate = 30;
        bool rateLimit = true;
        bool recordNoSignal = true;
        bool indexEnabled = true;
        std::string indexPath;
        int32_t inputPostSeconds = 0;
        int32_t motionPostSeconds = 0;
        uint8_t eventMask = 0;  // bit 7 motion, bit 1 digital input
    };
    Options options() const;

    MjpegSourceFilter* const owner_;

    mutable std::mutex optionsLock_;
    Options options_;  // guarded by optionsLock_

    std::mutex snapshotLock_;
    media::JpegDecoder snapshotDecoder_;  // guarded by snapshotLock_

    // Pin thread only.
    Options run_;
    media::EventWindow window_;
    std::unique_ptr<avi::IndexWriter> index_;
    uint8_t pendingFlags_ = 0;  // of the sample being delivered
    uint64_t lastKey_ = 0;
    uint64_t seen_ = 0;
    bool first_ = true;
    int64_t lastDeliveryMs_ = 0;
    graph::ReferenceTime endTime_ = 0;
};

}  // namespace vtl::mjpeg
