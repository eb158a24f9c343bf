/*
 * Drives a network camera viewer: it owns a media graph holding the network source filter, builds
 * video, audio and recording branches on start, and turns filter and graph notifications into
 * control events. Properties live in p_ and pass through the shared table, while propertySet
 * forwards each stored change to the source's settings interface. createWindow must succeed first,
 * because it creates the graph, the source and the posting link that ensureSource, start and the
 * message handlers rely on. After an address change, start only launches a connection test, and
 * the graph is built when the login result comes back through handleMessage. Serial data and graph
 * notifications reach the controller as messages posted through link_.
 */
#include "controls/viewer/viewer_controller.h"

#include <cstring>

#include "common/notification_codes.h"
#include "controls/common/hex_text.h"
#include "platform/graph/renderers.h"

namespace vtl::viewer {
namespace notify = common::notify;
using com::S_OK;
using com::succeeded;
using control::NamedClass;
using graph::Filter;

namespace {

// Name under which the source is added to the graph; buildGraph adds it only when no filter of its
// class is already present.
constexpr const char* kSourceName = "Orv MPEG4 source Filter";
// Wait given to graph_.isRunning in runStep before deciding whether the graph must be run again.
constexpr uint32_t kStateWaitMs = 100;
// Size of the zeroed buffer PutCamCtlStringEx hands to CameraControl; the byte count it passes is
// capped at 255 first, so it never exceeds this.
constexpr size_t kCamCtlBufferBytes = 2048;
// The control-value length travels as one byte.
constexpr int kMaxCamCtlTextBytes = 255;
// A numeric camera control carries at most the four little-endian bytes of an int32.
constexpr int kMaxCamCtlValueBytes = 4;

// Preferred external decoder: videoBranch tries this class first whenever the internal decoder is
// off.
constexpr NamedClass kFfdshowDecoder{"{04FE9017-F873-410E-871E-AB91661A4EF7}"_guid,
                                     "FFDSHOW MPEG-4 Video Decoder"};
// Fallback for OutputType 2, tried before the next entry.
constexpr NamedClass kMsMpeg4Decoder{"{82CCD3E0-F71A-11D0-9FE5-00609778EA66}"_guid,
                                     "Microsoft MPEG4 Video Decoder"};
// Fallback for OutputType 2 when the previous entry fails, and the only fallback tried for
// OutputType 3.
constexpr NamedClass kDivxDecoder{"{78766964-0000-0010-8000-00AA00389B71}"_guid,
                                  "DIVX Deux Video Decoder"};
// Renderers in order of preference for connectVideoRenderer; the span below skips the first entry.
constexpr NamedClass kVideoRenderers[] = {
    {graph::kVideoMixingRenderer9Clsid, graph::kVideoMixingRenderer9Name},
    {graph::kVideoMixingRenderer7Clsid, graph::kVideoMixingRenderer7Name},
    {graph::kLegacyVideoRendererClsid, graph::kLegacyVideoRendererName},
};
// With the internal decoder the first renderer cannot take the pictures.
constexpr std::span<const NamedClass> kInternalDecoderRenderers{kVideoRenderers + 1, 2};

// Assembles a little-endian 32-bit value whatever the host byte order; for example, bytes 01 02 00
// 00 give 0x0201, which is 513.
uint32_t readLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Serial data arrives on the source's streaming thread with borrowed bytes:
// copy them and raise the event on the host's thread. The filter keeps this
// object until it goes itself (it refuses to be given none); once the link
// is cut nothing reaches the controller.
class ViewerController::Serial final : public com::ComObject<netsource::SerialCallback> {
  public:
    // The link is held by reference count, so the filter can still post through it after the
    // controller is gone; the raw controller pointer is dereferenced only inside posted work.
    Serial(ComPtr<com::PostingLink> link, ViewerController* controller)
        : link_(std::move(link)), controller_(controller) {}
    void OnSerialData(int32_t channel, int32_t portKind, int32_t size,
                      const uint8_t* data) override {
        // A null pointer or a non-positive size gives an empty copy, which serialData passes on as
        // a null pointer with size 0.
        std::vector<uint8_t> copy;
        if (data && size > 0) copy.assign(data, data + size);
        // The lambda owns the moved vector, so the bytes outlive this callback; mutable lets the
        // vector be moved again into serialData.
        link_->post([c = controller_, channel, portKind, copy = std::move(copy)]() mutable {
            c->serialData(channel, portKind, std::move(copy));
        });
    }

  private:
    const ComPtr<com::PostingLink> link_;
    ViewerController* const controller_;
};

// Built once on first use from the property, method and event lists and then shared by every
// controller; get, put, save, load and dispatch all go through it.
const ViewerController::Table& ViewerController::table() {
    using Self = ViewerController;
    static const Table rows = VTL_CONTROL_TABLE(ViewerProperties, VTL_VIEWER_PROPERTIES,
                                                VTL_VIEWER_METHODS, VTL_VIEWER_EVENTS);
    return rows;
}

// Only the defaults are loaded here; no graph or source exists until createWindow.
ViewerController::ViewerController() : defaults_(loadViewerDefaults()) {}

// Order matters: the link is cut first so posted messages cannot reach a half-destroyed object,
// Stop tears down the branches while the source interfaces still exist, and the source leaves the
// graph before the graph is released.
ViewerController::~ViewerController() {
    if (link_) link_->cut();
    Stop();
    settings_.reset();
    audio_.reset();
    graph_.remove(source_.get());
    source_.reset();
    graph_.release();
}

// ---- window ---------------------------------------------------------------

bool ViewerController::createWindow(std::shared_ptr<com::Poster> poster,
                                    control::Surface* surface) {
    // A second call, or a call without a poster, fails without touching the existing graph.
    if (hasWindow() || !poster) return false;
    graph_.create();
    source_ = control::createFilter(netsource::kNetSourceClsid);
    if (!graph_ || !source_) {
        log_.error("cannot create the graph or the network source");
        graph_.release();
        source_.reset();
        return false;
    }
    // Messages posted through the link are dispatched to handleMessage; the callback captures
    // this, so the link must be cut before the controller goes away.
    link_ = com::makeObject<com::PostingLink>(
        poster, [this](uint32_t message, intptr_t wparam, intptr_t lparam) {
            handleMessage(message, wparam, lparam);
        });
    // Must exist before ensureSource runs, because ensureSource hands it to the filter as the
    // serial callback.
    serial_ = com::makeObject<Serial>(link_, this);
    // On failure the link is cut, so the serial object the filter may still hold cannot post into
    // this controller.
    if (!ensureSource()) {
        link_->cut();
        graph_.release();
        source_.reset();
        return false;
    }
    // The poster and surface are kept only after the source and its interfaces are ready.
    poster_ = std::move(poster);
    surface_ = surface;
    // Properties first take the filter's current settings, and then the saved account and address
    // are pushed; PutAddress also marks the connection for a test before the next start.
    readFilterDefaults();
    PutAccount(defaults_.user, defaults_.password);
    PutAddress(defaults_.address, kDefaultPort, "");
    if (surface_) surface_->backgroundChanged(p_.BkColor.value);

    // A container may have written a state before the window existed.
    if (p_.OCXState != 0) {
        // These are the attach, listen and run steps that buildGraph ends with, applied to a state
        // restored before the window existed.
        if (p_.OCXState & state::kPreview) attachVideoWindow();
        graph_.listen(link_.get(), kGraphNotifyMessage);
        layOutCaption();
        if (!(p_.OCXState & state::kRunning)) runStep();
    }
    return true;
}

// The video window is detached before the surface pointer is dropped, so later attachVideoWindow
// and publishCaption calls see null and do nothing.
void ViewerController::detachSurface() {
    graph_.detachVideoWindow();
    surface_ = nullptr;
}

// Creates the source if needed and registers the serial callback again on each call. It succeeds
// only when both the settings and audio interfaces exist, and later code uses them without further
// null checks.
bool ViewerController::ensureSource() {
    if (!source_) source_ = control::createFilter(netsource::kNetSourceClsid);
    if (!source_) return false;
    if (auto serial = source_.as<netsource::INetSourceSerial>())
        serial->SetSerialCallback(serial_.get());
    settings_ = source_.as<netsource::INetSourceSettings>();
    audio_ = source_.as<netsource::INetSourceAudio>();
    return settings_ && audio_;
}

// A property is overwritten only when its getter succeeds, so a failing getter leaves the loaded
// or default value in place.
void ViewerController::readFilterDefaults() {
    int32_t value = 0;
    uint16_t bitrate = 0;
    uint8_t flag = 0;
    if (succeeded(audio_->GetAudioCodec(&value))) p_.AudioOutType = value;
    if (succeeded(settings_->GetChannel(&value))) p_.Channel = value;
    if (succeeded(settings_->GetRecordFrameTypes(&value))) p_.CaptureFrame = value;
    // The unsigned bitrate is stored in a signed 16-bit property; for example, 40000 reads back as
    // -25536.
    if (succeeded(settings_->GetBitrate(&bitrate))) p_.MPEG4BitRate = static_cast<int16_t>(bitrate);
    if (succeeded(settings_->GetVideoCodec(&value))) p_.OutputType = static_cast<int16_t>(value);
    if (succeeded(settings_->GetDioEventRecord(&flag))) p_.EnableDIOEvent = flag != 0;
    if (succeeded(settings_->GetMotionEventRecord(&flag))) p_.EnableMotionEvent = flag != 0;
    if (succeeded(settings_->GetRecordFrameFilter(&flag))) p_.EnableCaptureFrame = flag != 0;
    if (succeeded(settings_->GetInternalDecoder(&flag))) p_.EnableInternalCodec = flag != 0;
}

// Queried on each call rather than cached; it is null when there is no source or the source offers
// no recording.
ComPtr<netsource::INetSourceRecorder> ViewerController::recorder() const {
    return source_ ? source_.as<netsource::INetSourceRecorder>() : nullptr;
}

// ---- properties -------------------------------------------------------------

Variant ViewerController::property(int32_t dispid) const {
    return table().get(p_, dispid);
}

void ViewerController::putProperty(int32_t dispid, const Variant& value) {
    table().put(*this, p_, dispid, value);
}

// Both callbacks go through property and putProperty, so access by dispatch and direct calls share
// one path.
com::DispatchMap ViewerController::dispatchMap() {
    return table().dispatchMap(
        *this, [this](int32_t dispid) { return property(dispid); },
        [this](int32_t dispid, const Variant& value) { putProperty(dispid, value); });
}

std::vector<com::NamedValue> ViewerController::saveProperties() const {
    return table().save(p_);
}

void ViewerController::loadProperties(std::span<const com::NamedValue> values) {
    table().load(*this, p_, values);
}

bool ViewerController::persists() const {
    return table().persists();
}

// Without a source the value stays only in p_; reapplySettings pushes it later.
void ViewerController::pushServer() {
    if (settings_) settings_->SetServer(p_.IPAddress.c_str(), p_.Port, p_.RelayAlias.c_str());
}

void ViewerController::pushAccount() {
    if (settings_) settings_->SetAccount(p_.ID.c_str(), p_.Password.c_str());
}

// Reads values already stored in p_. Each case forwards its value to the filter, the surface or
// the graph, and properties without a case are only stored.
void ViewerController::propertySet(int32_t dispid) {
    auto* s = settings_.get();
    switch (dispid) {
        case prop::CaptionData:
            // Only the low byte selects caption items, so a value such as 0x100 hides the caption.
            if (p_.CaptionData & 0xFF) {
                layOutCaption();
            } else {
                removeCaption();
            }
            break;
        case prop::Channel:
            if (s) s->SetChannel(p_.Channel);
            break;
        case prop::ID:
        case prop::Password:
            pushAccount();
            break;
        case prop::IPAddress:
        case prop::Port:
        case prop::RelayAlias:
            pushServer();
            break;
        case prop::OutputType:
            // Codec, audio codec and frame-type values are cut to their low byte before they reach
            // the filter.
            if (s) s->SetVideoCodec(p_.OutputType & 0xFF);
            break;
        case prop::EnableMotionEvent:
            if (s) s->SetMotionEventRecord(p_.EnableMotionEvent);
            break;
        case prop::EnableDIOEvent:
            if (s) s->SetDioEventRecord(p_.EnableDIOEvent);
            break;
        case prop::BkColor:
            if (surface_) surface_->backgroundChanged(p_.BkColor.value);
            break;
        case prop::ListenAudioVolume:
            graph_.setVolume(p_.ListenAudioVolume);
            break;
        case prop::CameraDigitalOutput:
            if (s) s->SetDigitalOutput(p_.CameraDigitalOutput);
            break;
        case prop::ViewNum:
            layOutCaption();
            break;
        case prop::AudioOutType:
            if (audio_) audio_->SetAudioCodec(p_.AudioOutType & 0xFF);
            break;
        case prop::CaptureFrame:
            if (s) s->SetRecordFrameTypes(p_.CaptureFrame);
            break;
        case prop::EnableCaptureFrame:
            if (s) s->SetRecordFrameFilter(p_.EnableCaptureFrame);
            break;
        case prop::MPEG4BitRate:
            if (s) {
                // The filter may adjust the requested bitrate, so the value it reports back
                // replaces the property; if that read fails, the requested value stays.
                s->SetBitrate(static_cast<uint16_t>(p_.MPEG4BitRate));
                uint16_t actual = 0;
                if (succeeded(s->GetBitrate(&actual)))
                    p_.MPEG4BitRate = static_cast<int16_t>(actual);
            }
            break;
        case prop::EnableSaveIDX:
            if (auto r = recorder()) r->SetSaveIndex(p_.EnableSaveIDX);
            break;
        case prop::MPEGFrameType:
            if (s) s->SetFrameTypeMode(p_.MPEGFrameType & 0xFF);
            break;
        case prop::MPEGIFrameInterval:
            if (s) s->SetIFrameInterval(p_.MPEGIFrameInterval);
            break;
        case prop::EnableInternalCodec:
            if (s) s->SetInternalDecoder(p_.EnableInternalCodec);
            break;
        case prop::MotionEventPostRecSec:
        case prop::DIOEventPostRecSec:
            // Both durations are sent together, so a change to either one also resends the other.
            if (s) s->SetEventPostRecord(p_.DIOEventPostRecSec, p_.MotionEventPostRecSec);
            break;
        default:
            break;
    }
}

// ---- start methods ----------------------------------------------------------

bool ViewerController::Preview() {
    return start(Start::Preview, {});
}
bool ViewerController::Capture(const std::string& fileName) {
    return start(Start::Capture, fileName);
}
bool ViewerController::PreviewCapture(const std::string& fileName) {
    return start(Start::PreviewCapture, fileName);
}

// Common path of the three start methods. It picks a transition from the current state and writes
// the new state, then tests the connection, switches the record file of the running graph, or
// builds the graph.
bool ViewerController::start(Start kind, const std::string& fileName) {
    // The capture kinds need a file name; an empty one fails without any event.
    if (kind != Start::Preview && fileName.empty()) return false;
    if (!hasWindow()) {
        // Without a window there is no graph to build, and this is reported as a server error.
        fire(event::ServerError);
        return false;
    }
    enum class Step { Build, StopBuild, SwitchFile, EndRecordingBuild };
    using enum Step;
    // Rows: Preview, Capture, PreviewCapture; columns: the state's low nibble.
    static constexpr Step kTable[3][4] = {
        {Build, StopBuild, StopBuild, EndRecordingBuild},
        {Build, StopBuild, SwitchFile, StopBuild},
        {Build, SwitchFile, StopBuild, SwitchFile},
    };
    // Only the two low bits index the table, giving columns 0 to 3. For example, Capture in mode 2
    // gives SwitchFile, which keeps the graph and changes only the file, and Preview in mode 3
    // gives EndRecordingBuild.
    const int mode = p_.OCXState & 0x3;
    const Step step = kTable[static_cast<int>(kind)][mode];

    // Null when the source offers no recording; every use below checks for that.
    auto rec = recorder();
    bool wasCapturing = false;
    switch (step) {
        case Build:
            break;
        case StopBuild:
            Stop();
            break;
        case EndRecordingBuild:
            // Only the recording ends here; the graph is then rebuilt by buildGraph, because the
            // step is not SwitchFile.
            if (rec) {
                rec->SetCapture(0);
                rec->StopRecording();
            }
            break;
        case SwitchFile: {
            int32_t on = 0;
            // Records whether capture was already on, so that recording is started below only when
            // it was not.
            if (rec && succeeded(rec->GetCapture(&on))) wasCapturing = on != 0;
            if (rec) rec->SetCapture(1);
            break;
        }
    }
    // The file name is stored for both capture kinds, and the index setting is applied again
    // before recording starts.
    if (kind != Start::Preview) {
        p_.FileName = fileName;
        if (rec) rec->SetSaveIndex(p_.EnableSaveIDX);
    }
    const bool audio = p_.EnableAudio;
    switch (kind) {
        case Start::Preview:
            // The state is replaced as a whole from the kind and the audio flag; for example,
            // PreviewCapture gives 0x703 with audio and 3 without.
            p_.OCXState = audio ? 0x101 : 1;
            break;
        case Start::Capture:
            p_.OCXState = audio ? 0x202 : 2;
            break;
        case Start::PreviewCapture:
            p_.OCXState = audio ? 0x703 : 3;
            break;
    }

    // After an address change, start only launches a connection test and returns true;
    // connectionTestResult builds the graph when the login result arrives.
    if (probeNeeded_) {
        if (com::failed(settings_->StartConnectionTest(link_.get()))) {
            // A test that never starts would leave the control waiting forever.
            Stop();
            return false;
        }
        return true;
    }
    // The running graph keeps going and only the record file changes; a failure stops everything.
    if (step == SwitchFile) {
        if (!rec || com::failed(rec->SetRecordFile(p_.FileName.c_str()))) {
            Stop();
            return false;
        }
        if (!wasCapturing) {
            rec->SetRecordAudio(p_.EnableAudio);
            rec->StartRecording();
        }
        p_.OCXState |= state::kRunning;
        return true;
    }
    return buildGraph();
}

// Builds from the state that start just wrote: the source is added once, then each branch its bits
// ask for. Any failure stops everything and clears the state, so the control reads as idle.
bool ViewerController::buildGraph() {
    const int32_t s = p_.OCXState;
    auto fail = [&] {
        Stop();
        p_.OCXState = 0;
        return false;
    };
    if (!ensureSource()) return fail();
    ComPtr<Filter> present;
    // The source can already be in the graph, so it is added only when no filter of its class is
    // found.
    if (graph_.graph()->FindFilterByClass(netsource::kNetSourceClsid, present.put()) != S_OK) {
        if (!graph_.add(source_.get(), kSourceName)) return fail();
    }
    if ((s & state::kPreview) && !videoBranch()) return fail();
    if ((s & state::kPreviewAudio) && !audioBranch()) return fail();
    if (s & state::kCapture) {
        auto rec = recorder();
        if (!rec) return fail();
        int32_t on = 0;
        // The result of GetCapture is not checked; on stays 0 when the call fails, and capture is
        // then switched on.
        rec->GetCapture(&on);
        if (!on) rec->SetCapture(1);
        rec->SetRecordAudio(p_.EnableAudio);
        rec->SetRecordFile(p_.FileName.c_str());
    }
    if (s & state::kPreview) attachVideoWindow();
    graph_.listen(link_.get(), kGraphNotifyMessage);
    if (!runStep()) return fail();
    if (s & state::kPreviewAudio) graph_.setVolume(p_.ListenAudioVolume);
    return true;
}

// Runs the graph unless it already reports running within kStateWaitMs, then sets the running bit.
// It fails when the state is idle or there is no window.
bool ViewerController::runStep() {
    if (!hasWindow()) return false;
    if (!graph_.isRunning(kStateWaitMs)) {
        if (p_.OCXState == 0) return false;
        // 33 bytes leave room for a terminator after 32 characters, and strnlen caps the copy at
        // 32 even if none is written.
        char name[33] = {};
        if (succeeded(settings_->GetCameraName(name)))
            p_.CameraName.assign(name, strnlen(name, 32));
        if (!graph_.run()) return false;
    }
    p_.OCXState |= state::kRunning;
    return true;
}

void ViewerController::attachVideoWindow() {
    if (surface_) graph_.attachVideoWindow(surface_->videoOwner(), surface_->clientRect());
}

// The switch reaches the filter only through reapplySettings, which resends every stored setting.
void ViewerController::fallBackToInternalDecoder() {
    p_.EnableInternalCodec = true;
    reapplySettings();
}

// Pushes every stored setting to a source that may have been recreated, then clears CameraModel,
// which the next login reads again.
bool ViewerController::reapplySettings() {
    if (!ensureSource()) return false;
    auto* s = settings_.get();
    s->SetChannel(p_.Channel);
    s->SetRecordFrameTypes(p_.CaptureFrame);
    s->SetBitrate(static_cast<uint16_t>(p_.MPEG4BitRate));
    s->SetVideoCodec(p_.OutputType & 0xFF);
    s->SetDioEventRecord(p_.EnableDIOEvent);
    s->SetMotionEventRecord(p_.EnableMotionEvent);
    s->SetRecordFrameFilter(p_.EnableCaptureFrame);
    s->SetInternalDecoder(p_.EnableInternalCodec);
    pushAccount();
    pushServer();
    p_.CameraModel.clear();
    return true;
}

// An existing renderer means the branch is already built. Otherwise an external decoder is sought
// unless the internal one is enabled, with the internal decoder as fallback, and the renderer list
// depends on which path was taken.
bool ViewerController::videoBranch() {
    if (graph_.videoRenderer()) return true;
    if (!p_.EnableInternalCodec) {
        const char* decoderName = kFfdshowDecoder.name;
        if (!decoder_) decoder_ = control::createFilter(kFfdshowDecoder.clsid);
        // With external decoding on, only output types 1 to 5 get a video branch; any other type
        // fails the start.
        if (p_.OutputType < 1 || p_.OutputType > 5) return false;
        if (!decoder_) {
            auto tryCreate = [&](const NamedClass& c) {
                if (!decoder_ && (decoder_ = control::createFilter(c.clsid))) decoderName = c.name;
            };
            // Types 4 and 5 have no fallback list, so they go straight to the internal decoder
            // when the preferred one is missing.
            switch (p_.OutputType) {
                case 1:
                    for (const NamedClass& c : control::kMjpegDecompressors)
                        tryCreate(c);
                    break;
                case 2:
                    tryCreate(kMsMpeg4Decoder);
                    tryCreate(kDivxDecoder);
                    break;
                case 3:
                    tryCreate(kDivxDecoder);
                    break;
                default:
                    break;
            }
            // With no decoder the source feeds the renderer directly, and the shorter renderer
            // list for the internal decoder is used.
            if (!decoder_) fallBackToInternalDecoder();
        }
        if (decoder_) {
            // A decoder that cannot be added is released, and one that was added but cannot
            // connect is dropped from the graph. The check below falls back only when decoder_
            // ends up empty.
            if (!graph_.add(decoder_.get(), decoderName)) {
                decoder_.reset();
            } else if (!graph_.connect(source_.get(), decoder_.get())) {
                graph_.drop(decoder_);
            }
            if (!decoder_) fallBackToInternalDecoder();
        }
    }
    // Example: OutputType 2 with no decoder available and internal decoding off. The fallback sets
    // the flag, upstream is the source, and only the last two renderers are offered.
    Filter* upstream = decoder_ ? decoder_.get() : source_.get();
    return graph_.connectVideoRenderer(
        upstream, p_.EnableInternalCodec ? kInternalDecoderRenderers : kVideoRenderers);
}

bool ViewerController::audioBranch() {
    // Types 1 to 3 connect without the wrapper; any other value, 0 included, asks audioBranch for
    // it.
    const bool withWrapper = p_.AudioOutType < 1 || p_.AudioOutType > 3;
    return graph_.audioBranch(source_.get(), 1, withWrapper);
}

// Clears the event state and the caption before tearing down. The source, decoder and renderer all
// leave the graph, so the next start rebuilds them; it returns false only when no graph exists.
bool ViewerController::Stop() {
    if (!graph_) return false;
    removeCaption();
    motion_ = {};
    noSignal_ = {};
    digitalInput_ = false;
    p_.FPSEvent = 0;
    graph_.stopListening();
    graph_.stop();
    if (auto rec = recorder()) rec->SetCapture(0);
    graph_.hideVideoWindow();
    graph_.dropAudioBranch();
    graph_.remove(source_.get());
    graph_.drop(decoder_);
    graph_.dropVideoRenderer();
    if (fullScreen_) fullScreen_ = false;
    p_.CameraName.clear();
    p_.OCXState = 0;
    return true;
}

// ---- other methods -----------------------------------------------------------

bool ViewerController::ToggleFullScreen() {
    if (!graph_) return false;
    // fullScreen_ changes only when the graph accepts the switch.
    const bool enter = !fullScreen_;
    if (!graph_.setFullScreen(enter)) return false;
    fullScreen_ = enter;
    return true;
}

bool ViewerController::PutFrameResolution(int16_t height, int16_t width) {
    // The filter takes width then height, the reverse of this method's parameter order.
    return settings_ && settings_->SetResolution(width, height) == S_OK;
}

bool ViewerController::PutAccount(const std::string& id, const std::string& password) {
    // p_ changes only after the filter accepts the account, so it never holds values the filter
    // refused.
    if (!settings_ || com::failed(settings_->SetAccount(id.c_str(), password.c_str())))
        return false;
    p_.ID = id;
    p_.Password = password;
    return true;
}

bool ViewerController::PutAddress(const std::string& address, int32_t port,
                                  const std::string& relayAlias) {
    if (!settings_ || com::failed(settings_->SetServer(address.c_str(), port, relayAlias.c_str())))
        return false;
    p_.IPAddress = address;
    p_.Port = port;
    p_.RelayAlias = relayAlias;
    // Every accepted address change makes the next start run a connection test first.
    probeNeeded_ = true;
    return true;
}

bool ViewerController::PutOSD(int16_t textId, int16_t x, int16_t y, uint32_t colour,
                              int16_t textLength, const std::string& text) {
    // The streamers have no on-screen text: the filter refuses, whatever it says.
    if (settings_) {
        // The colour and the text pointer travel as integer-sized arguments.
        settings_->Reserved(textId, x, y, static_cast<intptr_t>(colour), textLength,
                            reinterpret_cast<intptr_t>(text.c_str()), 0);
    }
    return false;
}

bool ViewerController::BufSnapShot(uint8_t* buffer, int32_t* size) {
    return graph_.copyStill(buffer, size);
}

bool ViewerController::bufSnapShotCall(com::Pointer buffer, com::Pointer size) {
    // The size slot must be large enough for an int32 before its pointer is handed on.
    if (size.size < sizeof(int32_t)) return false;
    return BufSnapShot(static_cast<uint8_t*>(buffer.data), static_cast<int32_t*>(size.data));
}

bool ViewerController::FileSnapShot(const std::string& fileName) {
    return graph_.saveStill(fileName);
}

bool ViewerController::PutCamCtlString(int16_t controlId, const std::string& value,
                                       int16_t byteSize) {
    // The plain forms target channel 1.
    return PutCamCtlStringEx(1, controlId, value, byteSize);
}

bool ViewerController::PutCamCtl(int16_t controlId, int32_t value, int16_t byteSize) {
    return PutCamCtlEx(1, controlId, value, byteSize);
}

bool ViewerController::PutCamCtlEx(int32_t channel, int16_t controlId, int32_t value,
                                   int16_t byteSize) {
    // byteSize picks how many low-order bytes of value are sent; for example, 0x01020304 with
    // byteSize 2 sends 04 03.
    if (!settings_ || byteSize < 0 || byteSize > kMaxCamCtlValueBytes) return false;
    const auto u = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                              static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
    return succeeded(settings_->CameraControl(channel, controlId, bytes, byteSize));
}

bool ViewerController::PutCamCtlStringEx(int32_t channel, int16_t controlId,
                                         const std::string& value, int16_t byteSize) {
    // The length is checked against the one-byte limit and the buffer size, and empty text fails.
    if (!settings_ || value.empty() || byteSize < 0 || byteSize > kMaxCamCtlTextBytes ||
        static_cast<size_t>(byteSize) > kCamCtlBufferBytes) {
        return false;
    }
    // The result is null when the text cannot be converted. The decoded bytes land in a zeroed
    // buffer, so any tail up to byteSize stays zero.
    const auto bytes = control::hexTextToBytes(value, static_cast<size_t>(byteSize));
    if (!bytes) return false;
    std::array<uint8_t, kCamCtlBufferBytes> buffer{};
    std::copy(bytes->begin(), bytes->end(), buffer.begin());
    return succeeded(settings_->CameraControl(channel, controlId, buffer.data(), byteSize));
}

bool ViewerController::PutServerFPS(int16_t fps) {
    return settings_ && succeeded(settings_->SetServerFps(fps));
}

bool ViewerController::SetScreenMode(int32_t screenMode, int32_t pipOption) {
    // byte(v, n) extracts byte n, counting from the least significant byte.
    const auto byte = [](int32_t v, int n) { return (static_cast<uint32_t>(v) >> (8 * n)) & 0xFF; };
    const uint32_t mode = byte(screenMode, 0);
    // The low byte of screenMode picks mode 1 to 6; the higher bytes matter only in mode 6.
    if (mode < 1 || mode > 6) return false;
    uint32_t c[4] = {0, 0, 0, 0};
    // Mode 6 takes four more fields from bytes 1 and 2 of screenMode and bytes 0 and 1 of
    // pipOption. For example, screenMode 0x020106 and pipOption 0x0203 give mode 6 with fields 1,
    // 2, 3 and 2, all in range.
    if (mode == 6) {
        c[0] = byte(screenMode, 1);
        c[1] = byte(screenMode, 2);
        c[2] = byte(pipOption, 0);
        c[3] = byte(pipOption, 1);
        const auto in = [](uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; };
        if (!in(c[0], 1, 4) || !in(c[1], 1, 4) || !in(c[2], 1, 4) || !in(c[3], 1, 3)) return false;
    }
    // Other modes send zeros for the four fields.
    auto screen = source_ ? source_.as<netsource::INetSourceScreen>() : nullptr;
    if (!screen) return false;
    return succeeded(screen->SendScreenMode(static_cast<int32_t>(mode), static_cast<int32_t>(c[0]),
                                            static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2]),
                                            static_cast<int32_t>(c[3])));
}

void ViewerController::AboutBox() {
    if (surface_) surface_->showAboutBox();
}

// ---- window events -------------------------------------------------------------

void ViewerController::sizeChanged() {
    // The video window follows the client area only while previewing; the caption is laid out in
    // every case.
    if (surface_ && (p_.OCXState & state::kPreview)) graph_.moveVideoWindow(surface_->clientRect());
    layOutCaption();
}

void ViewerController::keyReleased(int key) {
    // Every key release lays out the caption again, after the full-screen switch when one applies.
    if (control::togglesFullScreen(key, fullScreen_)) ToggleFullScreen();
    layOutCaption();
}

// ---- caption -------------------------------------------------------------------

void ViewerController::layOutCaption() {
    // An idle control never shows a caption.
    if (p_.OCXState == 0) {
        removeCaption();
        return;
    }
    const auto bits = static_cast<uint8_t>(p_.CaptionData & 0xFF);
    // A zero low byte leaves the caption as it is, shown or not; propertySet removes it in that
    // case.
    if (bits == 0) return;
    caption_.shown = true;
    caption_.text = control::captionText(
        {bits, p_.ViewNum, p_.FPSEvent, p_.CameraName, p_.FrameWidth, p_.FrameHeight});
    caption_.cellsShown = (bits & control::caption::kStatusCells) != 0;
    caption_.motion[0] = motion_[0];
    caption_.noSignal[0] = noSignal_[0];
    // Only this model updates the channels after the first; for other models, slots 1 to 3 keep
    // whatever the caption held before.
    if (p_.CameraModel == "R24C") {
        for (size_t ch = 1; ch < 4; ++ch) {
            caption_.motion[ch] = motion_[ch];
            caption_.noSignal[ch] = noSignal_[ch];
        }
    }
    caption_.digitalInput = digitalInput_;
    publishCaption();
}

void ViewerController::removeCaption() {
    // Publishes only on a change from shown to hidden, so repeated calls do nothing.
    if (!caption_.shown) return;
    caption_.shown = false;
    publishCaption();
}

void ViewerController::publishCaption() {
    if (surface_) surface_->captionChanged(caption_);
}

// ---- messages --------------------------------------------------------------------

void ViewerController::handleMessage(uint32_t message, intptr_t wparam, intptr_t) {
    // Graph notifications are drained as a batch; the result code of the connection test travels
    // in wparam.
    if (message == kGraphNotifyMessage) {
        graphNotifications();
    } else if (message == notify::kConnectionTestMessage) {
        connectionTestResult(static_cast<int32_t>(wparam));
    }
}

void ViewerController::connectionTestResult(int32_t code) {
    // A result that arrives after Stop is ignored.
    if (p_.OCXState == 0) return;
    // On success it reads the codec and resolution again, fires VideoSizeChanged when any of the
    // three differs, and only then builds the graph. Every other code stops the control and fires
    // its own event followed by StreamStopped.
    if (code == notify::kTestLoggedIn) {
        probeNeeded_ = false;
        int32_t codec = 0, height = 0, width = 0;
        settings_->GetVideoCodec(&codec);
        // Height comes first in this call, unlike SetResolution.
        settings_->GetResolution(&height, &width);
        if (width != p_.FrameWidth || height != p_.FrameHeight || codec != p_.OutputType) {
            p_.FrameWidth = static_cast<int16_t>(width);
            p_.FrameHeight = static_cast<int16_t>(height);
            p_.OutputType = static_cast<int16_t>(codec);
            fire(event::VideoSizeChanged, static_cast<int16_t>(width),
                 static_cast<int16_t>(height));
        }
        if (!buildGraph()) fire(event::StreamStopped);
        return;
    }
    Stop();
    switch (code) {
        case notify::kSocketError:
            fire(event::SocketError);
            break;
        case notify::kServerError:
        case notify::kTestStopped:
            fire(event::ServerError);
            break;
        case notify::kInvalidMessage:
            fire(event::InvalidMessage);
            break;
        case notify::kLoginRefusedFull:
            fire(event::LoginFail, int16_t{1});
            break;
        case notify::kLoginRefusedAuth:
            fire(event::LoginFail, int16_t{2});
            break;
        default:
            break;
    }
    fire(event::StreamStopped);
}

void ViewerController::graphNotifications() {
    // Each queued event goes through handleEvent in order.
    graph_.drainNotifications([this](const graph::GraphEvent& e) { handleEvent(e); });
}

void ViewerController::restart() {
    // Only a state whose low byte is the preview bit alone is restarted; a running capture is left
    // as it is.
    if ((p_.OCXState & 0xFF) == state::kPreview) Preview();
}

void ViewerController::handleEvent(const graph::GraphEvent& e) {
    const intptr_t p1 = e.p1();
    const intptr_t p2 = e.p2();
    // Maps camera channels 1 to 4 onto array slots 0 to 3; other values update no slot, but the
    // event still fires.
    const auto channelIndex = [](intptr_t ch) -> std::optional<size_t> {
        if (ch < 1 || ch > 4) return std::nullopt;
        return static_cast<size_t>(ch - 1);
    };
    switch (e.code()) {
        case notify::kDiskFull:
            // Only the full-disk result code in p1 raises the event.
            if (static_cast<int32_t>(p1) == static_cast<int32_t>(notify::kDiskFullResult))
                fire(event::DiskFull);
            break;
        case notify::kStreamStopped:
            Stop();
            fire(event::StreamStopped);
            break;
        case notify::kVideoSizeChanged: {
            // p1 packs the width into its low 16 bits and the height into the next 16; for
            // example, 0x01E00280 gives width 640 and height 480.
            const auto width = static_cast<int16_t>(p1 & 0xFFFF);
            const auto height = static_cast<int16_t>((p1 >> 16) & 0xFFFF);
            if (width == p_.FrameWidth && height == p_.FrameHeight) break;
            // Stored before the caption is laid out, so the bar shows the new size.
            p_.FrameWidth = width;
            p_.FrameHeight = height;
            layOutCaption();
            fire(event::VideoSizeChanged, width, height);
            // Preview in mode 1 selects StopBuild, so the graph is torn down and rebuilt for the
            // new size.
            restart();
            break;
        }
        case notify::kMotionStart:
            // p1 is stored as the motion value of the channel given in p2; MotionEnd clears it to
            // 0.
            if (auto i = channelIndex(p2)) motion_[*i] = static_cast<uint16_t>(p1);
            layOutCaption();
            fire(event::MotionStart, static_cast<int16_t>(p2), static_cast<int16_t>(p1));
            break;
        case notify::kMotionEnd:
            if (auto i = channelIndex(p2)) motion_[*i] = 0;
            layOutCaption();
            fire(event::MotionEnd, static_cast<int16_t>(p2));
            break;
        case notify::kDioStart:
            digitalInput_ = true;
            layOutCaption();
            fire(event::DIOStart, static_cast<int16_t>(p2));
            break;
        case notify::kDioEnd:
            digitalInput_ = false;
            layOutCaption();
            fire(event::DIOEnd, static_cast<int16_t>(p2));
            break;
        case notify::kSocketError:
            fire(event::SocketError);
            break;
        case notify::kServerError:
            fire(event::ServerError);
            break;
        case notify::kInvalidMessage:
            fire(event::InvalidMessage);
            break;
        case notify::kChangeOutputType: {
            int32_t codec = 0;
            // The codec is read again instead of taken from p1, and the old value stays if the
            // read fails.
            if (settings_ && succeeded(settings_->GetVideoCodec(&codec)))
                p_.OutputType = static_cast<int16_t>(codec);
            fire(event::ChangeOutputType);
            break;
        }
        case notify::kFpsChanged:
            p_.FPSEvent = static_cast<int32_t>(p1);
            fire(event::FPSChanged, p_.FPSEvent);
            layOutCaption();
            break;
        case notify::kCameraName: {
            char name[33] = {};
            // Unlike runStep, the name is replaced even when the read fails, which leaves it
            // empty.
            if (settings_) settings_->GetCameraName(name);
            p_.CameraName.assign(name, strnlen(name, 32));
            layOutCaption();
            fire(event::CameraName, p_.CameraName);
            break;
        }
        case notify::kBitrateChanged:
            p_.MPEG4BitRate = static_cast<int16_t>(p1);
            fire(event::MPEG4BitRateChanged, p_.MPEG4BitRate);
            break;
        case notify::kLoginSuccess: {
            // 9 bytes leave room for a terminator, and the copy stops at 8 characters either way.
            // The caption gets the model here, and the layOutCaption call below uses it.
            char model[9] = {};
            if (auto status = source_ ? source_.as<netsource::INetSourceStatus>() : nullptr)
                status->GetModel(model, sizeof model);
            p_.CameraModel.assign(model, strnlen(model, 8));
            caption_.model = p_.CameraModel;
            if (settings_) {
                int32_t value = 0;
                uint8_t flag = 0;
                if (succeeded(settings_->GetChannel(&value))) p_.Channel = value;
                if (succeeded(settings_->GetMotionEventRecord(&flag))) p_.EnableMotionEvent = flag;
                if (succeeded(settings_->GetDioEventRecord(&flag))) p_.EnableDIOEvent = flag;
                // Audio counts as on only when the graph has an audio renderer.
                p_.EnableAudio = graph_.audioRenderer() != nullptr;
                int32_t volume = 0;
                if (graph_.volume(&volume)) p_.ListenAudioVolume = volume;
                if (succeeded(settings_->GetRecordFrameTypes(&value))) p_.CaptureFrame = value;
                if (succeeded(settings_->GetRecordFrameFilter(&flag))) p_.EnableCaptureFrame = flag;
                int32_t dio = 0, motion = 0;
                if (succeeded(settings_->GetEventPostRecord(&dio, &motion))) {
                    p_.DIOEventPostRecSec = dio;
                    p_.MotionEventPostRecSec = motion;
                }
            }
            // The event fires before the caption is laid out with the new model.
            fire(event::LoginSuccess);
            layOutCaption();
            break;
        }
        case notify::kAudioFormatChanged: {
            // The new format is adopted and the preview restarted only when audio was on;
            // otherwise only the event fires.
            const bool wasOn = p_.EnableAudio;
            fire(event::AudioFormatChanged, p1 != 0);
            if (wasOn) {
                p_.EnableAudio = p1 != 0;
                restart();
            }
            break;
        }
        case notify::kFrameTypeChanged:
            p_.MPEGFrameType = static_cast<int16_t>(p1);
            fire(event::FrameTypeChanged, p_.MPEGFrameType);
            break;
        case notify::kRecordingFailed:
            // Recording stops, but the graph keeps running.
            if (auto rec = recorder()) {
                rec->SetCapture(0);
                rec->StopRecording();
            }
            fire(event::RecordingFailed, static_cast<int32_t>(p1));
            break;
        case notify::kWindowPosChanged: {
            // The entry owns the 21-byte copy; anything shorter is not a view window.
            const auto& data = e.data();
            // Five 4-byte fields are read at offsets 0 to 16 and one byte at offset 20.
            if (data.size() < 21) break;
            const uint8_t* b = data.data();
            fire(event::WindowPosChanged, static_cast<int32_t>(readLe32(b)),
                 static_cast<int32_t>(readLe32(b + 4)), static_cast<int32_t>(readLe32(b + 8)),
                 static_cast<int32_t>(readLe32(b + 12)), static_cast<int32_t>(readLe32(b + 16)),
                 static_cast<int16_t>(b[20]));
            break;
        }
        case notify::kNoSignal: {
            // Here p1 is the channel and p2 the flag, the reverse of the motion events.
            const bool lost = p2 != 0;
            if (auto i = channelIndex(p1)) noSignal_[*i] = lost;
            layOutCaption();
            fire(event::NoSignal, static_cast<int16_t>(p1), lost);
            break;
        }
        default:
            break;
    }
}

// Runs from work that Serial posted. The vector stays alive for the whole event call, and an empty
// one is passed as null with size 0.
void ViewerController::serialData(int32_t channel, int32_t portKind, std::vector<uint8_t> data) {
    fire(event::SerialDataReceived, channel, portKind, static_cast<int32_t>(data.size()),
         com::Pointer{data.empty() ? nullptr : data.data(), data.size()});
}

}  // namespace vtl::viewer
