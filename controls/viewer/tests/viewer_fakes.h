/*
 * Fakes for the graph members a view control builds: a network source, a video renderer and an
 * audio renderer, each a COM-style object that answers for several interfaces through one shared
 * reference count. The source logs calls under a mutex and keeps a few stored settings; tests read
 * the log and push connection-test results and serial data through it. The video renderer keeps
 * the latest picture and a frame count, also under a mutex, and the audio renderer keeps only an
 * atomic volume. Free functions install the fakes in the registry and can take the audio renderers
 * away.
 */
#pragma once
// Stand-ins for the graph members a view control builds with, registered
// in-process under the class ids the control asks for: a network source
// whose every call is logged and whose notifications and connection-test
// results the test sends, a video renderer with a settable picture, an audio
// renderer with a volume. Plus an event recorder and a surface.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "controls/common/testing/control_testing.h"
#include "controls/viewer/viewer_controller.h"
#include "filters/netsource/net_source_interfaces.h"
#include "platform/graph/base_filter.h"
#include "platform/graph/renderer_filter.h"
#include "platform/graph/renderers.h"

namespace vtl::viewer::testing {

using com::Result;

// Several interface bases each declare the refcounting trio, and the single overrides below serve
// every one of them, so any interface pointer handed out counts against the same BaseFilter.
class FakeNetSource final : public graph::BaseFilter,
                            public netsource::INetSourceSettings,
                            public netsource::INetSourceAudio,
                            public netsource::INetSourceRecorder,
                            public netsource::INetSourceScreen,
                            public netsource::INetSourceStatus,
                            public netsource::INetSourceSerial {
  public:
    // Declared out of line, so a test's view of which instance is "last" depends on what the
    // constructor and destructor record.
    FakeNetSource();
    ~FakeNetSource() override;
    // The one made last (a control makes one per window).
    static FakeNetSource* last();

    Result QueryInterface(const com::Guid& iid, void** out) override {
        return BaseFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    // Test side.
    std::vector<std::string> calls();
    // Empties the log so later count and called checks only see what follows.
    void clearCalls();
    bool called(const std::string& call);
    int count(const std::string& call);
    // Sends a connection-test result code toward the target handed to StartConnectionTest; with no
    // such call first there is no target stored.
    void postTestResult(int32_t code);
    // Delivers bytes as if they came from the device's serial port, through the callback the
    // control registered with SetSerialCallback.
    void sendSerial(int32_t channel, int32_t portKind, const std::vector<uint8_t>& data);

    // Public and outside what mutex_ guards: set them before the control starts reading, not while
    // it runs on another thread.
    int32_t width = 320, height = 240, videoCodec = 3, audioCodec = 1;
    bool internal = false, capturing = false, refuseAccount = false;
    std::string model = "R24C", cameraName = "fake cam";

    // INetSourceSettings
    Result SetServer(const char* address, int32_t port, const char* alias) override;
    // Getters the control is not expected to call report E_NOTIMPL, so a test notices if one is
    // reached.
    Result GetServer(char*, int32_t, int32_t*, char*, int32_t) override { return com::E_NOTIMPL; }
    Result SetChannel(int32_t channel) override;
    Result GetChannel(int32_t* channel) override;
    Result SetAccount(const char* user, const char* password) override;
    Result GetAccount(char*, int32_t, char*, int32_t) override { return com::E_NOTIMPL; }
    // Accepts, so the control's own refusal is what a test sees.
    Result Reserved(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override;
    Result SetDigitalOutput(int32_t on) override;
    Result GetBitrate(uint16_t* bitrate) override;
    Result SetBitrate(uint16_t bitrate) override;
    Result SetResolution(int32_t width, int32_t height) override;
    // Height comes before width here, the reverse of SetResolution; callers must pass the pointers
    // in this order.
    Result GetResolution(int32_t* height, int32_t* width) override;
    Result SetVideoCodec(int32_t index) override;
    Result GetVideoCodec(int32_t* index) override;
    Result SetFrameTypeMode(int32_t mode) override;
    Result SetIFrameInterval(int32_t interval) override;
    Result GetCameraName(char* name) override;
    Result SetServerFps(int32_t fps) override;
    Result CameraControl(int32_t channel, int32_t controlId, const uint8_t* data,
                         int32_t length) override;
    Result SetEventPostRecord(int32_t dio, int32_t motion) override;
    Result GetEventPostRecord(int32_t* dio, int32_t* motion) override;
    Result SetRecordFrameTypes(int32_t mode) override;
    Result GetRecordFrameTypes(int32_t* mode) override;
    Result SetRecordFrameFilter(int32_t on) override;
    Result GetRecordFrameFilter(uint8_t* on) override;
    Result SetMotionEventRecord(int32_t on) override;
    Result GetMotionEventRecord(uint8_t* on) override;
    Result SetDioEventRecord(int32_t on) override;
    Result GetDioEventRecord(uint8_t* on) override;
    Result SetInternalDecoder(int32_t on) override;
    Result GetInternalDecoder(uint8_t* on) override;
    // The target is kept in testTarget_, which holds a reference until it is replaced or the
    // source goes away.
    Result StartConnectionTest(com::MessageTarget* window) override;
    // INetSourceAudio
    Result SetAudioCodec(int32_t index) override;
    Result GetAudioCodec(int32_t* index) override;
    Result GetAudioFormat(int32_t*, int32_t*, int32_t*) override { return com::E_NOTIMPL; }
    Result SetAudioFormat(int32_t, int32_t, int32_t) override { return com::E_NOTIMPL; }
    // INetSourceRecorder
    Result SetSaveIndex(int32_t on) override;
    Result GetSaveIndex(int32_t*) override { return com::E_NOTIMPL; }
    // Its stored state is the public capturing field, which GetCapture reports back.
    Result SetCapture(int32_t on) override;
    Result GetCapture(int32_t* on) override;
    Result SetRecordFile(const char* path) override;
    Result GetRecordFile(char*, int32_t) override { return com::E_NOTIMPL; }
    Result SetRecordAudio(int32_t on) override;
    Result GetRecordAudio(int32_t*) override { return com::E_NOTIMPL; }
    Result StartRecording() override;
    Result StopRecording() override;
    // INetSourceScreen
    Result SendScreenMode(int32_t mode, int32_t c1, int32_t c2, int32_t c3, int32_t c4) override;
    Result SendViewWindow(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) override {
        return com::E_NOTIMPL;
    }
    // INetSourceStatus
    Result GetViewWindow(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint8_t*) override {
        return com::E_NOTIMPL;
    }
    // size bounds how much of model may be written into the caller's buffer.
    Result GetModel(char* model, int32_t size) override;
    Result GetVideoLoss(int32_t, uint8_t*) override { return com::E_NOTIMPL; }
    // INetSourceSerial
    Result SetSerialCallback(netsource::SerialCallback* callback) override;

  protected:
    // Maps an interface id to the matching base; QueryInterface reaches it through BaseFilter.
    void* findInterface(const com::Guid& iid) override;
    Result OnRun(graph::ReferenceTime) override;
    void OnStop() override;

  private:
    // Takes the call text by value and appends it to calls_ under mutex_.
    void log(std::string call);

    std::mutex mutex_;  // guards calls_ and the stored settings below
    std::vector<std::string> calls_;
    // Defaults a test sees before the control changes them: channel 1, no DIO or motion
    // post-record.
    int32_t channel_ = 1, frameTypes_ = 0, dio_ = 0, motion_ = 0;
    // Reported by GetBitrate until SetBitrate stores another value.
    uint16_t bitrate_ = 1000;
    com::ComPtr<com::MessageTarget> testTarget_;
    com::ComPtr<netsource::SerialCallback> serial_;
};

// Accepts 24-bit RGB pictures and keeps the latest as a packed DIB.
class FakeVideoRenderer final : public graph::RendererFilter, public graph::VideoWindow {
  public:
    FakeVideoRenderer();
    Result QueryInterface(const com::Guid& iid, void** out) override {
        return RendererFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return RendererFilter::AddRef(); }
    uint32_t Release() override { return RendererFilter::Release(); }
    // Same rule as FakeNetSource::last: the most recently constructed renderer.
    static FakeVideoRenderer* last();

    // A picture as if it had been shown: rows top-down, 3 bytes (B, G, R) a pixel.
    void show(int width, int height, const std::vector<uint8_t>& topDownBgr);
    // Counts pictures taken in, read under mutex_ so a test may poll it while samples arrive.
    int64_t frames();

    Result SetOwner(void* owner) override;
    Result SetWindowPosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
    Result SetVisible(bool visible) override;
    Result SetFullScreen(bool fullScreen) override;
    Result GetFullScreen(bool* fullScreen) override;
    // With a null image buffer only the size is filled in; the BufSnapShot check relies on this.
    Result GetCurrentImage(int32_t* size, uint8_t* image) override;

    bool visible = false, fullScreen = false;
    // Records the last SetWindowPosition rectangle for tests to compare.
    control::Rect position;

  protected:
    void* findInterface(const com::Guid& iid) override;
    Result CheckMediaType(const graph::MediaType& type) override;
    // Where each incoming sample replaces dib_ and bumps frames_.
    Result DoRenderSample(graph::Sample* sample) override;

  private:
    std::mutex mutex_;  // guards dib_ and frames_
    // A 40-byte header followed by rows padded to four bytes: a 2×2 picture has 6 bytes a row
    // padded to 8, so 40 + 2 × 8 = 56.
    std::vector<uint8_t> dib_;
    int64_t frames_ = 0;
};

class FakeAudioRenderer final : public graph::RendererFilter, public graph::BasicAudio {
  public:
    FakeAudioRenderer();
    Result QueryInterface(const com::Guid& iid, void** out) override {
        return RendererFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return RendererFilter::AddRef(); }
    uint32_t Release() override { return RendererFilter::Release(); }
    Result SetVolume(int32_t volume) override {
        volume_ = volume;
        return com::S_OK;
    }
    Result GetVolume(int32_t* volume) override {
        *volume = volume_;
        return com::S_OK;
    }

  protected:
    void* findInterface(const com::Guid& iid) override;
    Result CheckMediaType(const graph::MediaType& type) override;
    Result DoRenderSample(graph::Sample*) override { return com::S_OK; }

  private:
    // Atomic so SetVolume and GetVolume need no lock; starts at 0.
    std::atomic<int32_t> volume_{0};
};

// Registers the fakes (after the module folder was scanned, so they win).
void registerFakeSource();
// Call after the registry has scanned the module folder, as the test suites do through
// com::Registry::instance().
void registerFakeRenderers();
// Makes the audio renderers absent again.
void removeAudioRenderers();

using control::testing::EventLog;
using control::testing::FakeSurface;
using control::testing::FiredEvent;

}  // namespace vtl::viewer::testing
