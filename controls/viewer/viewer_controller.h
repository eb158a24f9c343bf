#pragma once
// The MPEG-4 view control without its window: properties, the state word,
// the start methods and the graph they build around the network source, the
// notification-to-event table, the caption contents, still pictures and
// camera control. The Qt widget (or nothing, for a hidden recorder) is a
// ViewSurface the controller talks to.
//
// Threads: everything here runs on the host's thread, the one that runs the
// Poster given to createWindow(). Graph notifications (message 1025) and
// connection-test results (0x2B10) arrive through a MessageTarget that posts
// them onto that Poster; serial data from the source's streaming thread is
// copied and posted the same way. Events are fired on the host's thread.
// Create, use and destroy a controller on that one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/viewer/caption.h"
#include "controls/viewer/screen_saver_guard.h"
#include "controls/viewer/viewer_defaults.h"
#include "filters/netsource/net_source_interfaces.h"
#include "platform/com/dispatch.h"
#include "platform/com/host_thread.h"
#include "platform/graph/event_queue.h"
#include "platform/graph/graph.h"
#include "platform/graph/renderers.h"
#include "platform/os/log.h"

namespace vtl::viewer {

using com::ComPtr;
using com::Variant;

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The control's window as the controller sees it.
class ViewSurface {
  public:
    virtual ~ViewSurface() = default;
    // The owner handed to the video renderer (a QWidget*), or null.
    virtual void* videoOwner() = 0;
    // Where the picture goes, in the owner's coordinates.
    virtual Rect clientRect() = 0;
    virtual void captionChanged(const CaptionState& caption) = 0;
    virtual void backgroundChanged(uint32_t bgr) = 0;
    virtual void showAboutBox() = 0;
};

struct ViewerProperties {
    std::string CameraName;
    int16_t CaptionData = 0;
    int32_t Channel = 0;
    std::string FileName;
    int32_t OCXState = 0;
    std::string ID;
    std::string IPAddress;
    int16_t OutputType = 0;
    std::string Password;
    int32_t Port = 0;
    int32_t SocketType = 0;
    int32_t FPSEvent = 0;
    bool EnableMotionEvent = false;
    bool EnableDIOEvent = false;
    uint32_t BkColor = 0x808080;
    int32_t ListenAudioVolume = 0;
    bool EnableAudio = false;
    bool CameraDigitalOutput = false;
    int16_t ViewNum = 0;
    int32_t AudioOutType = 0;
    int32_t CaptureFrame = 0;
    bool EnableCaptureFrame = false;
    int16_t MPEG4BitRate = 0;
    int16_t FrameHeight = 0;
    int16_t FrameWidth = 0;
    bool EnableSaveIDX = true;
    // Until the filter reports a frame-type mode: all frame types, no forced
    // I-frame interval.
    int16_t MPEGFrameType = 3;
    int16_t MPEGIFrameInterval = 0;
    bool EnableInternalCodec = false;
    int32_t MotionEventPostRecSec = 0;
    int32_t DIOEventPostRecSec = 0;
    bool EnableCenterPosition = false;
    std::string RelayAlias;
    std::string CameraModel;
};

class ViewerController {
  public:
    ViewerController();
    ~ViewerController();
    ViewerController(const ViewerController&) = delete;
    ViewerController& operator=(const ViewerController&) = delete;

    // The window's creation: the graph and the source filter, the filter's
    // defaults read back, the default account and address pushed. `surface`
    // may be null (a hidden recorder). False when the graph or the source
    // cannot be made.
    bool createWindow(std::shared_ptr<com::Poster> poster, ViewSurface* surface);
    bool hasWindow() const { return poster_ != nullptr; }
    // The widget is going away: nothing is drawn into it from now on.
    void detachSurface();

    com::EventSinks& events() { return sinks_; }

    // Properties by DISPID; a Put never fails visibly.
    Variant property(int32_t dispid) const;
    void putProperty(int32_t dispid, const Variant& value);
    const ViewerProperties& properties() const { return p_; }

    // Methods (DISPIDs 34…51).
    bool Capture(const std::string& fileName);
    bool Stop();
    bool Preview();
    bool PreviewCapture(const std::string& fileName);
    bool ToggleFullScreen();
    bool PutFrameResolution(int16_t height, int16_t width);
    bool PutAccount(const std::string& id, const std::string& password);
    bool PutAddress(const std::string& address, int32_t port, const std::string& relayAlias);
    bool PutOSD(int16_t textId, int16_t x, int16_t y, uint32_t colour, int16_t textLength,
                const std::string& text);
    bool FileSnapShot(const std::string& fileName);
    bool BufSnapShot(uint8_t* buffer, int32_t* size);
    bool PutCamCtlString(int16_t controlId, const std::string& value, int16_t byteSize);
    bool PutCamCtl(int16_t controlId, int32_t value, int16_t byteSize);
    bool PutServerFPS(int16_t fps);
    bool SetScreenMode(int32_t screenMode, int32_t pipOption);
    bool SetScreenUserMode(int32_t, int32_t, int32_t, int32_t, int32_t, int16_t) { return true; }
    bool PutCamCtlEx(int32_t channel, int16_t controlId, int32_t value, int16_t byteSize);
    bool PutCamCtlStringEx(int32_t channel, int16_t controlId, const std::string& value,
                           int16_t byteSize);
    void AboutBox();

    // From the window.
    void sizeChanged();
    // Esc leaves full screen, 'F'/'f' toggles; the caller raises KeyUp.
    void keyReleased(int key);
    bool fullScreen() const { return fullScreen_; }
    const CaptionState& caption() const { return caption_; }
    bool probeNeeded() const { return probeNeeded_; }

    // The window messages (normally posted through the controller's target).
    void handleMessage(uint32_t message, intptr_t wparam, intptr_t lparam);

    // The graph members, for tests and the about box.
    graph::Graph* graph() const { return graph_.get(); }
    graph::Filter* sourceFilter() const { return source_.get(); }
    graph::Filter* videoRenderer() const { return videoRenderer_.get(); }
    graph::Filter* audioRenderer() const { return audioRenderer_.get(); }

  private:
    struct Link;
    class Target;
    class Serial;
    enum class Start { Preview, Capture, PreviewCapture };

    void fire(int32_t dispid, std::initializer_list<Variant> args);
    bool start(Start kind, const std::string& fileName);
    bool buildGraph();
    bool videoBranch();
    bool audioBranch();
    bool runStep();
    void attachVideoWindow();
    void fallBackToInternalDecoder();
    bool reapplySettings();
    bool ensureSource();
    void readFilterDefaults();
    void dropFilter(ComPtr<graph::Filter>& filter);
    void restart();
    void connectionTestResult(int32_t code);
    void graphNotifications();
    void handleEvent(const graph::GraphEvent& e);
    void serialData(int32_t channel, int32_t portKind, std::vector<uint8_t> data);
    void layOutCaption();
    void removeCaption();
    void publishCaption();
    void pushServer();
    void pushAccount();
    ComPtr<netsource::INetSourceRecorder> recorder() const;
    ComPtr<graph::VideoWindow> videoWindow() const;

    os::Log log_{"OrvViewerCtrl"};
    ScreenSaverGuard screenSaver_;
    common::DeviceDefaults defaults_;
    com::EventSinks sinks_;
    ViewerProperties p_;

    std::shared_ptr<com::Poster> poster_;
    std::shared_ptr<Link> link_;
    ComPtr<com::MessageTarget> target_;
    ComPtr<netsource::SerialCallback> serial_;
    ViewSurface* surface_ = nullptr;

    ComPtr<graph::Graph> graph_;
    ComPtr<graph::Filter> source_;
    ComPtr<netsource::INetSourceSettings> settings_;
    ComPtr<netsource::INetSourceAudio> audio_;
    ComPtr<graph::Filter> decoder_;
    ComPtr<graph::Filter> videoRenderer_;
    ComPtr<graph::Filter> acmWrapper_;
    ComPtr<graph::Filter> audioRenderer_;

    bool probeNeeded_ = true;
    bool fullScreen_ = false;
    std::array<uint16_t, 4> motion_{};
    std::array<bool, 4> noSignal_{};
    bool digitalInput_ = false;
    CaptionState caption_;
};

}  // namespace vtl::viewer
