#pragma once
// The motion-JPEG receiver control without its window: properties and
// their on-set actions at the two filters, the state word, the start
// methods and the graph they build around the camera source and the audio
// receive filter, the notification-to-event table, the caption line, full
// screen and camera control. The Qt widget (or nothing, for a hidden
// recorder) is a control::Surface the controller talks to. Built on the
// control kit (controls/common).
//
// Threads: one lock per control (control::ControlLock) serialises every
// entry point, so a host may call from any thread; events raised during an
// entry are fired after the lock is released. Graph notifications (message
// 32769) arrive through a PostingLink onto the Poster given to
// createWindow(); the filters' own threads never call into the controller.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "controls/common/caption.h"
#include "controls/common/control_lock.h"
#include "controls/common/graph_assembler.h"
#include "controls/common/member_table.h"
#include "controls/common/screen_saver_guard.h"
#include "controls/common/surface.h"
#include "controls/receiver/receiver_ids.h"
#include "filters/audio/receive_interfaces.h"
#include "filters/mjpeg/mjpeg_interfaces.h"
#include "platform/com/dispatch.h"
#include "platform/com/host_thread.h"
#include "platform/com/posting_link.h"
#include "platform/os/log.h"

namespace vtl::receiver {

using com::ComPtr;
using com::Pointer;
using com::Variant;

// The stored value of every property, from the member table.
VTL_CONTROL_STORAGE(ReceiverProperties, VTL_RECEIVER_PROPERTIES)

// The caption line's text from the caption bits (pure, for the widget and tests).
struct ReceiverCaptionInputs {
    uint8_t bits = 0;
    int16_t viewNum = 0;
    int32_t fps = 0;
    std::string cameraName;
    std::string locationName;
    int32_t resolution = 0;
    bool motion = false;
    bool digitalInput = false;
};
std::string receiverCaptionText(const ReceiverCaptionInputs& in);

class ReceiverController {
  public:
    // Makes the graph and both filters and reads the filters' initial
    // values. When any of them cannot be had the controller stays failed:
    // a log line says why and every start method returns false.
    ReceiverController();
    ~ReceiverController();
    ReceiverController(const ReceiverController&) = delete;
    ReceiverController& operator=(const ReceiverController&) = delete;

    bool failed() const { return failed_; }
    // The window's creation; `surface` may be null (a hidden recorder).
    bool createWindow(std::shared_ptr<com::Poster> poster, control::Surface* surface);
    bool hasWindow() const;
    // The widget is going away: nothing is drawn into it from now on.
    void detachSurface();

    com::EventSinks& events() { return sinks_; }

    Variant property(int32_t dispid);
    void putProperty(int32_t dispid, const Variant& value);
    // A copy taken under the lock.
    ReceiverProperties properties();
    com::DispatchMap dispatchMap();
    std::vector<com::NamedValue> saveProperties();
    void loadProperties(std::span<const com::NamedValue> values);
    bool persists() const { return true; }

    // Methods (DISPIDs 32…74).
    bool Capture(const std::string& fileName);
    bool CloseGraph();
    bool GetAddress(Pointer outIP, Pointer outPort, Pointer outChannel);
    bool GetCameraName(Pointer outCameraName);
    bool GetFPS(Pointer outFPS);
    bool GetLocationName(Pointer outLocationName);
    bool GetLogin(Pointer outID, Pointer outPassword);
    bool GetOutputType(Pointer outOutputType);
    bool GetQuality(Pointer outQuality);
    bool GetResolution(Pointer outWidth, Pointer outHeight);
    bool GetSocketType(Pointer outSocketType);
    bool Preview();
    bool PreviewCapture(const std::string& fileName);
    bool PutAddress(const std::string& address, int32_t port, int32_t channel);
    bool PutCaptionData(int16_t caption);
    bool PutControlData(int16_t code, int16_t value);
    bool PutFPS(int32_t fps);
    bool PutLogin(const std::string& id, const std::string& password);
    bool PutOutputType(int32_t type);
    bool PutQuality(int32_t quality);
    bool PutResolution(int32_t width, int32_t height);
    bool PutSocketType(int32_t type);
    bool PutCaptureFPS(int32_t fps);
    bool GetCaptureFPS(Pointer outFPS);
    bool PutEnableCaptureFPS(int32_t on);
    bool GetEnableCaptureFPS(Pointer outOn);
    bool PutEnableMotionEvent(int32_t on);
    bool GetEnableMotionEvent(Pointer outOn);
    bool PutEnableDIOEvent(int32_t on);
    bool GetEnableDIOEvent(Pointer outOn);
    bool RunGraph();
    bool StopGraph();
    bool GetListenAudioVolume(Pointer outVolume);
    bool PutListenAudioVolume(int32_t volume);
    bool ToggleFullScreen();
    bool PutControlValue(int16_t id, int16_t kind, int16_t length, int32_t value,
                         const std::string& text, int32_t last);
    bool GetControlNumber(Pointer outCount);
    bool GetControlID(int32_t index, Pointer outId, Pointer outFlag, Pointer outInfoCount,
                      Pointer outValueCount);
    bool GetControlInfo(int16_t id, int16_t item, Pointer outKind, Pointer outLength,
                        Pointer outNumber, Pointer outText);
    bool GetControlValue(int16_t id, int16_t item, Pointer outKind, Pointer outLength,
                         Pointer outNumber, Pointer outText);
    bool RequestControlInfo(int16_t id);
    bool RequestControlValue(int16_t id);
    bool PutSnapShot(const std::string& fileName, int32_t kind);

    // From the window.
    void sizeChanged();
    // Esc leaves full screen, 'F'/'f' toggles; the caller raises KeyUp.
    void keyReleased(int key);
    bool fullScreen();
    control::CaptionState caption();
    // The window messages (normally posted through the controller's link).
    void handleMessage(uint32_t message, intptr_t wparam, intptr_t lparam);

    // The graph members, for tests.
    graph::Graph* graph() const { return graph_.graph(); }
    graph::Filter* sourceFilter() const { return source_.get(); }
    graph::Filter* audioFilter() const { return audio_.get(); }
    graph::Filter* videoRenderer() const { return graph_.videoRenderer(); }
    graph::Filter* audioRenderer() const { return graph_.audioRenderer(); }

  private:
    using Table = control::MemberTable<ReceiverController, ReceiverProperties>;
    static const Table& table();
    using Guard = control::ControlLock::Guard;

    template <class Event, class... Args>
    void raise(Event event, Args&&... args) {
        lock_.raise(event, std::forward<Args>(args)...);
    }
    void propertySet(int32_t dispid);
    void setState(int32_t state);
    bool construct();
    void readFilterDefaults();
    bool startable(const char* what);
    void setUpIndex();
    bool addOwnFilters();
    bool converterBranch();
    bool addRecorder();
    bool audioBranch(int32_t bit);
    bool runStep();
    bool closeGraph();
    bool stopGraph();
    void attachVideoWindow();
    void listen();
    void restart();
    void graphNotifications();
    void handleEvent(int32_t code, intptr_t p1, intptr_t p2);
    void layOutCaption();
    void removeCaption();
    void publishCaption();
    std::string readCameraName();
    std::string readLocationName();
    bool sendAddress();
    bool sendLogin();

    os::Log log_{"OrvOCX"};
    com::EventSinks sinks_;
    control::ControlLock lock_{sinks_};
    control::ScreenSaverGuard screenSaver_;

    // Everything below is guarded by lock_.
    ReceiverProperties p_;
    bool failed_ = false;
    std::shared_ptr<com::Poster> poster_;
    // Notifications reach us through the link; the graph may keep it after
    // we have gone, the cut link then drops them.
    ComPtr<com::PostingLink> link_;
    control::Surface* surface_ = nullptr;

    control::GraphAssembler graph_{log_};
    ComPtr<graph::Filter> source_;
    ComPtr<graph::Filter> audio_;
    ComPtr<mjpeg::ICameraVideo> video_;
    ComPtr<mjpeg::ICameraConnection> connection_;
    ComPtr<mjpeg::ICameraProperties> cameraProperties_;
    ComPtr<mjpeg::ICameraControl> cameraControl_;
    ComPtr<mjpeg::ICaptionSettings> captions_;
    ComPtr<mjpeg::IPreviewSettings> preview_;
    ComPtr<mjpeg::ICaptureSettings> capture_;
    ComPtr<audio::IAudioReceiveSettings> audioSettings_;
    // Members of one build, released at CloseGraph.
    ComPtr<graph::Filter> converter_;
    ComPtr<graph::Filter> mux_;
    ComPtr<graph::Filter> writer_;
    ComPtr<graph::Filter> videoNull_;
    ComPtr<graph::Filter> audioNull_;

    // The state word; GraphState shows it and cannot change it.
    int32_t state_ = 0;
    int32_t width_ = 0, height_ = 0;
    bool motion_ = false;
    bool digitalInput_ = false;
    bool fullScreen_ = false;
    control::CaptionState caption_;
};

}  // namespace vtl::receiver
