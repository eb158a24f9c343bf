#pragma once
// Building and taking down a control's media graph: filters made by class
// id, joined at their free pins, the video renderer from a fallback list, the
// audio branch with its volume, running, the video window attached to the
// control's window and detached again, notifications drained on the
// control's thread, and still pictures taken from the renderer.
//
// The assembler keeps the graph and the renderers it added; the control
// keeps its own filters (sources, decoders) and adds them here. Everything
// runs on the control's thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/com/host_thread.h"
#include "platform/graph/graph.h"
#include "platform/graph/renderers.h"
#include "platform/os/log.h"

namespace vtl::control {

using com::ComPtr;
using com::operator""_guid;

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct NamedClass {
    com::Guid clsid;
    const char* name;
};

// From the registry; empty when no module offers the class.
ComPtr<graph::Filter> createFilter(const com::Guid& clsid);
// The first of `candidates` the registry makes; `chosen` (when given) names it.
ComPtr<graph::Filter> createFirst(std::span<const NamedClass> candidates,
                                  const NamedClass** chosen = nullptr);

// Fallback lists, best first.
inline constexpr NamedClass kMjpegDecompressors[] = {
    {"{4C4CD9E1-F876-11D2-962F-00500471FDDC}"_guid, "PICVideo MJPEG Video Decompressor"},
    {"{301056D0-6DFF-11D2-9EEB-006008039E37}"_guid, "MS MJPEG Decompressor"},
};
inline constexpr NamedClass kAudioRenderers[] = {
    {graph::kDSoundAudioRendererClsid, graph::kDSoundAudioRendererName},
    {graph::kAudioRendererClsid, graph::kAudioRendererName},
};
// The first pin of `direction` that is not connected yet.
ComPtr<graph::Pin> firstFreePin(graph::Filter* filter, graph::PinDirection direction);
bool isConnected(graph::Pin* pin);

class GraphAssembler {
  public:
    explicit GraphAssembler(const os::Log& log) : log_(log) {}
    GraphAssembler(const GraphAssembler&) = delete;
    GraphAssembler& operator=(const GraphAssembler&) = delete;

    bool create();
    // Drops the renderers and the graph.
    void release();
    graph::Graph* graph() const { return graph_.get(); }
    explicit operator bool() const { return graph_ != nullptr; }

    bool add(graph::Filter* filter, const char* name);
    void remove(graph::Filter* filter);
    // Removes `filter` from the graph and releases it.
    void drop(ComPtr<graph::Filter>& filter);
    // Free outputs of `from` paired with free inputs of `to`, each output
    // with every input in turn, until one pair connects (the graph inserts
    // what the pair needs). At most `attempts` pairs are tried, so the
    // default joins only the first free output to the first free input.
    bool connect(graph::Filter* from, graph::Filter* to, int attempts = 1);
    // The first of `candidates` made and added under its own name; empty
    // when none. The caller keeps it.
    ComPtr<graph::Filter> addFirst(std::span<const NamedClass> candidates);
    // Takes every filter out of the graph and releases the renderers the
    // assembler holds. The filters a control keeps itself survive for its
    // next build.
    void removeAll();

    // The first of `candidates` that is made, added and connected below
    // `upstream`; it becomes the video renderer. False when none connects.
    bool connectVideoRenderer(graph::Filter* upstream, std::span<const NamedClass> candidates);
    // The first of `candidates` that is made and added becomes the video
    // renderer, not yet connected. False when none is made.
    bool addVideoRenderer(std::span<const NamedClass> candidates);
    graph::Filter* videoRenderer() const { return videoRenderer_.get(); }
    void dropVideoRenderer() { drop(videoRenderer_); }
    ComPtr<graph::VideoWindow> videoWindow() const;

    // The audio branch below output pin `pin` of `upstream`: with
    // `withWrapper` an ACM wrapper joins the graph first, then the audio
    // renderer (the DirectSound one, else the default) takes the pin. A
    // failure drops both.
    bool audioBranch(graph::Filter* upstream, int pin, bool withWrapper);
    // The branch's members in the graph, not yet connected: the ACM wrapper
    // (with `withWrapper`) and the first audio renderer that is made. A
    // failure drops both.
    bool addAudioFilters(bool withWrapper);
    graph::Filter* acmWrapper() const { return acmWrapper_.get(); }
    graph::Filter* audioRenderer() const { return audioRenderer_.get(); }
    void dropAudioBranch();
    bool setVolume(int32_t volume) const;
    bool volume(int32_t* volume) const;

    bool isRunning(uint32_t waitMs) const;
    // The default clock, then Run.
    bool run();
    void stop();

    // Graph notifications go to `target` as `message`; stopListening also
    // throws away what is queued.
    void listen(com::MessageTarget* target, uint32_t message);
    void stopListening();
    // Hands every queued notification to `handle`, which may stop or even
    // release the graph.
    void drainNotifications(const std::function<void(const graph::GraphEvent&)>& handle);

    // The video renderer draws into `owner` (a widget) at `where`.
    void attachVideoWindow(void* owner, Rect where);
    void moveVideoWindow(Rect where);
    void detachVideoWindow();
    // Out of sight and without an owner, as after a stop.
    void hideVideoWindow();
    bool setFullScreen(bool fullScreen);

    // Still pictures of what the renderer shows, as a packed DIB. With a null
    // `buffer`, `size` receives the size needed; a buffer smaller than that
    // fails and `size` receives the size needed.
    bool copyStill(uint8_t* buffer, int32_t* size) const;
    // Written as a BMP file.
    bool saveStill(const std::filesystem::path& path) const;

  private:
    const os::Log& log_;
    ComPtr<graph::Graph> graph_;
    ComPtr<graph::Filter> videoRenderer_;
    ComPtr<graph::Filter> acmWrapper_;
    ComPtr<graph::Filter> audioRenderer_;
};

}  // namespace vtl::control
