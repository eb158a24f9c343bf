#pragma once
// The MPEG-4 view control without its window: properties, the state word,
// the start methods and the graph they build around the network source, the
// notification-to-event table, the caption contents, still pictures and
// camera control. The Qt widget (or nothing, for a hidden recorder) is a
// control::Surface the controller talks to. Built on the control kit
// (controls/common): the member table, the graph assembler, the posting link.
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

#include "controls/common/caption.h"
#include "controls/common/graph_assembler.h"
#include "controls/common/member_table.h"
#include "controls/common/screen_saver_guard.h"
#include "controls/common/surface.h"
#include "controls/viewer/viewer_defaults.h"
#include "controls/viewer/viewer_ids.h"
#include "filters/netsource/net_source_interfaces.h"
#include "platform/com/dispatch.h"
#include "platform/com/host_thread.h"
#include "platform/com/posting_link.h"
#include "platform/graph/graph.h"
#include "platform/os/log.h"

namespace vtl::viewer {

using com::ComPtr;
using com::Variant;
using control::CaptionState;

// The stored value of every property, from the member table.
VTL_CONTROL_STORAGE(ViewerProperties, VTL_VIEWER_PROPERTIES)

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
    bool createWindow(std::shared_ptr<com::Poster> poster, control::Surface* surface);
    bool hasWindow() const { return poster_ != nullptr; }
    // The widget is going away: nothing is drawn into it from now on.
    void detachSurface();

    com::EventSinks& events() { return sinks_; }

    // Properties by DISPID; a Put never fails visibly.
    Variant property(int32_t dispid) const;
    void putProperty(int32_t dispid, const Variant& value);
    const ViewerProperties& properties() const { return p_; }
    // What the control object is made of: every member of the table, bound to us.
    com::DispatchMap dispatchMap();
    std::vector<com::NamedValue> saveProperties() const;
    void loadProperties(std::span<const com::NamedValue> values);
    bool persists() const;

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
    graph::Graph* graph() const { return graph_.graph(); }
    graph::Filter* sourceFilter() const { return source_.get(); }
    graph::Filter* videoRenderer() const { return graph_.videoRenderer(); }
    graph::Filter* audioRenderer() const { return graph_.audioRenderer(); }

  private:
    class Serial;
    enum class Start { Preview, Capture, PreviewCapture };
    using Table = control::MemberTable<ViewerController, ViewerProperties>;
    static const Table& table();

    template <class Event, class... Args>
    void fire(Event event, Args&&... args) {
        control::fire(sinks_, event, std::forward<Args>(args)...);
    }
    // What setting a property does besides storing it.
    void propertySet(int32_t dispid);
    bool bufSnapShotCall(com::Pointer buffer, com::Pointer size);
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

    os::Log log_{"OrvViewerCtrl"};
    control::ScreenSaverGuard screenSaver_;
    common::DeviceDefaults defaults_;
    com::EventSinks sinks_;
    ViewerProperties p_;

    std::shared_ptr<com::Poster> poster_;
    // Messages and serial data reach us through the link; the filter may
    // keep both after we have gone, the cut link then drops them.
    ComPtr<com::PostingLink> link_;
    ComPtr<netsource::SerialCallback> serial_;
    control::Surface* surface_ = nullptr;

    control::GraphAssembler graph_{log_};
    ComPtr<graph::Filter> source_;
    ComPtr<netsource::INetSourceSettings> settings_;
    ComPtr<netsource::INetSourceAudio> audio_;
    ComPtr<graph::Filter> decoder_;

    bool probeNeeded_ = true;
    bool fullScreen_ = false;
    std::array<uint16_t, 4> motion_{};
    std::array<bool, 4> noSignal_{};
    bool digitalInput_ = false;
    CaptionState caption_;
};

}  // namespace vtl::viewer
