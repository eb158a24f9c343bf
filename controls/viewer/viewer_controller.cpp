#include "controls/viewer/viewer_controller.h"

#include <cstring>

#include "common/notification_codes.h"
#include "controls/viewer/hex_text.h"
#include "controls/viewer/still_picture.h"
#include "controls/viewer/viewer_ids.h"
#include "platform/com/registry.h"
#include "platform/graph/renderers.h"

namespace vtl::viewer {
namespace notify = common::notify;
using com::Registry;
using com::S_OK;
using com::succeeded;
using graph::Filter;
using graph::Pin;

namespace {

constexpr const char* kSourceName = "Orv MPEG4 source Filter";
constexpr uint32_t kStateWaitMs = 100;
constexpr size_t kCamCtlBufferBytes = 2048;
// The control-value length travels as one byte.
constexpr int kMaxCamCtlTextBytes = 255;
constexpr int kMaxCamCtlValueBytes = 4;

struct NamedClass {
    com::Guid clsid;
    const char* name;
};

constexpr NamedClass kFfdshowDecoder{"{04FE9017-F873-410E-871E-AB91661A4EF7}"_guid,
                                     "FFDSHOW MPEG-4 Video Decoder"};
constexpr NamedClass kPicVideoDecoder{"{4C4CD9E1-F876-11D2-962F-00500471FDDC}"_guid,
                                      "PICVideo MJPEG Video Decompressor"};
constexpr NamedClass kMsMjpegDecoder{"{301056D0-6DFF-11D2-9EEB-006008039E37}"_guid,
                                     "MS MJPEG Decompressor"};
constexpr NamedClass kMsMpeg4Decoder{"{82CCD3E0-F71A-11D0-9FE5-00609778EA66}"_guid,
                                     "Microsoft MPEG4 Video Decoder"};
constexpr NamedClass kDivxDecoder{"{78766964-0000-0010-8000-00AA00389B71}"_guid,
                                  "DIVX Deux Video Decoder"};
constexpr NamedClass kVideoRenderers[] = {
    {graph::kVideoMixingRenderer9Clsid, graph::kVideoMixingRenderer9Name},
    {graph::kVideoMixingRenderer7Clsid, graph::kVideoMixingRenderer7Name},
    {graph::kLegacyVideoRendererClsid, graph::kLegacyVideoRendererName},
};

ComPtr<Filter> createFilter(const com::Guid& clsid) {
    ComPtr<Filter> filter;
    if (com::failed(Registry::instance().create(clsid, &filter))) return {};
    return filter;
}

// The first pin of `direction` that is not connected yet.
ComPtr<Pin> firstFreePin(Filter* filter, graph::PinDirection direction) {
    for (int i = 0; i < filter->PinCount(); ++i) {
        ComPtr<Pin> pin;
        if (com::failed(filter->GetPin(i, pin.put()))) continue;
        if (pin->Direction() != direction) continue;
        ComPtr<Pin> peer;
        if (pin->ConnectedTo(peer.put()) == S_OK && peer) continue;
        return pin;
    }
    return {};
}

bool isConnected(Pin* pin) {
    ComPtr<Pin> peer;
    return pin->ConnectedTo(peer.put()) == S_OK && peer;
}

uint32_t readLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// What posted calls reach: cleared when the controller goes, on the host's
// thread, which is also the only thread that reads it.
struct ViewerController::Link {
    ViewerController* controller = nullptr;
};

// The control's "window": messages from any thread, handled on the host's.
class ViewerController::Target final : public com::ComObject<com::MessageTarget> {
  public:
    Target(std::shared_ptr<com::Poster> poster, std::shared_ptr<Link> link)
        : poster_(std::move(poster)), link_(std::move(link)) {}
    void postMessage(uint32_t message, intptr_t wparam, intptr_t lparam) override {
        poster_->post([link = link_, message, wparam, lparam] {
            if (link->controller) link->controller->handleMessage(message, wparam, lparam);
        });
    }

  private:
    const std::shared_ptr<com::Poster> poster_;
    const std::shared_ptr<Link> link_;
};

// Serial data arrives on the source's streaming thread with borrowed bytes:
// copy them and raise the event on the host's thread.
class ViewerController::Serial final : public com::ComObject<netsource::SerialCallback> {
  public:
    Serial(std::shared_ptr<com::Poster> poster, std::shared_ptr<Link> link)
        : poster_(std::move(poster)), link_(std::move(link)) {}
    void OnSerialData(int32_t channel, int32_t portKind, int32_t size,
                      const uint8_t* data) override {
        std::vector<uint8_t> copy;
        if (data && size > 0) copy.assign(data, data + size);
        poster_->post([link = link_, channel, portKind, copy = std::move(copy)]() mutable {
            if (link->controller) link->controller->serialData(channel, portKind, std::move(copy));
        });
    }

  private:
    const std::shared_ptr<com::Poster> poster_;
    const std::shared_ptr<Link> link_;
};

ViewerController::ViewerController() : defaults_(loadViewerDefaults()) {}

ViewerController::~ViewerController() {
    if (link_) link_->controller = nullptr;
    Stop();
    if (source_) {
        if (auto serial = source_.as<netsource::INetSourceSerial>())
            serial->SetSerialCallback(nullptr);
    }
    settings_.reset();
    audio_.reset();
    if (graph_ && source_) graph_->RemoveFilter(source_.get());
    source_.reset();
    graph_.reset();
}

void ViewerController::fire(int32_t dispid, std::initializer_list<Variant> args) {
    sinks_.fire(dispid, args);
}

// ---- window ---------------------------------------------------------------

bool ViewerController::createWindow(std::shared_ptr<com::Poster> poster, ViewSurface* surface) {
    if (hasWindow() || !poster) return false;
    graph_ = graph::createGraph();
    source_ = createFilter(netsource::kNetSourceClsid);
    if (!graph_ || !source_) {
        log_.error("cannot create the graph or the network source");
        graph_.reset();
        source_.reset();
        return false;
    }
    link_ = std::make_shared<Link>();
    link_->controller = this;
    target_ = com::makeObject<Target>(poster, link_);
    serial_ = com::makeObject<Serial>(poster, link_);
    if (!ensureSource()) {
        link_->controller = nullptr;
        graph_.reset();
        source_.reset();
        return false;
    }
    poster_ = std::move(poster);
    surface_ = surface;
    readFilterDefaults();
    PutAccount(defaults_.user, defaults_.password);
    PutAddress(defaults_.address, kDefaultPort, "");
    if (surface_) surface_->backgroundChanged(p_.BkColor);

    // A container may have written a state before the window existed.
    if (p_.OCXState != 0) {
        if (p_.OCXState & state::kPreview) attachVideoWindow();
        graph_->SetNotifyTarget(target_.get(), kGraphNotifyMessage, 0);
        layOutCaption();
        if (!(p_.OCXState & state::kRunning)) runStep();
    }
    return true;
}

void ViewerController::detachSurface() {
    if (auto window = videoWindow()) window->SetOwner(nullptr);
    surface_ = nullptr;
}

bool ViewerController::ensureSource() {
    if (!source_) source_ = createFilter(netsource::kNetSourceClsid);
    if (!source_) return false;
    if (auto serial = source_.as<netsource::INetSourceSerial>())
        serial->SetSerialCallback(serial_.get());
    settings_ = source_.as<netsource::INetSourceSettings>();
    audio_ = source_.as<netsource::INetSourceAudio>();
    return settings_ && audio_;
}

void ViewerController::readFilterDefaults() {
    int32_t value = 0;
    uint16_t bitrate = 0;
    uint8_t flag = 0;
    if (succeeded(audio_->GetAudioCodec(&value))) p_.AudioOutType = value;
    if (succeeded(settings_->GetChannel(&value))) p_.Channel = value;
    if (succeeded(settings_->GetRecordFrameTypes(&value))) p_.CaptureFrame = value;
    if (succeeded(settings_->GetBitrate(&bitrate))) p_.MPEG4BitRate = static_cast<int16_t>(bitrate);
    if (succeeded(settings_->GetVideoCodec(&value))) p_.OutputType = static_cast<int16_t>(value);
    if (succeeded(settings_->GetDioEventRecord(&flag))) p_.EnableDIOEvent = flag != 0;
    if (succeeded(settings_->GetMotionEventRecord(&flag))) p_.EnableMotionEvent = flag != 0;
    if (succeeded(settings_->GetRecordFrameFilter(&flag))) p_.EnableCaptureFrame = flag != 0;
    if (succeeded(settings_->GetInternalDecoder(&flag))) p_.EnableInternalCodec = flag != 0;
}

ComPtr<netsource::INetSourceRecorder> ViewerController::recorder() const {
    return source_ ? source_.as<netsource::INetSourceRecorder>() : nullptr;
}

ComPtr<graph::VideoWindow> ViewerController::videoWindow() const {
    return videoRenderer_ ? videoRenderer_.as<graph::VideoWindow>() : nullptr;
}

// ---- properties -------------------------------------------------------------

Variant ViewerController::property(int32_t dispid) const {
    switch (dispid) {
        case prop::CameraName:
            return p_.CameraName;
        case prop::CaptionData:
            return p_.CaptionData;
        case prop::Channel:
            return p_.Channel;
        case prop::FileName:
            return p_.FileName;
        case prop::OCXState:
            return p_.OCXState;
        case prop::ID:
            return p_.ID;
        case prop::IPAddress:
            return p_.IPAddress;
        case prop::OutputType:
            return p_.OutputType;
        case prop::Password:
            return p_.Password;
        case prop::Port:
            return p_.Port;
        case prop::SocketType:
            return p_.SocketType;
        case prop::FPSEvent:
            return p_.FPSEvent;
        case prop::EnableMotionEvent:
            return p_.EnableMotionEvent;
        case prop::EnableDIOEvent:
            return p_.EnableDIOEvent;
        case prop::BkColor:
            return com::Colour{p_.BkColor};
        case prop::ListenAudioVolume:
            return p_.ListenAudioVolume;
        case prop::EnableAudio:
            return p_.EnableAudio;
        case prop::CameraDigitalOutput:
            return p_.CameraDigitalOutput;
        case prop::ViewNum:
            return p_.ViewNum;
        case prop::AudioOutType:
            return p_.AudioOutType;
        case prop::CaptureFrame:
            return p_.CaptureFrame;
        case prop::EnableCaptureFrame:
            return p_.EnableCaptureFrame;
        case prop::MPEG4BitRate:
            return p_.MPEG4BitRate;
        case prop::FrameHeight:
            return p_.FrameHeight;
        case prop::FrameWidth:
            return p_.FrameWidth;
        case prop::EnableSaveIDX:
            return p_.EnableSaveIDX;
        case prop::MPEGFrameType:
            return p_.MPEGFrameType;
        case prop::MPEGIFrameInterval:
            return p_.MPEGIFrameInterval;
        case prop::EnableInternalCodec:
            return p_.EnableInternalCodec;
        case prop::MotionEventPostRecSec:
            return p_.MotionEventPostRecSec;
        case prop::DIOEventPostRecSec:
            return p_.DIOEventPostRecSec;
        case prop::EnableCenterPosition:
            return p_.EnableCenterPosition;
        case prop::RelayAlias:
            return p_.RelayAlias;
        case prop::CameraModel:
            return p_.CameraModel;
        default:
            return {};
    }
}

void ViewerController::pushServer() {
    if (settings_) settings_->SetServer(p_.IPAddress.c_str(), p_.Port, p_.RelayAlias.c_str());
}

void ViewerController::pushAccount() {
    if (settings_) settings_->SetAccount(p_.ID.c_str(), p_.Password.c_str());
}

void ViewerController::putProperty(int32_t dispid, const Variant& v) {
    auto* s = settings_.get();
    switch (dispid) {
        case prop::CameraName:
            p_.CameraName = v.toText();
            break;
        case prop::CaptionData:
            p_.CaptionData = v.toInt16();
            if (p_.CaptionData & 0xFF) {
                layOutCaption();
            } else {
                removeCaption();
            }
            break;
        case prop::Channel:
            p_.Channel = v.toInt32();
            if (s) s->SetChannel(p_.Channel);
            break;
        case prop::FileName:
            p_.FileName = v.toText();
            break;
        case prop::OCXState:
            p_.OCXState = v.toInt32();
            break;
        case prop::ID:
            p_.ID = v.toText();
            pushAccount();
            break;
        case prop::Password:
            p_.Password = v.toText();
            pushAccount();
            break;
        case prop::IPAddress:
            p_.IPAddress = v.toText();
            pushServer();
            break;
        case prop::Port:
            p_.Port = v.toInt32();
            pushServer();
            break;
        case prop::RelayAlias:
            p_.RelayAlias = v.toText();
            pushServer();
            break;
        case prop::OutputType:
            p_.OutputType = v.toInt16();
            if (s) s->SetVideoCodec(p_.OutputType & 0xFF);
            break;
        case prop::SocketType:
            p_.SocketType = v.toInt32();
            break;
        case prop::FPSEvent:
            p_.FPSEvent = v.toInt32();
            break;
        case prop::EnableMotionEvent:
            p_.EnableMotionEvent = v.toBool();
            if (s) s->SetMotionEventRecord(p_.EnableMotionEvent);
            break;
        case prop::EnableDIOEvent:
            p_.EnableDIOEvent = v.toBool();
            if (s) s->SetDioEventRecord(p_.EnableDIOEvent);
            break;
        case prop::BkColor:
            p_.BkColor = v.toColour().value;
            if (surface_) surface_->backgroundChanged(p_.BkColor);
            break;
        case prop::ListenAudioVolume:
            p_.ListenAudioVolume = v.toInt32();
            if (audioRenderer_) {
                if (auto basic = audioRenderer_.as<graph::BasicAudio>())
                    basic->SetVolume(p_.ListenAudioVolume);
            }
            break;
        case prop::EnableAudio:
            p_.EnableAudio = v.toBool();
            break;
        case prop::CameraDigitalOutput:
            p_.CameraDigitalOutput = v.toBool();
            if (s) s->SetDigitalOutput(p_.CameraDigitalOutput);
            break;
        case prop::ViewNum:
            p_.ViewNum = v.toInt16();
            layOutCaption();
            break;
        case prop::AudioOutType:
            p_.AudioOutType = v.toInt32();
            if (audio_) audio_->SetAudioCodec(p_.AudioOutType & 0xFF);
            break;
        case prop::CaptureFrame:
            p_.CaptureFrame = v.toInt32();
            if (s) s->SetRecordFrameTypes(p_.CaptureFrame);
            break;
        case prop::EnableCaptureFrame:
            p_.EnableCaptureFrame = v.toBool();
            if (s) s->SetRecordFrameFilter(p_.EnableCaptureFrame);
            break;
        case prop::MPEG4BitRate:
            p_.MPEG4BitRate = v.toInt16();
            if (s) {
                s->SetBitrate(static_cast<uint16_t>(p_.MPEG4BitRate));
                uint16_t actual = 0;
                if (succeeded(s->GetBitrate(&actual)))
                    p_.MPEG4BitRate = static_cast<int16_t>(actual);
            }
            break;
        case prop::FrameHeight:
            p_.FrameHeight = v.toInt16();
            break;
        case prop::FrameWidth:
            p_.FrameWidth = v.toInt16();
            break;
        case prop::EnableSaveIDX:
            p_.EnableSaveIDX = v.toBool();
            if (auto r = recorder()) r->SetSaveIndex(p_.EnableSaveIDX);
            break;
        case prop::MPEGFrameType:
            p_.MPEGFrameType = v.toInt16();
            if (s) s->SetFrameTypeMode(p_.MPEGFrameType & 0xFF);
            break;
        case prop::MPEGIFrameInterval:
            p_.MPEGIFrameInterval = v.toInt16();
            if (s) s->SetIFrameInterval(p_.MPEGIFrameInterval);
            break;
        case prop::EnableInternalCodec:
            p_.EnableInternalCodec = v.toBool();
            if (s) s->SetInternalDecoder(p_.EnableInternalCodec);
            break;
        case prop::MotionEventPostRecSec:
        case prop::DIOEventPostRecSec:
            (dispid == prop::MotionEventPostRecSec ? p_.MotionEventPostRecSec
                                                   : p_.DIOEventPostRecSec) = v.toInt32();
            if (s) s->SetEventPostRecord(p_.DIOEventPostRecSec, p_.MotionEventPostRecSec);
            break;
        case prop::EnableCenterPosition:
            p_.EnableCenterPosition = v.toBool();
            break;
        case prop::CameraModel:
            p_.CameraModel = v.toText();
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

bool ViewerController::start(Start kind, const std::string& fileName) {
    if (kind != Start::Preview && fileName.empty()) return false;
    if (!hasWindow()) {
        fire(event::ServerError, {});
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
    const int mode = p_.OCXState & 0x3;
    const Step step = kTable[static_cast<int>(kind)][mode];

    auto rec = recorder();
    bool wasCapturing = false;
    switch (step) {
        case Build:
            break;
        case StopBuild:
            Stop();
            break;
        case EndRecordingBuild:
            if (rec) {
                rec->SetCapture(0);
                rec->StopRecording();
            }
            break;
        case SwitchFile: {
            int32_t on = 0;
            if (rec && succeeded(rec->GetCapture(&on))) wasCapturing = on != 0;
            if (rec) rec->SetCapture(1);
            break;
        }
    }
    if (kind != Start::Preview) {
        p_.FileName = fileName;
        if (rec) rec->SetSaveIndex(p_.EnableSaveIDX);
    }
    const bool audio = p_.EnableAudio;
    switch (kind) {
        case Start::Preview:
            p_.OCXState = audio ? 0x101 : 1;
            break;
        case Start::Capture:
            p_.OCXState = audio ? 0x202 : 2;
            break;
        case Start::PreviewCapture:
            p_.OCXState = audio ? 0x703 : 3;
            break;
    }

    if (probeNeeded_) {
        if (com::failed(settings_->StartConnectionTest(target_.get()))) {
            // A test that never starts would leave the control waiting forever.
            Stop();
            return false;
        }
        return true;
    }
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

bool ViewerController::buildGraph() {
    const int32_t s = p_.OCXState;
    auto fail = [&] {
        Stop();
        p_.OCXState = 0;
        return false;
    };
    if (!ensureSource()) return fail();
    ComPtr<Filter> present;
    if (graph_->FindFilterByClass(netsource::kNetSourceClsid, present.put()) != S_OK) {
        if (com::failed(graph_->AddFilter(source_.get(), kSourceName))) return fail();
    }
    if ((s & state::kPreview) && !videoBranch()) return fail();
    if ((s & state::kPreviewAudio) && !audioBranch()) return fail();
    if (s & state::kCapture) {
        auto rec = recorder();
        if (!rec) return fail();
        int32_t on = 0;
        rec->GetCapture(&on);
        if (!on) rec->SetCapture(1);
        rec->SetRecordAudio(p_.EnableAudio);
        rec->SetRecordFile(p_.FileName.c_str());
    }
    if (s & state::kPreview) attachVideoWindow();
    graph_->SetNotifyTarget(target_.get(), kGraphNotifyMessage, 0);
    if (!runStep()) return fail();
    if ((s & state::kPreviewAudio) && audioRenderer_) {
        if (auto basic = audioRenderer_.as<graph::BasicAudio>())
            basic->SetVolume(p_.ListenAudioVolume);
    }
    return true;
}

bool ViewerController::runStep() {
    if (!hasWindow()) return false;
    graph::FilterState st = graph::FilterState::Stopped;
    graph_->GetState(kStateWaitMs, &st);
    if (st != graph::FilterState::Running) {
        if (p_.OCXState == 0) return false;
        char name[33] = {};
        if (succeeded(settings_->GetCameraName(name)))
            p_.CameraName.assign(name, strnlen(name, 32));
        graph_->SetDefaultSyncSource();
        if (com::failed(graph_->Run())) return false;
    }
    p_.OCXState |= state::kRunning;
    return true;
}

void ViewerController::attachVideoWindow() {
    auto window = videoWindow();
    if (!window || !surface_) return;
    const Rect r = surface_->clientRect();
    window->SetOwner(surface_->videoOwner());
    window->SetWindowPosition(r.x, r.y, r.width, r.height);
    window->SetVisible(true);
}

void ViewerController::dropFilter(ComPtr<Filter>& filter) {
    if (!filter) return;
    graph_->RemoveFilter(filter.get());
    filter.reset();
}

void ViewerController::fallBackToInternalDecoder() {
    p_.EnableInternalCodec = true;
    reapplySettings();
}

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

bool ViewerController::videoBranch() {
    if (videoRenderer_) return true;
    if (!p_.EnableInternalCodec) {
        const char* decoderName = kFfdshowDecoder.name;
        if (!decoder_) decoder_ = createFilter(kFfdshowDecoder.clsid);
        if (p_.OutputType < 1 || p_.OutputType > 5) return false;
        if (!decoder_) {
            auto tryCreate = [&](const NamedClass& c) {
                if (!decoder_ && (decoder_ = createFilter(c.clsid))) decoderName = c.name;
            };
            switch (p_.OutputType) {
                case 1:
                    tryCreate(kPicVideoDecoder);
                    tryCreate(kMsMjpegDecoder);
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
            if (!decoder_) fallBackToInternalDecoder();
        }
        if (decoder_) {
            if (com::failed(graph_->AddFilter(decoder_.get(), decoderName))) {
                decoder_.reset();
            } else {
                auto out = firstFreePin(source_.get(), graph::PinDirection::Output);
                auto in = firstFreePin(decoder_.get(), graph::PinDirection::Input);
                if (!out || !in || com::failed(graph_->Connect(out.get(), in.get())))
                    dropFilter(decoder_);
            }
            if (!decoder_) fallBackToInternalDecoder();
        }
    }
    Filter* upstream = decoder_ ? decoder_.get() : source_.get();
    for (const NamedClass& candidate : kVideoRenderers) {
        if (p_.EnableInternalCodec && candidate.clsid == graph::kVideoMixingRenderer9Clsid)
            continue;
        ComPtr<Filter> renderer = createFilter(candidate.clsid);
        if (!renderer) continue;
        if (com::failed(graph_->AddFilter(renderer.get(), candidate.name))) continue;
        auto out = firstFreePin(upstream, graph::PinDirection::Output);
        auto in = firstFreePin(renderer.get(), graph::PinDirection::Input);
        if (out && in && succeeded(graph_->Connect(out.get(), in.get()))) {
            videoRenderer_ = std::move(renderer);
            return true;
        }
        graph_->RemoveFilter(renderer.get());
    }
    log_.warn("no video renderer connects");
    return false;
}

bool ViewerController::audioBranch() {
    auto failBranch = [&] {
        dropFilter(acmWrapper_);
        dropFilter(audioRenderer_);
        return false;
    };
    if ((p_.AudioOutType < 1 || p_.AudioOutType > 3) && !acmWrapper_) {
        acmWrapper_ = createFilter(graph::kAcmWrapperClsid);
        if (!acmWrapper_) return failBranch();
        if (com::failed(graph_->AddFilter(acmWrapper_.get(), graph::kAcmWrapperName))) {
            acmWrapper_.reset();
            return failBranch();
        }
    }
    if (!audioRenderer_) {
        const char* name = graph::kDSoundAudioRendererName;
        audioRenderer_ = createFilter(graph::kDSoundAudioRendererClsid);
        if (!audioRenderer_) {
            audioRenderer_ = createFilter(graph::kAudioRendererClsid);
            name = graph::kAudioRendererName;
        }
        if (!audioRenderer_) return failBranch();
        if (com::failed(graph_->AddFilter(audioRenderer_.get(), name))) {
            audioRenderer_.reset();
            return failBranch();
        }
    }
    ComPtr<Pin> out;
    if (com::failed(source_->GetPin(1, out.put())) || !out) return failBranch();
    if (isConnected(out.get())) return true;
    auto in = firstFreePin(audioRenderer_.get(), graph::PinDirection::Input);
    if (!in || com::failed(graph_->Connect(out.get(), in.get()))) return failBranch();
    return true;
}

bool ViewerController::Stop() {
    if (!graph_) return false;
    removeCaption();
    motion_ = {};
    noSignal_ = {};
    digitalInput_ = false;
    p_.FPSEvent = 0;
    graph_->DiscardEvents();
    graph_->SetNotifyTarget(nullptr, 0, 0);
    graph_->Stop();
    if (auto rec = recorder()) rec->SetCapture(0);
    if (auto window = videoWindow()) {
        window->SetWindowPosition(-100, -10, 0, 0);
        window->SetVisible(false);
        window->SetOwner(nullptr);
    }
    dropFilter(acmWrapper_);
    dropFilter(audioRenderer_);
    if (source_) graph_->RemoveFilter(source_.get());
    dropFilter(decoder_);
    dropFilter(videoRenderer_);
    if (fullScreen_) fullScreen_ = false;
    p_.CameraName.clear();
    p_.OCXState = 0;
    return true;
}

// ---- other methods -----------------------------------------------------------

bool ViewerController::ToggleFullScreen() {
    auto window = videoWindow();
    if (!graph_ || !window) return false;
    const bool enter = !fullScreen_;
    if (com::failed(window->SetFullScreen(enter))) return false;
    fullScreen_ = enter;
    return true;
}

bool ViewerController::PutFrameResolution(int16_t height, int16_t width) {
    return settings_ && settings_->SetResolution(width, height) == S_OK;
}

bool ViewerController::PutAccount(const std::string& id, const std::string& password) {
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
    probeNeeded_ = true;
    return true;
}

bool ViewerController::PutOSD(int16_t textId, int16_t x, int16_t y, uint32_t colour,
                              int16_t textLength, const std::string& text) {
    // The streamers have no on-screen text: the filter refuses, whatever it says.
    if (settings_) {
        settings_->Reserved(textId, x, y, static_cast<intptr_t>(colour), textLength,
                            reinterpret_cast<intptr_t>(text.c_str()), 0);
    }
    return false;
}

bool ViewerController::BufSnapShot(uint8_t* buffer, int32_t* size) {
    auto window = videoWindow();
    if (!window || !size) return false;
    int32_t needed = 0;
    if (com::failed(window->GetCurrentImage(&needed, nullptr))) return false;
    if (!buffer) {
        *size = needed;
        return true;
    }
    if (*size < needed) {
        *size = needed;
        return false;
    }
    int32_t given = *size;
    const com::Result r = window->GetCurrentImage(&given, buffer);
    if (com::failed(r)) {
        // A bigger picture arrived between the two calls.
        if (given > *size) *size = given;
        return false;
    }
    *size = given;
    return true;
}

bool ViewerController::FileSnapShot(const std::string& fileName) {
    auto window = videoWindow();
    if (!window || fileName.empty()) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t needed = 0;
        if (com::failed(window->GetCurrentImage(&needed, nullptr)) || needed <= 0) return false;
        std::vector<uint8_t> image(static_cast<size_t>(needed));
        int32_t size = needed;
        if (succeeded(window->GetCurrentImage(&size, image.data()))) {
            image.resize(static_cast<size_t>(size));
            return writeBmpFile(fileName, image);
        }
    }
    return false;
}

bool ViewerController::PutCamCtlString(int16_t controlId, const std::string& value,
                                       int16_t byteSize) {
    return PutCamCtlStringEx(1, controlId, value, byteSize);
}

bool ViewerController::PutCamCtl(int16_t controlId, int32_t value, int16_t byteSize) {
    return PutCamCtlEx(1, controlId, value, byteSize);
}

bool ViewerController::PutCamCtlEx(int32_t channel, int16_t controlId, int32_t value,
                                   int16_t byteSize) {
    if (!settings_ || byteSize < 0 || byteSize > kMaxCamCtlValueBytes) return false;
    const auto u = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                              static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
    return succeeded(settings_->CameraControl(channel, controlId, bytes, byteSize));
}

bool ViewerController::PutCamCtlStringEx(int32_t channel, int16_t controlId,
                                         const std::string& value, int16_t byteSize) {
    if (!settings_ || value.empty() || byteSize < 0 || byteSize > kMaxCamCtlTextBytes ||
        static_cast<size_t>(byteSize) > kCamCtlBufferBytes) {
        return false;
    }
    const auto bytes = hexTextToBytes(value, static_cast<size_t>(byteSize));
    if (!bytes) return false;
    std::array<uint8_t, kCamCtlBufferBytes> buffer{};
    std::copy(bytes->begin(), bytes->end(), buffer.begin());
    return succeeded(settings_->CameraControl(channel, controlId, buffer.data(), byteSize));
}

bool ViewerController::PutServerFPS(int16_t fps) {
    return settings_ && succeeded(settings_->SetServerFps(fps));
}

bool ViewerController::SetScreenMode(int32_t screenMode, int32_t pipOption) {
    const auto byte = [](int32_t v, int n) { return (static_cast<uint32_t>(v) >> (8 * n)) & 0xFF; };
    const uint32_t mode = byte(screenMode, 0);
    if (mode < 1 || mode > 6) return false;
    uint32_t c[4] = {0, 0, 0, 0};
    if (mode == 6) {
        c[0] = byte(screenMode, 1);
        c[1] = byte(screenMode, 2);
        c[2] = byte(pipOption, 0);
        c[3] = byte(pipOption, 1);
        const auto in = [](uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; };
        if (!in(c[0], 1, 4) || !in(c[1], 1, 4) || !in(c[2], 1, 4) || !in(c[3], 1, 3)) return false;
    }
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
    if (auto window = videoWindow(); window && surface_ && (p_.OCXState & state::kPreview)) {
        const Rect r = surface_->clientRect();
        window->SetWindowPosition(r.x, r.y, r.width, r.height);
    }
    layOutCaption();
}

void ViewerController::keyReleased(int key) {
    constexpr int kEscape = 0x1B;
    if (key == kEscape) {
        if (fullScreen_) ToggleFullScreen();
    } else if (key == 'F' || key == 'f') {
        ToggleFullScreen();
    }
    layOutCaption();
}

// ---- caption -------------------------------------------------------------------

void ViewerController::layOutCaption() {
    if (p_.OCXState == 0) {
        removeCaption();
        return;
    }
    const auto bits = static_cast<uint8_t>(p_.CaptionData & 0xFF);
    if (bits == 0) return;
    caption_.shown = true;
    caption_.text =
        captionText({bits, p_.ViewNum, p_.FPSEvent, p_.CameraName, p_.FrameWidth, p_.FrameHeight});
    caption_.cellsShown = (bits & caption::kStatusCells) != 0;
    caption_.motion[0] = motion_[0];
    caption_.noSignal[0] = noSignal_[0];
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
    if (!caption_.shown) return;
    caption_.shown = false;
    publishCaption();
}

void ViewerController::publishCaption() {
    if (surface_) surface_->captionChanged(caption_);
}

// ---- messages --------------------------------------------------------------------

void ViewerController::handleMessage(uint32_t message, intptr_t wparam, intptr_t) {
    if (message == kGraphNotifyMessage) {
        graphNotifications();
    } else if (message == notify::kConnectionTestMessage) {
        connectionTestResult(static_cast<int32_t>(wparam));
    }
}

void ViewerController::connectionTestResult(int32_t code) {
    if (p_.OCXState == 0) return;
    if (code == notify::kTestLoggedIn) {
        probeNeeded_ = false;
        int32_t codec = 0, height = 0, width = 0;
        settings_->GetVideoCodec(&codec);
        settings_->GetResolution(&height, &width);
        if (width != p_.FrameWidth || height != p_.FrameHeight || codec != p_.OutputType) {
            p_.FrameWidth = static_cast<int16_t>(width);
            p_.FrameHeight = static_cast<int16_t>(height);
            p_.OutputType = static_cast<int16_t>(codec);
            fire(event::VideoSizeChanged,
                 {static_cast<int16_t>(width), static_cast<int16_t>(height)});
        }
        if (!buildGraph()) fire(event::StreamStopped, {});
        return;
    }
    Stop();
    switch (code) {
        case notify::kSocketError:
            fire(event::SocketError, {});
            break;
        case notify::kServerError:
        case notify::kTestStopped:
            fire(event::ServerError, {});
            break;
        case notify::kInvalidMessage:
            fire(event::InvalidMessage, {});
            break;
        case notify::kLoginRefusedFull:
            fire(event::LoginFail, {int16_t{1}});
            break;
        case notify::kLoginRefusedAuth:
            fire(event::LoginFail, {int16_t{2}});
            break;
        default:
            break;
    }
    fire(event::StreamStopped, {});
}

void ViewerController::graphNotifications() {
    if (!graph_) return;
    graph::GraphEvent e;
    while (graph_ && graph_->GetEvent(&e, 0) == S_OK)
        handleEvent(e);
}

void ViewerController::restart() {
    if ((p_.OCXState & 0xFF) == state::kPreview) Preview();
}

void ViewerController::handleEvent(const graph::GraphEvent& e) {
    const intptr_t p1 = e.p1();
    const intptr_t p2 = e.p2();
    const auto channelIndex = [](intptr_t ch) -> std::optional<size_t> {
        if (ch < 1 || ch > 4) return std::nullopt;
        return static_cast<size_t>(ch - 1);
    };
    switch (e.code()) {
        case notify::kDiskFull:
            if (static_cast<int32_t>(p1) == static_cast<int32_t>(notify::kDiskFullResult))
                fire(event::DiskFull, {});
            break;
        case notify::kStreamStopped:
            Stop();
            fire(event::StreamStopped, {});
            break;
        case notify::kVideoSizeChanged: {
            const auto width = static_cast<int16_t>(p1 & 0xFFFF);
            const auto height = static_cast<int16_t>((p1 >> 16) & 0xFFFF);
            if (width == p_.FrameWidth && height == p_.FrameHeight) break;
            // Stored before the caption is laid out, so the bar shows the new size.
            p_.FrameWidth = width;
            p_.FrameHeight = height;
            layOutCaption();
            fire(event::VideoSizeChanged, {width, height});
            restart();
            break;
        }
        case notify::kMotionStart:
            if (auto i = channelIndex(p2)) motion_[*i] = static_cast<uint16_t>(p1);
            layOutCaption();
            fire(event::MotionStart, {static_cast<int16_t>(p2), static_cast<int16_t>(p1)});
            break;
        case notify::kMotionEnd:
            if (auto i = channelIndex(p2)) motion_[*i] = 0;
            layOutCaption();
            fire(event::MotionEnd, {static_cast<int16_t>(p2)});
            break;
        case notify::kDioStart:
            digitalInput_ = true;
            layOutCaption();
            fire(event::DIOStart, {static_cast<int16_t>(p2)});
            break;
        case notify::kDioEnd:
            digitalInput_ = false;
            layOutCaption();
            fire(event::DIOEnd, {static_cast<int16_t>(p2)});
            break;
        case notify::kSocketError:
            fire(event::SocketError, {});
            break;
        case notify::kServerError:
            fire(event::ServerError, {});
            break;
        case notify::kInvalidMessage:
            fire(event::InvalidMessage, {});
            break;
        case notify::kChangeOutputType: {
            int32_t codec = 0;
            if (settings_ && succeeded(settings_->GetVideoCodec(&codec)))
                p_.OutputType = static_cast<int16_t>(codec);
            fire(event::ChangeOutputType, {});
            break;
        }
        case notify::kFpsChanged:
            p_.FPSEvent = static_cast<int32_t>(p1);
            fire(event::FPSChanged, {p_.FPSEvent});
            layOutCaption();
            break;
        case notify::kCameraName: {
            char name[33] = {};
            if (settings_) settings_->GetCameraName(name);
            p_.CameraName.assign(name, strnlen(name, 32));
            layOutCaption();
            fire(event::CameraName, {p_.CameraName});
            break;
        }
        case notify::kBitrateChanged:
            p_.MPEG4BitRate = static_cast<int16_t>(p1);
            fire(event::MPEG4BitRateChanged, {p_.MPEG4BitRate});
            break;
        case notify::kLoginSuccess: {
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
                p_.EnableAudio = audioRenderer_ != nullptr;
                if (audioRenderer_) {
                    int32_t volume = 0;
                    auto basic = audioRenderer_.as<graph::BasicAudio>();
                    if (basic && succeeded(basic->GetVolume(&volume)))
                        p_.ListenAudioVolume = volume;
                }
                if (succeeded(settings_->GetRecordFrameTypes(&value))) p_.CaptureFrame = value;
                if (succeeded(settings_->GetRecordFrameFilter(&flag))) p_.EnableCaptureFrame = flag;
                int32_t dio = 0, motion = 0;
                if (succeeded(settings_->GetEventPostRecord(&dio, &motion))) {
                    p_.DIOEventPostRecSec = dio;
                    p_.MotionEventPostRecSec = motion;
                }
            }
            fire(event::LoginSuccess, {});
            layOutCaption();
            break;
        }
        case notify::kAudioFormatChanged: {
            const bool wasOn = p_.EnableAudio;
            fire(event::AudioFormatChanged, {p1 != 0});
            if (wasOn) {
                p_.EnableAudio = p1 != 0;
                restart();
            }
            break;
        }
        case notify::kFrameTypeChanged:
            p_.MPEGFrameType = static_cast<int16_t>(p1);
            fire(event::FrameTypeChanged, {p_.MPEGFrameType});
            break;
        case notify::kRecordingFailed:
            if (auto rec = recorder()) {
                rec->SetCapture(0);
                rec->StopRecording();
            }
            fire(event::RecordingFailed, {static_cast<int32_t>(p1)});
            break;
        case notify::kWindowPosChanged: {
            // The entry owns the 21-byte copy; anything shorter is not a view window.
            const auto& data = e.data();
            if (data.size() < 21) break;
            const uint8_t* b = data.data();
            fire(event::WindowPosChanged,
                 {static_cast<int32_t>(readLe32(b)), static_cast<int32_t>(readLe32(b + 4)),
                  static_cast<int32_t>(readLe32(b + 8)), static_cast<int32_t>(readLe32(b + 12)),
                  static_cast<int32_t>(readLe32(b + 16)), static_cast<int16_t>(b[20])});
            break;
        }
        case notify::kNoSignal: {
            const bool lost = p2 != 0;
            if (auto i = channelIndex(p1)) noSignal_[*i] = lost;
            layOutCaption();
            fire(event::NoSignal, {static_cast<int16_t>(p1), lost});
            break;
        }
        default:
            break;
    }
}

void ViewerController::serialData(int32_t channel, int32_t portKind, std::vector<uint8_t> data) {
    fire(event::SerialDataReceived,
         {channel, portKind, static_cast<int32_t>(data.size()),
          com::Pointer{data.empty() ? nullptr : data.data(), data.size()}});
}

}  // namespace vtl::viewer
