/*
 * Drives one networked camera receiver: a media graph built around a camera source filter and an
 * audio receive filter, both created once and kept, with their settings interfaces cached.
 * Properties live in p_ behind the generated table; propertySet pushes stored changes into the
 * filters, and every public entry takes lock_ first. Preview, Capture and PreviewCapture close any
 * earlier graph, rebuild the renderer, converter and recording branches around the two kept
 * filters, add sound when asked, and run once a window exists. Notifications posted through the
 * window's link are drained under the lock into events, caption updates and restarts; failed_
 * makes most filter calls return false.
 */
#include "controls/receiver/receiver_controller.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "common/notification_codes.h"
#include "controls/common/out_argument.h"
#include "formats/avi/graph/avi_filters.h"
#include "formats/avi/index_writer.h"
#include "platform/graph/file_sink_filter.h"
#include "platform/graph/renderers.h"
#include "platform/graph/stock_filters.h"

namespace vtl::receiver {
namespace notify = common::notify;
using com::succeeded;
using control::NamedClass;
using control::writeOut;
using graph::Filter;
using graph::Pin;

namespace {

// Names the two kept filters get inside the graph; runStep's debug list shows them in brackets.
constexpr const char* kSourceName = "Orv Filter";
constexpr const char* kAudioName = "Orv Recv Filter";
// How long, in milliseconds, runStep lets the graph report a running state before asking it to
// run.
constexpr uint32_t kStateWaitMs = 100;
// Texts read back from the filters: a host name, a login, a caption text.
constexpr int32_t kTextRoom = 256;

// Candidates handed to addVideoRenderer; both carry the same display name.
constexpr NamedClass kVideoRenderers[] = {
    {"{6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}"_guid, "Video Renderer"},
    {graph::kLegacyVideoRendererClsid, "Video Renderer"},
};
// Single-entry candidate lists for graph_.addFirst, so the converter, recorder and null renderers
// go through the same lookup as the video renderer.
constexpr NamedClass kColourConverter[] = {{graph::kColourConverterClsid, "Color Space Converter"}};
constexpr NamedClass kAviMux[] = {{avi::kAviMuxClsid, avi::kAviMuxName}};
constexpr NamedClass kFileWriter[] = {{avi::kFileWriterClsid, avi::kFileWriterName}};
constexpr NamedClass kNullRenderer[] = {{graph::kNullRendererClsid, "Null Renderer"}};

// Notification codes only this control turns into events.
constexpr int32_t kInvalidMessage = 32777;
constexpr int32_t kChangeOutputType = 32778;

// What the source's "Preview" pin delivers picks the filter in front of the renderer.
std::span<const NamedClass> converterFor(int32_t outputType) {
    // MJPEG output needs a decompressor and RGB24 a colour converter; any other type gets an empty
    // list, which converterBranch treats as nothing to connect.
    if (outputType == mjpeg::kOutputMjpg) return control::kMjpegDecompressors;
    if (outputType == mjpeg::kOutputRgb24) return kColourConverter;
    return {};
}

// The text ends at the first NUL or after room bytes, so a buffer the filter filled without a
// terminator still yields at most room characters.
std::string textOf(const char* buffer, size_t room) {
    return std::string(buffer, strnlen(buffer, room));
}

// Returns an empty pointer for a null filter or a failed GetPin, so callers test the result
// instead of the call.
ComPtr<Pin> pinAt(Filter* filter, int index) {
    ComPtr<Pin> pin;
    if (!filter || com::failed(filter->GetPin(index, pin.put()))) return {};
    return pin;
}

}  // namespace

// Builds the caption line from the low caption bits: 0x40 the view number, 0x20 the frame rate,
// 0x01 the camera name, 0x04 the location, 0x08 the picture size and 0x10 the motion and input
// marks; 0x02 and 0x80 are not read. With bits 0x61, view 3, fps 15 and camera "Door" the result
// is "# 3  /15/Door".
std::string receiverCaptionText(const ReceiverCaptionInputs& in) {
    std::string text;
    char item[32];
    // A view number of zero is left out even when its bit is set; the 32-byte buffer holds any int
    // with its padding.
    if ((in.bits & 0x40) && in.viewNum != 0) {
        std::snprintf(item, sizeof item, "#%2d  ", in.viewNum);
        text += item;
    }
    // Every item after the view number starts with "/", also the first one.
    if (in.bits & 0x20) text += "/" + std::to_string(in.fps);
    if (in.bits & 0x01) text += "/" + in.cameraName;
    if (in.bits & 0x04) text += "/" + in.locationName;
    if (in.bits & 0x08) {
        // Resolution 2 and 3 both read VGA; a value outside 0 to 3 leaves a bare slash.
        static constexpr const char* kSizes[] = {"QCIF", "CIF", "VGA", "VGA"};
        text += "/";
        if (in.resolution >= 0 && in.resolution <= 3) text += kSizes[in.resolution];
    }
    if (in.bits & 0x10) {
        text += "/";
        // The flags follow the camera's start and end notifications; with neither active the item
        // is a lone slash.
        if (in.motion) text += "M";
        if (in.digitalInput) text += "D";
    }
    return text;
}

const ReceiverController::Table& ReceiverController::table() {
    using Self = ReceiverController;
    // Built on the first call and shared by every controller; C++ runs that first initialisation
    // once even with concurrent callers.
    static const Table rows = VTL_CONTROL_TABLE(ReceiverProperties, VTL_RECEIVER_PROPERTIES,
                                                VTL_RECEIVER_METHODS, VTL_RECEIVER_EVENTS);
    return rows;
}

// ---- construction -------------------------------------------------------------

ReceiverController::ReceiverController() {
    Guard g = lock_.hold();
    // failed_ is assigned only here, so a failed construction turns most filter-facing methods
    // into refusals for the object's life; the filters' own defaults replace the table's only
    // after a full success.
    failed_ = !construct();
    if (!failed_) readFilterDefaults();
}

ReceiverController::~ReceiverController() {
    {
        Guard g = lock_.hold();
        // The posting link, whose handler captures this, is cut before anything else goes; the
        // cached interfaces are then dropped before the two filters they were taken from, and the
        // graph is released last.
        if (link_) link_->cut();
        closeGraph();
        video_.reset();
        connection_.reset();
        cameraProperties_.reset();
        cameraControl_.reset();
        captions_.reset();
        preview_.reset();
        capture_.reset();
        audioSettings_.reset();
        source_.reset();
        audio_.reset();
        graph_.release();
    }
}

// Creates the graph and the two filters, then takes every interface the control uses from them:
// pin 0 of the source carries the preview settings and pin 1 the capture settings. Returning false
// at the first gap leaves the later members empty, which failed_ then guards.
bool ReceiverController::construct() {
    if (!graph_.create()) {
        log_.error("cannot create the media graph");
        return false;
    }
    source_ = control::createFilter(mjpeg::kMjpegSourceClsid);
    if (!source_) {
        log_.error("no module offers the camera source \"%s\"", mjpeg::kMjpegSourceName);
        return false;
    }
    audio_ = control::createFilter(audio::kReceiveAudioClsid);
    if (!audio_) {
        log_.error("no module offers the audio receive filter \"%s\"", audio::kReceiveAudioName);
        return false;
    }
    video_ = source_.as<mjpeg::ICameraVideo>();
    connection_ = source_.as<mjpeg::ICameraConnection>();
    cameraProperties_ = source_.as<mjpeg::ICameraProperties>();
    cameraControl_ = source_.as<mjpeg::ICameraControl>();
    captions_ = source_.as<mjpeg::ICaptionSettings>();
    if (auto pin = pinAt(source_.get(), 0)) preview_ = pin.as<mjpeg::IPreviewSettings>();
    if (auto pin = pinAt(source_.get(), 1)) capture_ = pin.as<mjpeg::ICaptureSettings>();
    audioSettings_ = audio_.as<audio::IAudioReceiveSettings>();
    if (!video_ || !connection_ || !cameraProperties_ || !cameraControl_ || !captions_ ||
        !preview_ || !capture_ || !audioSettings_) {
        log_.error("the camera source or the audio filter lacks an interface the control needs");
        return false;
    }
    // Both filters ignore the text; it is the tick count by tradition.
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // The cast keeps the low 32 bits of the millisecond count, so the text is a decimal of at most
    // ten digits.
    const std::string tickText = std::to_string(static_cast<uint32_t>(ticks));
    connection_->Ignored(tickText.c_str());
    audioSettings_->SetText(tickText.c_str());
    return true;
}

// Each property takes the filter's value only when its read succeeds, otherwise the table default
// stays; the flag properties turn any nonzero report into true.
void ReceiverController::readFilterDefaults() {
    int32_t v = 0;
    if (succeeded(video_->GetFrameRate(&v))) p_.FPS = v;
    if (succeeded(preview_->GetOutputType(&v))) p_.OutputType = v;
    if (succeeded(video_->GetQuality(&v))) p_.Quality = v;
    if (succeeded(connection_->GetSocketType(&v))) p_.SocketType = v;
    if (succeeded(capture_->GetSaveFrameRate(&v))) p_.CaptureFPS = v;
    if (succeeded(capture_->GetRateLimit(&v))) p_.EnableCaptureFPS = v != 0;
    if (succeeded(capture_->GetMotionEvent(&v))) p_.EnableMotionEvent = v != 0;
    if (succeeded(capture_->GetInputEvent(&v))) p_.EnableDIOEvent = v != 0;
    if (succeeded(capture_->GetRecordNoSignal(&v))) p_.EnableNoImage = v != 0;
    int32_t height = 0, width = 0;
    // The filter reports height before width; width_ and height_ seed the comparison handleEvent
    // makes on a size notification.
    if (succeeded(preview_->GetPictureSize(&height, &width))) {
        width_ = width;
        height_ = height;
    }
}

// Accepts one poster only: a second call or a null poster returns false and changes nothing. The
// link forwards every posted message to handleMessage, and the surface, which may be null, gets
// the stored background colour at once.
bool ReceiverController::createWindow(std::shared_ptr<com::Poster> poster,
                                      control::Surface* surface) {
    Guard g = lock_.hold();
    if (poster_ || !poster) return false;
    poster_ = std::move(poster);
    surface_ = surface;
    link_ = com::makeObject<com::PostingLink>(
        poster_, [this](uint32_t message, intptr_t wparam, intptr_t lparam) {
            handleMessage(message, wparam, lparam);
        });
    if (surface_) surface_->backgroundChanged(p_.BkColor.value);
    // A loaded state is never applied (see the GraphState row), so the window
    // always starts with the graph closed.
    return true;
}

// A window exists once createWindow succeeded; runStep refuses without one, so start methods
// called earlier build the graph but leave it stopped.
bool ReceiverController::hasWindow() const {
    return poster_ != nullptr;
}

// surface_ is set only in createWindow, which accepts one poster, so after this call background,
// caption and video window updates stop for good.
void ReceiverController::detachSurface() {
    Guard g = lock_.hold();
    graph_.detachVideoWindow();
    surface_ = nullptr;
}

// ---- properties -------------------------------------------------------------------

Variant ReceiverController::property(int32_t dispid) {
    // Returns the stored value, not the filter's; the Get methods are what refresh p_ from the
    // filters.
    Guard g = lock_.hold();
    return table().get(p_, dispid);
}

void ReceiverController::putProperty(int32_t dispid, const Variant& value) {
    Guard g = lock_.hold();
    // The table receives the controller as well as p_, so a stored value can be acted on;
    // PutCaptionData goes through the same call.
    table().put(*this, p_, dispid, value);
}

// Returns a copy taken under the lock, so the caller sees one consistent set.
ReceiverProperties ReceiverController::properties() {
    Guard g = lock_.hold();
    return p_;
}

// Each accessor in the map goes back through property or putProperty, so a scripted access takes
// lock_ like any other entry.
com::DispatchMap ReceiverController::dispatchMap() {
    return table().dispatchMap(
        *this, [this](int32_t dispid) { return property(dispid); },
        [this](int32_t dispid, const Variant& value) { putProperty(dispid, value); });
}

// Saves what p_ holds; values the filters changed since the last Get call are not read back first.
std::vector<com::NamedValue> ReceiverController::saveProperties() {
    Guard g = lock_.hold();
    return table().save(p_);
}

void ReceiverController::loadProperties(std::span<const com::NamedValue> values) {
    Guard g = lock_.hold();
    table().load(*this, p_, values);
    // Sets saved before the password stopped being stored may still carry it.
    for (const auto& value : values) {
        if (strcasecmp(value.name.c_str(), "Password") == 0)
            table().put(*this, p_, prop::Password, value.value);
    }
}

// Only the video filter's answer decides the result; the audio filter gets the same host with
// AudioPort and its result is dropped.
bool ReceiverController::sendAddress() {
    if (failed_) return false;
    const bool video = succeeded(preview_->SetAddress(p_.IPAddress.c_str(), p_.Port, p_.Channel));
    audioSettings_->SetAddress(p_.IPAddress.c_str(), p_.AudioPort);
    return video;
}

// The audio login goes first and its result is dropped; the return value is the camera
// connection's.
bool ReceiverController::sendLogin() {
    if (failed_) return false;
    audioSettings_->SetLogin(p_.ID.c_str(), p_.Password.c_str());
    return succeeded(connection_->SetLogin(p_.ID.c_str(), p_.Password.c_str()));
}

// Reacts to a value already stored in p_. The first switch covers properties that need no filters
// and runs even when construction failed; the second pushes the rest into the filters and is
// skipped when failed_ is set.
void ReceiverController::propertySet(int32_t dispid) {
    switch (dispid) {
        case prop::CaptionData:
            // Only the low byte carries item bits; zero there takes the caption down.
            if (p_.CaptionData & 0xFF) {
                layOutCaption();
            } else {
                removeCaption();
            }
            return;
        case prop::GraphState:
            // The state is the control's own: a written or loaded value would
            // claim a graph that does not exist.
            p_.GraphState = state_;
            return;
        case prop::FPSEvent:
            // Rates outside 0 to 50 are pinned, so a written 70 is stored as 50 and -3 as 0.
            p_.FPSEvent = std::clamp(p_.FPSEvent, 0, 50);
            return;
        case prop::BkColor:
            if (surface_) surface_->backgroundChanged(p_.BkColor.value);
            return;
        case prop::ViewNum:
            layOutCaption();
            return;
        case prop::ListenAudioVolume:
            graph_.setVolume(p_.ListenAudioVolume);
            return;
        default:
            break;
    }
    if (failed_) return;
    switch (dispid) {
        case prop::Channel:
            // Sends the channel alone, with an empty host and port 0.
            connection_->SetAddress("", 0, p_.Channel);
            break;
        case prop::FPS:
            video_->SetFrameRate(p_.FPS);
            break;
        case prop::ID:
            // The login goes out only when both halves are set: writing ID and then Password sends
            // it once, on the second write.
            if (!p_.Password.empty()) sendLogin();
            break;
        case prop::Password:
            if (!p_.ID.empty()) sendLogin();
            break;
        case prop::IPAddress:
            // The address is sent whenever a write leaves host, port and channel all set; a
            // Channel write takes the separate path above.
            if (p_.Port != 0 && p_.Channel != 0) sendAddress();
            break;
        case prop::Port:
            if (!p_.IPAddress.empty() && p_.Channel != 0) sendAddress();
            break;
        case prop::OutputType:
            preview_->SetOutputType(p_.OutputType);
            break;
        case prop::Quality:
            video_->SetQuality(p_.Quality);
            break;
        case prop::Resolution: {
            static constexpr std::array<std::pair<int32_t, int32_t>, 3> kSizes = {
                {{120, 160}, {240, 320}, {240, 640}}};
            // Index 0 asks for width 160 and height 120, 1 for 320 by 240 and 2 for 640 by 240,
            // passed height first; any other index is stored but not sent.
            if (p_.Resolution >= 0 && p_.Resolution < 3) {
                const auto [height, width] = kSizes[static_cast<size_t>(p_.Resolution)];
                preview_->SetPictureSize(height, width);
            }
            break;
        }
        case prop::SocketType:
            preview_->SetSocketType(p_.SocketType);
            break;
        case prop::CaptureFPS:
            capture_->SetSaveFrameRate(p_.CaptureFPS);
            break;
        case prop::EnableCaptureFPS:
            capture_->SetRateLimit(p_.EnableCaptureFPS);
            break;
        case prop::EnableMotionEvent:
            capture_->SetMotionEvent(p_.EnableMotionEvent);
            break;
        case prop::EnableDIOEvent:
            capture_->SetInputEvent(p_.EnableDIOEvent);
            break;
        case prop::SaveIDX:
            setUpIndex();
            break;
        case prop::SamplingAudioVolume: {
            // The filter's own reading replaces the written value, so p_ ends with what the filter
            // accepted; a failed read keeps the written one.
            audioSettings_->SetSamplingVolume(p_.SamplingAudioVolume);
            int16_t volume = 0;
            if (succeeded(audioSettings_->GetSamplingVolume(&volume)))
                p_.SamplingAudioVolume = volume;
            break;
        }
        case prop::EnableNoImage:
            capture_->SetRecordNoSignal(p_.EnableNoImage);
            break;
        case prop::CameraDigitalOutput:
            cameraProperties_->SetDigitalOutput(p_.CameraDigitalOutput);
            break;
        case prop::AudioPort:
            if (!p_.IPAddress.empty())
                audioSettings_->SetAddress(p_.IPAddress.c_str(), p_.AudioPort);
            break;
        case prop::MotionEventPostRecSec:
        case prop::DIOEventPostRecSec:
            // Both post-record times travel in one call, input time first, so writing either sends
            // the pair.
            capture_->SetPostRecordSeconds(p_.DIOEventPostRecSec, p_.MotionEventPostRecSec);
            break;
        default:
            break;
    }
}

// The only writer of state_; p_.GraphState is overwritten with it each time so a read shows the
// controller's state.
void ReceiverController::setState(int32_t state) {
    state_ = state;
    p_.GraphState = state;
}

// Clears SaveIDX when the file name has no extension, as for "rec/cam1", and otherwise hands the
// filter the index path derived from a name such as "rec/cam1.avi"; the filter is then told the
// final flag either way. An empty FileName sets no path and leaves the flag as written.
void ReceiverController::setUpIndex() {
    if (failed_) return;
    if (p_.SaveIDX && !p_.FileName.empty()) {
        const std::filesystem::path recording(p_.FileName);
        // Only the last component's extension counts: a dot in a folder name
        // never places the index elsewhere.
        if (!recording.filename().has_extension()) {
            p_.SaveIDX = false;
        } else {
            capture_->SetIndexPath(avi::indexPathFor(recording).c_str());
        }
    }
    capture_->SetIndexEnabled(p_.SaveIDX);
}

// ---- start methods -------------------------------------------------------------------

bool ReceiverController::startable(const char* what) {
    // Only a failed construction refuses; the caller's name appears in the warning.
    if (!failed_) return true;
    log_.warn("%s refused: the control has no filters", what);
    return false;
}

bool ReceiverController::addOwnFilters() {
    // The camera source goes in before the audio filter; a failure on the first skips the second,
    // and the caller's fail path closes the graph.
    return graph_.add(source_.get(), kSourceName) && graph_.add(audio_.get(), kAudioName);
}

// Joins the source's preview pin to the converter's first free input and the converter to the
// video renderer; converter_ is reused while set and cleared by closeGraph. Returns false when no
// candidate converter can be added or a join fails.
bool ReceiverController::converterBranch() {
    const auto candidates = converterFor(p_.OutputType);
    if (candidates.empty()) return true;  // the renderer stays unconnected: no picture
    if (!converter_) converter_ = graph_.addFirst(candidates);
    if (!converter_) return false;
    auto previewPin = pinAt(source_.get(), 0);
    auto in = control::firstFreePin(converter_.get(), graph::PinDirection::Input);
    if (!previewPin || !in || com::failed(graph_.graph()->Connect(previewPin.get(), in.get())))
        return false;
    return graph_.connect(converter_.get(), graph_.videoRenderer());
}

bool ReceiverController::addRecorder() {
    // The multiplexer and writer are made once per graph, so audioBranch calling this after a
    // recording start reuses them; only the writer's file name is set again.
    if (!mux_) mux_ = graph_.addFirst(kAviMux);
    if (!writer_) writer_ = graph_.addFirst(kFileWriter);
    if (!mux_ || !writer_) return false;
    auto sink = writer_.as<graph::FileSinkFilter>();
    return sink && succeeded(sink->SetFileName(p_.FileName.c_str()));
}

// The camera's "Capture" pin into the multiplexer, and the multiplexer into
// the writer when nothing joined them yet.
static bool connectRecording(control::GraphAssembler& graph, Filter* upstream, int pin, Filter* mux,
                             Filter* writer) {
    // Takes the upstream pin by index and the multiplexer's first free input, so each call adds
    // one more input stream to the recording.
    auto out = pinAt(upstream, pin);
    auto in = control::firstFreePin(mux, graph::PinDirection::Input);
    if (!out || !in || com::failed(graph.graph()->Connect(out.get(), in.get()))) return false;
    // A multiplexer whose output is taken already writes into the writer.
    return !control::firstFreePin(mux, graph::PinDirection::Output) || graph.connect(mux, writer);
}

// Closes any earlier graph, then builds source, video renderer and converter, attaches the window,
// requests notifications and records the preview mode before sound is added, because audioBranch
// folds its bit into state_. Every failure closes the graph again, which returns the state to 0.
bool ReceiverController::Preview() {
    Guard g = lock_.hold();
    if (!startable("Preview")) return false;
    if (state_ != 0) closeGraph();
    auto fail = [&] {
        closeGraph();
        return false;
    };
    if (!addOwnFilters() || !graph_.addVideoRenderer(kVideoRenderers)) return fail();
    if (!converterBranch()) return fail();
    attachVideoWindow();
    listen();
    setState(state::kPreview);
    if (p_.EnableAudio && !audioBranch(state::kPreviewAudio)) return fail();
    // Without a window the built graph stays stopped and the call still succeeds; once a window
    // exists RunGraph can start it.
    if (hasWindow() && !runStep()) return fail();
    layOutCaption();
    return true;
}

bool ReceiverController::Capture(const std::string& fileName) {
    Guard g = lock_.hold();
    // An empty name is refused before anything changes; the name and index settings are applied
    // before the graph is torn down and rebuilt.
    if (fileName.empty() || !startable("Capture")) return false;
    p_.FileName = fileName;
    setUpIndex();
    if (state_ != 0) closeGraph();
    auto fail = [&] {
        closeGraph();
        return false;
    };
    if (!addOwnFilters()) return fail();
    // No video renderer is added here, so the preview pin goes into a null renderer while pin 1
    // feeds the recording.
    if (!videoNull_) videoNull_ = graph_.addFirst(kNullRenderer);
    if (!videoNull_ || !addRecorder()) return fail();
    auto previewPin = pinAt(source_.get(), 0);
    auto nullIn = control::firstFreePin(videoNull_.get(), graph::PinDirection::Input);
    if (!previewPin || !nullIn ||
        com::failed(graph_.graph()->Connect(previewPin.get(), nullIn.get())))
        return fail();
    if (!connectRecording(graph_, source_.get(), 1, mux_.get(), writer_.get())) return fail();
    listen();
    setState(state::kCapture);
    if (p_.EnableAudio && !audioBranch(state::kCaptureAudio)) return fail();
    // Unlike the two preview starts, no caption is laid out here.
    if (hasWindow() && !runStep()) return fail();
    return true;
}

// Combines both starts: the preview pin runs through the converter to the renderer while pin 1
// records, so the file name and index are applied first as in Capture.
bool ReceiverController::PreviewCapture(const std::string& fileName) {
    Guard g = lock_.hold();
    if (fileName.empty() || !startable("PreviewCapture")) return false;
    p_.FileName = fileName;
    setUpIndex();
    if (state_ != 0) closeGraph();
    auto fail = [&] {
        closeGraph();
        return false;
    };
    if (!addOwnFilters() || !graph_.addVideoRenderer(kVideoRenderers) || !addRecorder())
        return fail();
    if (!converterBranch()) return fail();
    if (!connectRecording(graph_, source_.get(), 1, mux_.get(), writer_.get())) return fail();
    attachVideoWindow();
    listen();
    setState(state::kPreviewCapture);
    if (p_.EnableAudio && !audioBranch(state::kPreviewCaptureAudio)) return fail();
    if (hasWindow() && !runStep()) return fail();
    layOutCaption();
    return true;
}

// The bit picks the branches: kPreviewAudio only plays, kCaptureAudio only records, and any other
// bit does both. kAttempts goes to each playback connection.
bool ReceiverController::audioBranch(int32_t bit) {
    constexpr int kAttempts = 3;
    const bool listening = bit != state::kCaptureAudio;
    const bool recording = bit != state::kPreviewAudio;
    if (listening) {
        if (!graph_.addAudioFilters(true)) return false;
        if (!graph_.connect(audio_.get(), graph_.acmWrapper(), kAttempts) ||
            !graph_.connect(graph_.acmWrapper(), graph_.audioRenderer(), kAttempts)) {
            log_.warn("the camera's sound does not reach an audio renderer");
            return false;
        }
    }
    if (recording) {
        if (!addRecorder()) return false;
        if (!listening) {
            // Record-only sound still has the audio filter joined to a null renderer before its
            // pin 1 goes to the multiplexer.
            if (!audioNull_) audioNull_ = graph_.addFirst(kNullRenderer);
            if (!audioNull_ || !graph_.connect(audio_.get(), audioNull_.get())) return false;
        }
        // When the video recording already joined the multiplexer to the writer, connectRecording
        // finds that output taken and only adds this input.
        if (!connectRecording(graph_, audio_.get(), 1, mux_.get(), writer_.get())) {
            log_.warn("the multiplexer takes no sound");
            return false;
        }
    }
    graph_.setVolume(p_.ListenAudioVolume);
    // Clears the whole 0x00FFFF00 field before adding the bit, so only one audio bit is set there
    // at a time.
    setState((state_ & ~0x00FFFF00) | bit);
    layOutCaption();
    if (recording) {
        // A recording with sound is continuous, whatever the event properties say.
        capture_->SetInputEvent(0);
        capture_->SetMotionEvent(0);
    }
    return true;
}

void ReceiverController::attachVideoWindow() {
    if (surface_) graph_.attachVideoWindow(surface_->videoOwner(), surface_->clientRect());
}

// Notifications are requested only when the link exists at start time; a window created later gets
// none until the next start.
void ReceiverController::listen() {
    if (link_) graph_.listen(link_.get(), kGraphNotifyMessage);
}

// Public entry that takes the lock; runStep itself expects the caller to hold it.
bool ReceiverController::RunGraph() {
    Guard g = lock_.hold();
    return runStep();
}

// Returns false without a window or a graph. A graph not running within kStateWaitMs is started
// when a mode is set, after its filter names are logged, as in " [Orv Filter] [Orv Recv Filter]";
// a graph already running just gets the running bit again.
bool ReceiverController::runStep() {
    if (!hasWindow() || !graph_) return false;
    if (!graph_.isRunning(kStateWaitMs)) {
        if (state_ == 0) return false;
        std::string names;
        for (int i = 0; i < graph_.graph()->FilterCount(); ++i) {
            ComPtr<Filter> filter;
            if (succeeded(graph_.graph()->GetFilter(i, filter.put())) && filter)
                names += " [" + filter->Name() + "]";
        }
        log_.debug("running:%s", names.c_str());
        // A refused run stops the graph and leaves the running bit unset.
        if (!graph_.run()) {
            log_.warn("the graph refuses to run");
            graph_.stop();
            return false;
        }
    }
    setState(state_ | state::kRunning);
    return true;
}

bool ReceiverController::StopGraph() {
    Guard g = lock_.hold();
    return stopGraph();
}

// Stops without tearing down: the state keeps only its low 16 bits and the built graph stays, so
// RunGraph can start it again.
bool ReceiverController::stopGraph() {
    if (!graph_) return false;
    graph_.stop();
    setState(state_ & 0xFFFF);
    return true;
}

bool ReceiverController::CloseGraph() {
    Guard g = lock_.hold();
    return closeGraph();
}

// Returns true even with no graph. Each start method calls it first, so it also clears the
// caption, frame rate, full screen and names that belonged to the previous build.
bool ReceiverController::closeGraph() {
    if (!graph_) return true;
    removeCaption();
    stopGraph();
    p_.FPSEvent = 0;
    graph_.stopListening();
    if (fullScreen_) {
        graph_.setFullScreen(false);
        fullScreen_ = false;
    }
    graph_.hideVideoWindow();
    // The two filters stay with the control for the next build; the rest go.
    graph_.removeAll();
    // Start methods reuse these while set, so they are dropped together with removeAll; a later
    // build then adds fresh filters instead of reaching for ones no longer in the graph.
    converter_.reset();
    mux_.reset();
    writer_.reset();
    videoNull_.reset();
    audioNull_.reset();
    p_.CameraName.clear();
    p_.LocationName.clear();
    setState(0);
    return true;
}

// ---- methods forwarded to the filters --------------------------------------------

bool ReceiverController::GetAddress(Pointer outIP, Pointer outPort, Pointer outChannel) {
    Guard g = lock_.hold();
    if (failed_) return false;
    // Fills p_ from the connection filter as well as the out pointers, so the stored address
    // follows the camera's.
    char host[kTextRoom] = {};
    int32_t port = 0, channel = 0;
    if (com::failed(connection_->GetAddress(host, sizeof host, &port, &channel))) return false;
    p_.IPAddress = textOf(host, sizeof host);
    p_.Port = port;
    p_.Channel = channel;
    writeOut(outIP, p_.IPAddress);
    writeOut(outPort, port);
    writeOut(outChannel, channel);
    return true;
}

// Returns an empty string when the caption interface is missing or the read leaves the zeroed
// buffer untouched.
std::string ReceiverController::readCameraName() {
    char text[kTextRoom] = {};
    if (captions_) captions_->GetCameraName(text, sizeof text);
    return textOf(text, sizeof text);
}

std::string ReceiverController::readLocationName() {
    char text[kTextRoom] = {};
    if (captions_) captions_->GetLocationName(text, sizeof text);
    return textOf(text, sizeof text);
}

// Succeeds even when construction failed, reading whatever captions_ offers, possibly nothing.
bool ReceiverController::GetCameraName(Pointer outCameraName) {
    Guard g = lock_.hold();
    p_.CameraName = readCameraName();
    writeOut(outCameraName, p_.CameraName);
    return true;
}

bool ReceiverController::GetLocationName(Pointer outLocationName) {
    Guard g = lock_.hold();
    p_.LocationName = readLocationName();
    writeOut(outLocationName, p_.LocationName);
    return true;
}

bool ReceiverController::GetFPS(Pointer outFPS) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(video_->GetFrameRate(&v))) return false;
    p_.FPS = v;
    writeOut(outFPS, v);
    return true;
}

// Both texts are copied into p_ as well as to the out pointers.
bool ReceiverController::GetLogin(Pointer outID, Pointer outPassword) {
    Guard g = lock_.hold();
    if (failed_) return false;
    char user[kTextRoom] = {}, password[kTextRoom] = {};
    if (com::failed(connection_->GetLogin(user, sizeof user, password, sizeof password)))
        return false;
    p_.ID = textOf(user, sizeof user);
    p_.Password = textOf(password, sizeof password);
    writeOut(outID, p_.ID);
    writeOut(outPassword, p_.Password);
    return true;
}

bool ReceiverController::GetOutputType(Pointer outOutputType) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(preview_->GetOutputType(&v))) return false;
    p_.OutputType = v;
    writeOut(outOutputType, v);
    return true;
}

bool ReceiverController::GetQuality(Pointer outQuality) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(video_->GetQuality(&v))) return false;
    p_.Quality = v;
    writeOut(outQuality, v);
    return true;
}

// The stored index is width divided by 320: 160 gives 0, 320 gives 1 and 640 gives 2, matching the
// sizes in propertySet.
bool ReceiverController::GetResolution(Pointer outWidth, Pointer outHeight) {
    Guard g = lock_.hold();
    int32_t height = 0, width = 0;
    if (failed_ || com::failed(preview_->GetPictureSize(&height, &width))) return false;
    p_.Resolution = width / 320;
    writeOut(outWidth, width);
    writeOut(outHeight, height);
    return true;
}

bool ReceiverController::GetSocketType(Pointer outSocketType) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(connection_->GetSocketType(&v))) return false;
    p_.SocketType = v;
    writeOut(outSocketType, v);
    return true;
}

// Stores the address even when construction failed, and sends it to both filters only otherwise;
// the audio filter's result is ignored.
bool ReceiverController::PutAddress(const std::string& address, int32_t port, int32_t channel) {
    Guard g = lock_.hold();
    p_.IPAddress = address;
    p_.Port = port;
    p_.Channel = channel;
    if (failed_) return false;
    audioSettings_->SetAddress(address.c_str(), p_.AudioPort);
    return succeeded(connection_->SetAddress(address.c_str(), port, channel));
}

bool ReceiverController::PutCaptionData(int16_t caption) {
    Guard g = lock_.hold();
    // Goes through the table so it behaves exactly like a CaptionData property write.
    table().put(*this, p_, prop::CaptionData, Variant(caption));
    return true;
}

bool ReceiverController::PutControlData(int16_t code, int16_t value) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(cameraProperties_->CameraControl(code, value));
}

bool ReceiverController::PutFPS(int32_t fps) {
    Guard g = lock_.hold();
    p_.FPS = fps;
    return !failed_ && succeeded(video_->SetFrameRate(fps));
}

bool ReceiverController::PutLogin(const std::string& id, const std::string& password) {
    Guard g = lock_.hold();
    p_.ID = id;
    p_.Password = password;
    return sendLogin();
}

bool ReceiverController::PutOutputType(int32_t type) {
    Guard g = lock_.hold();
    p_.OutputType = type;
    return !failed_ && succeeded(preview_->SetOutputType(type));
}

bool ReceiverController::PutQuality(int32_t quality) {
    Guard g = lock_.hold();
    // The property follows the camera's report (QualityChanged).
    return !failed_ && succeeded(video_->SetQuality(quality));
}

// Stores width / 320 as the index, so 320 becomes 1; unlike propertySet, any size is passed on as
// given.
bool ReceiverController::PutResolution(int32_t width, int32_t height) {
    Guard g = lock_.hold();
    p_.Resolution = width / 320;
    return !failed_ && succeeded(preview_->SetPictureSize(height, width));
}

bool ReceiverController::PutSocketType(int32_t type) {
    Guard g = lock_.hold();
    p_.SocketType = type;
    return !failed_ && succeeded(preview_->SetSocketType(type));
}

// These setters leave p_ alone; the matching Get methods copy the filter's value back.
bool ReceiverController::PutCaptureFPS(int32_t fps) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(capture_->SetSaveFrameRate(fps));
}

bool ReceiverController::GetCaptureFPS(Pointer outFPS) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(capture_->GetSaveFrameRate(&v))) return false;
    p_.CaptureFPS = v;
    writeOut(outFPS, v);
    return true;
}

bool ReceiverController::PutEnableCaptureFPS(int32_t on) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(capture_->SetRateLimit(on));
}

bool ReceiverController::GetEnableCaptureFPS(Pointer outOn) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(capture_->GetRateLimit(&v))) return false;
    p_.EnableCaptureFPS = v != 0;
    writeOut(outOn, v);
    return true;
}

bool ReceiverController::PutEnableMotionEvent(int32_t on) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(capture_->SetMotionEvent(on));
}

bool ReceiverController::GetEnableMotionEvent(Pointer outOn) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(capture_->GetMotionEvent(&v))) return false;
    p_.EnableMotionEvent = v != 0;
    writeOut(outOn, v);
    return true;
}

bool ReceiverController::PutEnableDIOEvent(int32_t on) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(capture_->SetInputEvent(on));
}

bool ReceiverController::GetEnableDIOEvent(Pointer outOn) {
    Guard g = lock_.hold();
    int32_t v = 0;
    if (failed_ || com::failed(capture_->GetInputEvent(&v))) return false;
    p_.EnableDIOEvent = v != 0;
    writeOut(outOn, v);
    return true;
}

// The volume comes from the graph, so this fails whenever the graph cannot report one.
bool ReceiverController::GetListenAudioVolume(Pointer outVolume) {
    Guard g = lock_.hold();
    int32_t volume = 0;
    if (!graph_.volume(&volume)) return false;
    p_.ListenAudioVolume = volume;
    writeOut(outVolume, volume);
    return true;
}

// Stored even when the graph has no audio yet; audioBranch applies p_.ListenAudioVolume when it
// builds the branch.
bool ReceiverController::PutListenAudioVolume(int32_t volume) {
    Guard g = lock_.hold();
    p_.ListenAudioVolume = volume;
    graph_.setVolume(volume);
    return true;
}

// Needs a video renderer in the graph; fullScreen_ flips only when the graph accepted the change.
bool ReceiverController::ToggleFullScreen() {
    Guard g = lock_.hold();
    if (!graph_.videoRenderer()) return false;
    const bool enter = !fullScreen_;
    if (!graph_.setFullScreen(enter)) return false;
    fullScreen_ = enter;
    return true;
}

// The signed value is passed on bit for bit as unsigned, so -1 arrives as 0xFFFFFFFF.
bool ReceiverController::PutControlValue(int16_t id, int16_t kind, int16_t length, int32_t value,
                                         const std::string& text, int32_t last) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(cameraProperties_->SetControlValue(
                           id, kind, length, static_cast<uint32_t>(value), text.c_str(), last));
}

bool ReceiverController::GetControlNumber(Pointer outCount) {
    Guard g = lock_.hold();
    int32_t count = 0;
    if (failed_ || com::failed(cameraProperties_->GetControlCount(&count))) return false;
    writeOut(outCount, count);
    return true;
}

bool ReceiverController::GetControlID(int32_t index, Pointer outId, Pointer outFlag,
                                      Pointer outInfoCount, Pointer outValueCount) {
    Guard g = lock_.hold();
    int32_t id = 0, flag = 0, infos = 0, values = 0;
    if (failed_ ||
        com::failed(cameraProperties_->GetControlByIndex(index, &id, &flag, &infos, &values)))
        return false;
    // Each count is narrowed to 16 bits for the out pointers.
    writeOut(outId, static_cast<int16_t>(id));
    writeOut(outFlag, static_cast<int16_t>(flag));
    writeOut(outInfoCount, static_cast<int16_t>(infos));
    writeOut(outValueCount, static_cast<int16_t>(values));
    return true;
}

namespace {
// One item of a camera control's information or value list, read whole: the
// filter's text room is grown until the text fits.
template <class Read>
bool readControlItem(Read read, Pointer outKind, Pointer outLength, Pointer outNumber,
                     Pointer outText) {
    int32_t kind = 0, length = 0;
    uint32_t number = 0;
    // Starts with kTextRoom bytes and doubles while the text may have been cut: a text filling all
    // but its terminator is read again, so a 300-character text is read at 256 and then at 512
    // bytes. At 65536 bytes the last read is kept, after at most nine reads.
    std::vector<char> text(kTextRoom);
    for (;;) {
        if (com::failed(
                read(&kind, &length, &number, text.data(), static_cast<int32_t>(text.size()))))
            return false;
        if (strnlen(text.data(), text.size()) + 1 < text.size() || text.size() >= 65536) break;
        text.assign(text.size() * 2, '\0');
    }
    writeOut(outKind, static_cast<int16_t>(kind));
    writeOut(outLength, static_cast<int16_t>(length));
    writeOut(outNumber, static_cast<int32_t>(number));
    writeOut(outText, textOf(text.data(), text.size()));
    return true;
}
}  // namespace

bool ReceiverController::GetControlInfo(int16_t id, int16_t item, Pointer outKind,
                                        Pointer outLength, Pointer outNumber, Pointer outText) {
    Guard g = lock_.hold();
    if (failed_) return false;
    // The lambda captures id and item so the shared reader only supplies the buffers.
    return readControlItem(
        [&](int32_t* k, int32_t* l, uint32_t* n, char* t, int32_t size) {
            return cameraProperties_->GetControlInfo(id, item, k, l, n, t, size);
        },
        outKind, outLength, outNumber, outText);
}

bool ReceiverController::GetControlValue(int16_t id, int16_t item, Pointer outKind,
                                         Pointer outLength, Pointer outNumber, Pointer outText) {
    Guard g = lock_.hold();
    if (failed_) return false;
    return readControlItem(
        [&](int32_t* k, int32_t* l, uint32_t* n, char* t, int32_t size) {
            return cameraProperties_->GetControlValue(id, item, k, l, n, t, size);
        },
        outKind, outLength, outNumber, outText);
}

bool ReceiverController::RequestControlInfo(int16_t id) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(cameraProperties_->RequestControlInfo(id));
}

bool ReceiverController::RequestControlValue(int16_t id) {
    Guard g = lock_.hold();
    return !failed_ && succeeded(cameraProperties_->RequestControlValue(id));
}

// An empty file name is refused without reaching the filter.
bool ReceiverController::PutSnapShot(const std::string& fileName, int32_t kind) {
    Guard g = lock_.hold();
    return !failed_ && !fileName.empty() &&
           succeeded(capture_->SaveSnapshot(fileName.c_str(), kind));
}

// ---- window events ------------------------------------------------------------------

void ReceiverController::sizeChanged() {
    // In full screen the video window keeps its size; the caption is laid out again either way.
    Guard g = lock_.hold();
    if (surface_ && !fullScreen_) graph_.moveVideoWindow(surface_->clientRect());
    layOutCaption();
}

void ReceiverController::keyReleased(int key) {
    Guard g = lock_.hold();
    // togglesFullScreen decides from the key and the current mode.
    if (control::togglesFullScreen(key, fullScreen_)) ToggleFullScreen();
    layOutCaption();
}

bool ReceiverController::fullScreen() {
    Guard g = lock_.hold();
    return fullScreen_;
}

// Returns a copy taken under the lock.
control::CaptionState ReceiverController::caption() {
    Guard g = lock_.hold();
    return caption_;
}

// ---- caption line ----------------------------------------------------------------------

void ReceiverController::layOutCaption() {
    // A state of 0 takes the caption down. Item bits of zero leave caption_ as it is, shown or
    // not.
    if (state_ == 0) {
        removeCaption();
        return;
    }
    const auto bits = static_cast<uint8_t>(p_.CaptionData & 0xFF);
    if (bits == 0) return;
    caption_.shown = true;
    caption_.cellsShown = false;  // the receiver's line has text only
    // The frame rate shown is FPSEvent, the camera's last report, not the requested FPS.
    caption_.text = receiverCaptionText({bits, p_.ViewNum, p_.FPSEvent, p_.CameraName,
                                         p_.LocationName, p_.Resolution, motion_, digitalInput_});
    publishCaption();
}

// Clears the motion and input marks even when nothing is shown, and publishes only when the
// caption was visible.
void ReceiverController::removeCaption() {
    motion_ = false;
    digitalInput_ = false;
    if (!caption_.shown) return;
    caption_.shown = false;
    publishCaption();
}

void ReceiverController::publishCaption() {
    if (surface_) surface_->captionChanged(caption_);
}

// ---- notifications -----------------------------------------------------------------------

void ReceiverController::handleMessage(uint32_t message, intptr_t, intptr_t) {
    // Every other posted message is ignored.
    if (message == kGraphNotifyMessage) graphNotifications();
}

void ReceiverController::graphNotifications() {
    Guard g = lock_.hold();
    // The lock is held over the whole drain, so each event is handled as if from a public entry.
    graph_.drainNotifications(
        [this](const graph::GraphEvent& e) { handleEvent(e.code(), e.p1(), e.p2()); });
}

void ReceiverController::restart() {
    // Only the plain preview mode rebuilds itself; recording modes and a closed graph are left
    // alone.
    if ((state_ & state::kModeMask) == state::kPreview) Preview();
}

void ReceiverController::handleEvent(int32_t code, intptr_t p1, intptr_t p2) {
    // Keeps the low 16 bits of a notification parameter, as the signed short the events carry.
    const auto byte16 = [](intptr_t v) { return static_cast<int16_t>(v); };
    switch (code) {
        case notify::kDiskFull:
            // Only the one result code counts as a full disk; the 32-bit comparison ignores
            // anything above it in p1.
            if (static_cast<int32_t>(p1) == static_cast<int32_t>(notify::kDiskFullResult)) {
                raise(event::DiskFull);
            } else {
                // Any other write failure (a lost share, an I/O error) ends
                // the recording where the host can see it.
                log_.warn("the recording cannot be written (0x%08X)", static_cast<uint32_t>(p1));
                closeGraph();
                raise(event::StreamStoped);
            }
            break;
        case notify::kStreamStopped:
            closeGraph();
            raise(event::StreamStoped);
            break;
        case notify::kVideoSizeChanged: {
            // p1 packs width in its low 16 bits and height in the next 16: 0x00F00140 gives 320 by
            // 240, stored as resolution 1. An unchanged size does nothing; otherwise the event
            // goes out before the new size is stored, and a plain preview is rebuilt.
            const int32_t width = static_cast<int32_t>(p1 & 0xFFFF);
            const int32_t height = static_cast<int32_t>((p1 >> 16) & 0xFFFF);
            if (width == width_ && height == height_) break;
            layOutCaption();
            raise(event::VideoSizeChanged, static_cast<int16_t>(width),
                  static_cast<int16_t>(height));
            width_ = width;
            height_ = height;
            p_.Resolution = width / 320;
            restart();
            break;
        }
        case notify::kCameraLoginFail:
            raise(event::LoginFail);
            break;
        case notify::kCameraMotionStart:
            // The flag feeds the caption's M mark until MotionEnd or until the caption is removed.
            motion_ = true;
            layOutCaption();
            raise(event::MotionStart);
            break;
        case notify::kCameraMotionEnd:
            motion_ = false;
            layOutCaption();
            raise(event::MotionEnd);
            break;
        case notify::kCameraDioStart:
            digitalInput_ = true;
            layOutCaption();
            raise(event::DIOStart);
            break;
        case notify::kCameraDioEnd:
            digitalInput_ = false;
            layOutCaption();
            raise(event::DIOEnd);
            break;
        case notify::kCameraSocketError:
            raise(event::SocketError);
            break;
        case notify::kCameraServerError:
            raise(event::ServerError);
            break;
        case kInvalidMessage:
            raise(event::InvalidMessage);
            break;
        case kChangeOutputType:
            raise(event::ChangeOutputType);
            restart();
            break;
        case notify::kCameraFpsChanged:
            // The reported rate is stored for the caption without the 0 to 50 clamp a property
            // write gets.
            p_.FPSEvent = static_cast<int32_t>(p1);
            layOutCaption();
            raise(event::FPSChanged, p_.FPSEvent);
            break;
        case notify::kCameraLocationName:
            // The notification carries no text, so the name is read back from the caption
            // interface.
            p_.LocationName = readLocationName();
            layOutCaption();
            raise(event::LocationName, p_.LocationName);
            break;
        case notify::kCameraCameraName:
            p_.CameraName = readCameraName();
            layOutCaption();
            raise(event::CameraName, p_.CameraName);
            break;
        case notify::kCameraQualityChanged:
            p_.Quality = static_cast<int32_t>(p1);
            raise(event::QualityChanged, p_.Quality);
            break;
        case notify::kAudioVolume:
            // The property keeps the low 16 bits while the event carries the whole 32-bit value.
            p_.SamplingAudioVolume = byte16(p1);
            raise(event::GetAudioVolume, static_cast<int32_t>(p1));
            break;
        case notify::kAudioMaxConnectFail:
            raise(event::AudioMaxConnectFail);
            break;
        case notify::kAudioLoginFail:
            raise(event::AudioLoginFail);
            break;
        case notify::kAudioSocketError:
            raise(event::AudioSocketError);
            break;
        case notify::kAudioServerError:
            raise(event::AudioServerError);
            break;
        case notify::kCameraBrightnessChanged:
            raise(event::BrightnessChanged, byte16(p1));
            break;
        case notify::kCameraSharpnessChanged:
            raise(event::SharpnessChanged, byte16(p1));
            break;
        case notify::kCameraZoomChanged: {
            const auto v = static_cast<uint32_t>(p1);
            // Two 4-bit digits of p1 become the zoom, the higher one counting tens: 0x25 gives
            // 25.0.
            raise(event::ZoomChanged, static_cast<float>(10 * ((v >> 4) & 0xF) + (v & 0xF)));
            break;
        }
        case notify::kCameraControlIndex:
            raise(event::ControlIndexArrived, byte16(p1));
            break;
        case notify::kCameraControlInfo:
            raise(event::ControlInfoArrived, byte16(p1), byte16(p2));
            break;
        case notify::kCameraControlValue:
            raise(event::ControlValueArrived, byte16(p1), byte16(p2));
            break;
        case notify::kCameraPropertyProtocol:
            raise(event::ProtocolV2);
            break;
        default:
            break;
    }
}

}  // namespace vtl::receiver
