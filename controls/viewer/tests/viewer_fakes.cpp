/*
 * Stands in for the viewer's filter graph parts: a network source that records each settings call
 * as a line of text, and a video and an audio renderer, all registered in the COM registry under
 * the real class IDs so the controller builds its graphs from them. Tests reach the newest source
 * and video renderer through last(), read the log with calls(), count() and called(), and drive
 * connection results and serial data by hand. The log, the stored callbacks and the renderer's
 * picture sit behind mutexes because graph and helper threads touch them. postTestResult and
 * sendSerial each start a thread and join it, so what they deliver is queued when they return.
 */
#include "controls/viewer/tests/viewer_fakes.h"

#include <cstring>
#include <ostream>
#include <thread>

#include "common/notification_codes.h"
#include "platform/com/module.h"
#include "platform/com/registry.h"
#include "platform/graph/categories.h"

namespace vtl::viewer::testing {
namespace {

using graph::MediaType;
// Newest instance of each fake. The source's destructor clears its slot only if the slot still
// holds it, so an older source going away never hides a newer one.
std::atomic<FakeNetSource*> lastSource{nullptr};
std::atomic<FakeVideoRenderer*> lastRenderer{nullptr};

class FakePin final : public graph::OutputPin {
  public:
    FakePin(FakeNetSource* owner, const char* name, bool video)
        : OutputPin(owner, name), owner_(owner), video_(video) {}
    // Accepts a type matching the pin's own proposal in major type and subtype; the format block
    // is not compared.
    Result CheckMediaType(const MediaType& type) override {
        MediaType own;
        ProposeMediaType(0, &own);
        return type.majorType == own.majorType && type.subtype == own.subtype
                   ? com::S_OK
                   : graph::E_TYPE_NOT_ACCEPTED;
    }
    // One type per pin at index 0; S_FALSE ends the list.
    Result ProposeMediaType(int index, MediaType* type) override {
        if (index > 0) return com::S_FALSE;
        // Audio offers a fixed PCM type. Video with internal decoding offers RGB24 at the fake's
        // size, which FakeVideoRenderer takes as is; otherwise compressed video, which that
        // renderer refuses, so a decoder must sit between them.
        if (!video_) {
            *type = graph::pcmAudioType(1, 8000, 16);
        } else if (owner_->internal) {
            *type = graph::rawVideoType(graph::subtype::kRGB24, owner_->width, owner_->height);
        } else {
            // What the real source offers for an outside decoder.
            *type = graph::compressedVideoType(graph::fourcc("MP4S"), owner_->width, owner_->height,
                                               24, 1 << 20, 400000);
        }
        return com::S_OK;
    }
    Result DecideBufferSize(const graph::AllocatorProperties&,
                            graph::AllocatorProperties* wanted) override {
        // One 1 MiB buffer, whatever the downstream pin asked for.
        wanted->buffers = 1;
        wanted->bufferSize = 1 << 20;
        return com::S_OK;
    }

  private:
    FakeNetSource* owner_;
    bool video_;
};

std::string text(const char* s) {
    // A null string is logged as "(null)", so the line can always be built.
    return s ? s : "(null)";
}

}  // namespace

FakeNetSource::FakeNetSource() : BaseFilter(netsource::kNetSourceClsid, "fake source") {
    // The preview pin first, then the audio pin.
    addPin(std::make_unique<FakePin>(this, netsource::kPreviewPinName, true));
    addPin(std::make_unique<FakePin>(this, netsource::kAudioPinName, false));
    lastSource = this;
}

FakeNetSource::~FakeNetSource() {
    FakeNetSource* self = this;
    // Writes null only if lastSource still equals this.
    lastSource.compare_exchange_strong(self, nullptr);
}

FakeNetSource* FakeNetSource::last() {
    return lastSource.load();
}

// Each netsource interface is this object seen through that base; anything else goes to
// BaseFilter.
void* FakeNetSource::findInterface(const com::Guid& iid) {
    if (iid == netsource::INetSourceSettings::kIid)
        return static_cast<netsource::INetSourceSettings*>(this);
    if (iid == netsource::INetSourceAudio::kIid)
        return static_cast<netsource::INetSourceAudio*>(this);
    if (iid == netsource::INetSourceRecorder::kIid)
        return static_cast<netsource::INetSourceRecorder*>(this);
    if (iid == netsource::INetSourceScreen::kIid)
        return static_cast<netsource::INetSourceScreen*>(this);
    if (iid == netsource::INetSourceStatus::kIid)
        return static_cast<netsource::INetSourceStatus*>(this);
    if (iid == netsource::INetSourceSerial::kIid)
        return static_cast<netsource::INetSourceSerial*>(this);
    return BaseFilter::findInterface(iid);
}

void FakeNetSource::log(std::string call) {
    std::lock_guard lock(mutex_);
    // Calls come from the controller and from graph threads, so every log access holds mutex_.
    calls_.push_back(std::move(call));
}

std::vector<std::string> FakeNetSource::calls() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can walk it while more calls are logged.
    return calls_;
}
void FakeNetSource::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}
bool FakeNetSource::called(const std::string& call) {
    return count(call) > 0;
}
// Counts exact matches of the whole text: "SetCapture(1)" does not count "SetCapture(0)".
int FakeNetSource::count(const std::string& call) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

void FakeNetSource::postTestResult(int32_t code) {
    com::ComPtr<com::MessageTarget> target;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and used outside it; null until StartConnectionTest, in which case
        // nothing is posted.
        target = testTarget_;
    }
    // From another thread, as the real test thread does.
    std::thread([target, code] {
        if (target) target->postMessage(common::notify::kConnectionTestMessage, code, 0);
    }).join();
}

void FakeNetSource::sendSerial(int32_t channel, int32_t portKind,
                               const std::vector<uint8_t>& data) {
    // The callback is copied under the lock; with none set, nothing is delivered.
    com::ComPtr<netsource::SerialCallback> callback;
    {
        std::lock_guard lock(mutex_);
        callback = serial_;
    }
    // The thread is joined before sendSerial returns, so capturing channel, data and callback by
    // reference stays within their lifetimes.
    std::thread([&] {
        std::vector<uint8_t> borrowed = data;
        // The receiver gets a pointer into this local copy only; the overwrite after the call
        // shows up for anyone who kept the pointer instead of copying.
        if (callback)
            callback->OnSerialData(channel, portKind, static_cast<int32_t>(borrowed.size()),
                                   borrowed.data());
        // The bytes are only lent for the call.
        std::fill(borrowed.begin(), borrowed.end(), 0xEE);
    }).join();
}

Result FakeNetSource::OnRun(graph::ReferenceTime) {
    // "Run" and "Stop" in the log mark graph runs and stops, and tests compare their order.
    log("Run");
    return com::S_OK;
}
void FakeNetSource::OnStop() {
    log("Stop");
}

Result FakeNetSource::SetServer(const char* address, int32_t port, const char* alias) {
    log("SetServer(" + text(address) + "," + std::to_string(port) + "," + text(alias) + ")");
    return com::S_OK;
}
Result FakeNetSource::SetChannel(int32_t channel) {
    log("SetChannel(" + std::to_string(channel) + ")");
    channel_ = channel;
    return com::S_OK;
}
Result FakeNetSource::GetChannel(int32_t* channel) {
    *channel = channel_;
    return com::S_OK;
}
Result FakeNetSource::SetAccount(const char* user, const char* password) {
    log("SetAccount(" + text(user) + "," + text(password) + ")");
    // Logged either way, and refused with E_INVALIDARG while refuseAccount is set.
    return refuseAccount ? com::E_INVALIDARG : com::S_OK;
}
Result FakeNetSource::Reserved(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t) {
    log("Reserved");
    return com::S_OK;
}
Result FakeNetSource::SetDigitalOutput(int32_t on) {
    log("SetDigitalOutput(" + std::to_string(on) + ")");
    return com::S_OK;
}
Result FakeNetSource::GetBitrate(uint16_t* bitrate) {
    *bitrate = bitrate_;
    return com::S_OK;
}
Result FakeNetSource::SetBitrate(uint16_t bitrate) {
    log("SetBitrate(" + std::to_string(bitrate) + ")");
    // Logged before the check, so refused values appear too; outside 32 to 4000 the stored value
    // stays as it was.
    if (bitrate < 32 || bitrate > 4000) return com::E_INVALIDARG;
    bitrate_ = bitrate;
    return com::S_OK;
}
Result FakeNetSource::SetResolution(int32_t w, int32_t h) {
    log("SetResolution(" + std::to_string(w) + "," + std::to_string(h) + ")");
    return com::S_OK;
}
Result FakeNetSource::GetResolution(int32_t* h, int32_t* w) {
    *h = height;
    *w = width;
    return com::S_OK;
}
Result FakeNetSource::SetVideoCodec(int32_t index) {
    log("SetVideoCodec(" + std::to_string(index) + ")");
    videoCodec = index;
    return com::S_OK;
}
Result FakeNetSource::GetVideoCodec(int32_t* index) {
    *index = videoCodec;
    return com::S_OK;
}
Result FakeNetSource::SetFrameTypeMode(int32_t mode) {
    log("SetFrameTypeMode(" + std::to_string(mode) + ")");
    return com::S_OK;
}
Result FakeNetSource::SetIFrameInterval(int32_t interval) {
    log("SetIFrameInterval(" + std::to_string(interval) + ")");
    return com::S_OK;
}
Result FakeNetSource::GetCameraName(char* name) {
    // At most 32 characters and the terminator are written into `name`.
    std::snprintf(name, 33, "%s", cameraName.c_str());
    return com::S_OK;
}
Result FakeNetSource::SetServerFps(int32_t fps) {
    log("SetServerFps(" + std::to_string(fps) + ")");
    // Logged first, then 1 to 30 accepted and the rest refused.
    return fps >= 1 && fps <= 30 ? com::S_OK : com::E_INVALIDARG;
}
Result FakeNetSource::CameraControl(int32_t channel, int32_t controlId, const uint8_t* data,
                                    int32_t length) {
    std::string call =
        "CameraControl(" + std::to_string(channel) + "," + std::to_string(controlId) + ",";
    char hex[3];
    for (int32_t i = 0; i < length; ++i) {
        // Each byte becomes two upper-case hex digits, e.g. bytes 0x0A and 0x1B log "0A1B"; `hex`
        // holds two digits and the terminator.
        std::snprintf(hex, sizeof hex, "%02X", data[i]);
        call += hex;
    }
    log(call + ")");
    return com::S_OK;
}
Result FakeNetSource::SetEventPostRecord(int32_t dio, int32_t motion) {
    log("SetEventPostRecord(" + std::to_string(dio) + "," + std::to_string(motion) + ")");
    dio_ = dio;
    motion_ = motion;
    return com::S_OK;
}
Result FakeNetSource::GetEventPostRecord(int32_t* dio, int32_t* motion) {
    *dio = dio_;
    *motion = motion_;
    return com::S_OK;
}
Result FakeNetSource::SetRecordFrameTypes(int32_t mode) {
    // These record settings are stored without logging.
    frameTypes_ = mode;
    return com::S_OK;
}
Result FakeNetSource::GetRecordFrameTypes(int32_t* mode) {
    *mode = frameTypes_;
    return com::S_OK;
}
Result FakeNetSource::SetRecordFrameFilter(int32_t) {
    return com::S_OK;
}
Result FakeNetSource::GetRecordFrameFilter(uint8_t* on) {
    *on = 0;
    return com::S_OK;
}
Result FakeNetSource::SetMotionEventRecord(int32_t) {
    return com::S_OK;
}
Result FakeNetSource::GetMotionEventRecord(uint8_t* on) {
    *on = 1;
    return com::S_OK;
}
Result FakeNetSource::SetDioEventRecord(int32_t) {
    return com::S_OK;
}
Result FakeNetSource::GetDioEventRecord(uint8_t* on) {
    *on = 0;
    return com::S_OK;
}
Result FakeNetSource::SetInternalDecoder(int32_t on) {
    log("SetInternalDecoder(" + std::to_string(on) + ")");
    // The flag also chooses what the video pin proposes at the next connection.
    internal = on != 0;
    return com::S_OK;
}
Result FakeNetSource::GetInternalDecoder(uint8_t* on) {
    *on = internal;
    return com::S_OK;
}
Result FakeNetSource::StartConnectionTest(com::MessageTarget* window) {
    log("StartConnectionTest");
    // The lock is taken only after log(), which takes mutex_ itself.
    std::lock_guard lock(mutex_);
    testTarget_ = window;
    return com::S_OK;
}
Result FakeNetSource::SetAudioCodec(int32_t index) {
    log("SetAudioCodec(" + std::to_string(index) + ")");
    audioCodec = index;
    return com::S_OK;
}
Result FakeNetSource::GetAudioCodec(int32_t* index) {
    *index = audioCodec;
    return com::S_OK;
}
Result FakeNetSource::SetSaveIndex(int32_t on) {
    log("SetSaveIndex(" + std::to_string(on) + ")");
    return com::S_OK;
}
Result FakeNetSource::SetCapture(int32_t on) {
    log("SetCapture(" + std::to_string(on) + ")");
    // Tests read `capturing` to know whether a StartRecording is expected.
    capturing = on != 0;
    return com::S_OK;
}
Result FakeNetSource::GetCapture(int32_t* on) {
    *on = capturing;
    return com::S_OK;
}
Result FakeNetSource::SetRecordFile(const char* path) {
    log("SetRecordFile(" + text(path) + ")");
    return com::S_OK;
}
Result FakeNetSource::SetRecordAudio(int32_t on) {
    log("SetRecordAudio(" + std::to_string(on) + ")");
    return com::S_OK;
}
Result FakeNetSource::StartRecording() {
    log("StartRecording");
    return com::S_OK;
}
Result FakeNetSource::StopRecording() {
    log("StopRecording");
    return com::S_OK;
}
Result FakeNetSource::SendScreenMode(int32_t mode, int32_t c1, int32_t c2, int32_t c3, int32_t c4) {
    log("SendScreenMode(" + std::to_string(mode) + "," + std::to_string(c1) + "," +
        std::to_string(c2) + "," + std::to_string(c3) + "," + std::to_string(c4) + ")");
    return com::S_OK;
}
Result FakeNetSource::GetModel(char* out, int32_t size) {
    // Cut to `size` bytes including the terminator.
    std::snprintf(out, static_cast<size_t>(size), "%s", model.c_str());
    return com::S_OK;
}
Result FakeNetSource::SetSerialCallback(netsource::SerialCallback* callback) {
    // The filter's own rule: a callback stays until the filter goes.
    log(callback ? "SetSerialCallback" : "SetSerialCallback(null)");
    // A null callback is logged, then refused, so a stored callback is never cleared by it.
    if (!callback) return com::E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Holds a reference to the callback until another one replaces it or the filter goes.
    serial_ = callback;
    return com::S_OK;
}

// ---- renderers ----------------------------------------------------------------

FakeVideoRenderer::FakeVideoRenderer()
    : RendererFilter(graph::kLegacyVideoRendererClsid, graph::kLegacyVideoRendererName) {
    setSyncToClock(false);
    // Becomes the instance FakeVideoRenderer::last() returns.
    lastRenderer = this;
}

FakeVideoRenderer* FakeVideoRenderer::last() {
    return lastRenderer.load();
}

void* FakeVideoRenderer::findInterface(const com::Guid& iid) {
    if (iid == graph::VideoWindow::kIid) return static_cast<graph::VideoWindow*>(this);
    return RendererFilter::findInterface(iid);
}

// Only uncompressed RGB24 video with a positive height; the source's compressed video is refused
// here.
Result FakeVideoRenderer::CheckMediaType(const MediaType& type) {
    const graph::VideoInfo* v = type.video();
    return type.majorType == graph::major::kVideo && type.subtype == graph::subtype::kRGB24 && v &&
                   v->height > 0
               ? com::S_OK
               : graph::E_TYPE_NOT_ACCEPTED;
}

Result FakeVideoRenderer::DoRenderSample(graph::Sample* sample) {
    MediaType type;
    input()->ConnectionMediaType(&type);
    const graph::VideoInfo* v = type.video();
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // Rows rounded up to a multiple of 4 bytes: width 352 gives 1056, width 7 gives 21 rounded to
    // 24.
    const int stride = (v->width * 3 + 3) & ~3;
    std::vector<uint8_t> topDown;
    // Sample rows are read from the last to the first, giving top-down rows for show(), which
    // turns them back bottom-up.
    for (int y = v->height - 1; y >= 0; --y) {
        const uint8_t* row = data + static_cast<size_t>(y) * stride;
        topDown.insert(topDown.end(), row, row + v->width * 3);
    }
    show(v->width, v->height, topDown);
    return com::S_OK;
}

void FakeVideoRenderer::show(int width, int height, const std::vector<uint8_t>& bgr) {
    const int stride = (width * 3 + 3) & ~3;
    // Header and pixels are built outside the lock; only the swap into dib_ holds it.
    std::vector<uint8_t> dib(40 + static_cast<size_t>(stride) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    // A 40-byte DIB header: its size at 0, width at 4, height at 8, one plane at 12, 24 bits per
    // pixel at 14, image size at 20; the other fields stay zero.
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    dib[12] = 1;
    dib[14] = 24;
    put32(20, static_cast<uint32_t>(stride * height));
    for (int y = 0; y < height; ++y) {
        // Bottom-up rows.
        std::memcpy(&dib[40 + static_cast<size_t>(height - 1 - y) * stride], &bgr[y * width * 3],
                    static_cast<size_t>(width) * 3);
    }
    std::lock_guard lock(mutex_);
    dib_ = std::move(dib);
    // Each picture counts as one frame, whether it came from the graph or from a test calling
    // show().
    ++frames_;
}

int64_t FakeVideoRenderer::frames() {
    std::lock_guard lock(mutex_);
    return frames_;
}

Result FakeVideoRenderer::SetOwner(void*) {
    return com::S_OK;
}
Result FakeVideoRenderer::SetWindowPosition(int32_t x, int32_t y, int32_t w, int32_t h) {
    position = {x, y, w, h};
    return com::S_OK;
}
Result FakeVideoRenderer::SetVisible(bool v) {
    visible = v;
    return com::S_OK;
}
Result FakeVideoRenderer::SetFullScreen(bool f) {
    fullScreen = f;
    return com::S_OK;
}
Result FakeVideoRenderer::GetFullScreen(bool* f) {
    *f = fullScreen;
    return com::S_OK;
}
Result FakeVideoRenderer::GetCurrentImage(int32_t* size, uint8_t* image) {
    // E_POINTER without a size, E_FAIL while nothing has been shown.
    if (!size) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (dib_.empty()) return com::E_FAIL;
    const auto needed = static_cast<int32_t>(dib_.size());
    // A null image asks only for the size.
    if (!image) {
        *size = needed;
        return com::S_OK;
    }
    // Too small: the needed size is written back with E_OUTOFMEMORY and nothing is copied.
    if (*size < needed) {
        *size = needed;
        return com::E_OUTOFMEMORY;
    }
    std::memcpy(image, dib_.data(), dib_.size());
    *size = needed;
    return com::S_OK;
}

FakeAudioRenderer::FakeAudioRenderer()
    : RendererFilter(graph::kDSoundAudioRendererClsid, graph::kDSoundAudioRendererName) {
    setSyncToClock(false);
}

void* FakeAudioRenderer::findInterface(const com::Guid& iid) {
    if (iid == graph::BasicAudio::kIid) return static_cast<graph::BasicAudio*>(this);
    return RendererFilter::findInterface(iid);
}

Result FakeAudioRenderer::CheckMediaType(const MediaType& type) {
    // Any audio type is accepted.
    return type.majorType == graph::major::kAudio ? com::S_OK : graph::E_TYPE_NOT_ACCEPTED;
}

// ---- registration ------------------------------------------------------------------

namespace {
// Both modules list their classes under the filter category.
constexpr com::Guid kFilters[] = {graph::kCategoryFilters};
constexpr com::ClassInfo kSourceClasses[] = {
    com::classInfo<FakeNetSource>(netsource::kNetSourceClsid, "fake source", 0, kFilters),
};
constexpr com::ClassInfo kRendererClasses[] = {
    com::classInfo<FakeVideoRenderer>(graph::kLegacyVideoRendererClsid,
                                      graph::kLegacyVideoRendererName, 0, kFilters),
    com::classInfo<FakeAudioRenderer>(graph::kDSoundAudioRendererClsid,
                                      graph::kDSoundAudioRendererName, 0, kFilters),
};
// The info points into `classes`; the class tables are namespace-scope arrays, so the pointers
// stay valid while registered.
com::ModuleInfo moduleOf(const char* name, std::span<const com::ClassInfo> classes) {
    com::ModuleInfo info;
    info.name = name;
    info.classes = classes.data();
    info.classCount = static_cast<uint32_t>(classes.size());
    return info;
}
Result sourceClassObject(const com::Guid* clsid, const com::Guid* iid, void** out) {
    return com::getClassObject(kSourceClasses, *clsid, *iid, out);
}
Result rendererClassObject(const com::Guid* clsid, const com::Guid* iid, void** out) {
    return com::getClassObject(kRendererClasses, *clsid, *iid, out);
}
}  // namespace

void registerFakeSource() {
    com::Registry::instance().addModule(moduleOf("fake source", kSourceClasses),
                                        &sourceClassObject);
}

void registerFakeRenderers() {
    com::Registry::instance().addModule(moduleOf("fake renderers", kRendererClasses),
                                        &rendererClassObject);
}

void removeAudioRenderers() {
    // Both the DSound class and the plain audio renderer class are removed, so no audio renderer
    // can be created until registerFakeRenderers runs again.
    com::Registry::instance().removeClass(graph::kDSoundAudioRendererClsid);
    com::Registry::instance().removeClass(graph::kAudioRendererClsid);
}

}  // namespace vtl::viewer::testing
