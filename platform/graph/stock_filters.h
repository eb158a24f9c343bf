#pragma once
// The stock filters of the VtlStockFilters module: their class ids and the
// interfaces of the two that tests and benchmarks configure. Create them
// through the registry like any filter.

#include <functional>
#include <string>

#include "platform/graph/interfaces.h"

namespace vtl::graph {

constexpr Guid kNullRendererClsid = "{C1F400A4-3F08-11D3-9F0B-006008039E37}"_guid;
constexpr Guid kColourConverterClsid = "{1643E180-90F5-11CE-97D5-00AA0055595A}"_guid;
constexpr Guid kSampleGrabberClsid = "{56544C30-0000-4000-8000-000000000001}"_guid;
constexpr Guid kTestSourceClsid = "{56544C30-0000-4000-8000-000000000002}"_guid;
constexpr Guid kVideoDecoderClsid = "{56544C30-0000-4000-8000-000000000003}"_guid;
constexpr Guid kMjpegDecompressorClsid = "{301056D0-6DFF-11D2-9EEB-006008039E37}"_guid;

constexpr const char* kNullRendererName = "Null Renderer";
constexpr const char* kColourConverterName = "Color Space Converter";
constexpr const char* kSampleGrabberName = "Sample Grabber";
constexpr const char* kTestSourceName = "Vantrel Test Source";
constexpr const char* kVideoDecoderName = "Vantrel Video Decoder";
constexpr const char* kMjpegDecompressorName = "MJPEG Decompressor";

struct GrabbedSample {
    const uint8_t* data = nullptr;  // valid only during the callback
    int32_t length = 0;
    bool hasTime = false;
    ReferenceTime start = 0, end = 0;
    bool syncPoint = false;
};

// A sink that accepts what its pattern allows and hands every sample to a
// callback on the delivering thread. It renders on arrival unless told to
// follow the clock.
class SampleGrabber : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C31-0000-4000-8000-000000000001}"_guid;
    // Major type and subtype must match (null fields match anything); with a
    // video format whose height is non-zero, the sign of the height must match
    // too (negative: top-down pictures). Only while unconnected.
    virtual Result SetAcceptedType(const MediaType& pattern) = 0;                        // slot 3
    virtual Result SetCallback(std::function<void(const GrabbedSample&)> callback) = 0;  // slot 4
    virtual Result GetConnectedType(MediaType* type) = 0;                                // slot 5
    virtual int64_t SampleCount() = 0;                                                   // slot 6
    virtual Result SetSyncToClock(bool sync) = 0;                                        // slot 7
};

struct TestSourceConfig {
    int width = 320;
    int height = 240;
    int fps = 25;
    // 0: raw pictures (the pin offers YV12, YUY2, UYVY and the RGB layouts);
    // else a FourCC the video encoder knows ("MP4S", "DX50", "MJPG", ...).
    uint32_t fourcc = 0;
    int64_t bitrate = 1'000'000;
    int gopSize = 25;
    int maxBFrames = 0;
    // Frames before the end of the stream; negative: endless.
    int64_t frameCount = -1;
    // Stamp samples with frame × (1 s ÷ fps); unstamped samples play at once.
    bool timestamps = true;
    std::string name = "test";
    // Burned-in time of frame 0 in milliseconds since 1970; 0: the time the
    // stream starts. A fixed time makes every run produce the same stream.
    int64_t clockMs = 0;
};

// Synthetic video: the moving test pattern with a burned-in clock and name,
// raw or compressed with libavcodec.
class TestSource : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C31-0000-4000-8000-000000000002}"_guid;
    // Only while the output pin is unconnected.
    virtual Result SetConfig(const TestSourceConfig& config) = 0;  // slot 3
    virtual Result GetConfig(TestSourceConfig* config) = 0;        // slot 4
};

}  // namespace vtl::graph
