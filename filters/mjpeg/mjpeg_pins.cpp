/*
 * Implements the source filter's two output pins, which both read the filter's LatestFrame: a
 * frame key that grows with each camera frame, its JPEG bytes and its media header, guarded by
 * separate preview and capture locks. "Preview" waits for a key it has not delivered, then either
 * copies the JPEG or decodes it to top-down BGR with captions drawn in, counting frames per second
 * and notifying the filter when that count changes. "Capture" always delivers MJPG. It trims each
 * frame after its last 0xD9 byte, appends the header and both names, and stamps times from the
 * real gaps between deliveries. It can skip no-signal frames, drop frames outside motion or input
 * event windows, pace output to a save rate, and count delivered frames into an index file.
 * Capture options live under optionsLock_ and are copied into run_ at thread start, so the
 * streaming thread never reads them while a setter writes.
 */
#include "filters/mjpeg/mjpeg_pins.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bounded_text.h"
#include "common/notification_codes.h"
#include "filters/mjpeg/mjpeg_source_filter.h"
#include "platform/media/still_picture.h"
#include "platform/os/atomic_file.h"
#include "platform/os/clock.h"

namespace vtl::mjpeg {
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;
using graph::MediaType;

namespace {

// SetIndexPath cuts longer paths to this many characters.
constexpr size_t kMaxIndexPath = 255;
// Each capture sample spans the 32 ms ending at its end time.
constexpr graph::ReferenceTime kStampLength = 32 * graph::kUnitsPerMs;
// Caps the stream-time step after a pause, so a stall of minutes advances the timeline by one
// second.
constexpr int64_t kMaxGapMs = 1000;
constexpr int kNoSignalWaitMs = 10;
// Fill byte for every pixel of a frame that fails to decode, so a bad frame still yields a full
// RGB sample.
constexpr uint8_t kUndecodable = 127;

int64_t nowMs() {
    return os::clock().monotonicMs();
}

// Compares type, subtype and the video geometry and encoding only; a type without video info never
// matches.
bool sameType(const MediaType& a, const MediaType& b) {
    const graph::VideoInfo* va = a.video();
    const graph::VideoInfo* vb = b.video();
    return a.majorType == b.majorType && a.subtype == b.subtype && va && vb &&
           va->width == vb->width && va->height == vb->height &&
           va->compression == vb->compression && va->bitCount == vb->bitCount;
}

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void putLe32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only the pin's own interface and the property-page interface are handed out, with AddRef, here;
// every other id goes to the base pin.
template <class Interface, class Pin>
Result pinQuery(Pin* pin, const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    if (com::detail::interfaceMatches<Interface>(iid)) {
        *out = static_cast<Interface*>(pin);
    } else if (com::detail::interfaceMatches<com::SpecifyPropertyPages>(iid)) {
        *out = static_cast<com::SpecifyPropertyPages*>(pin);
    } else {
        return pin->graph::SourceStreamPin::QueryInterface(iid, out);
    }
    pin->AddRef();
    return S_OK;
}

}  // namespace

// Indices 0–3 are MJPG and 4–7 are RGB24, each at pictureSizeOf(index % 4); index 5 is RGB24 at
// size code 1, for instance.
std::optional<MediaType> previewType(int index) {
    if (index < 0 || index > 7) return std::nullopt;
    const auto size = pictureSizeOf(index % 4);
    MediaType type;
    type.majorType = graph::major::kVideo;
    type.fixedSizeSamples = true;
    graph::VideoInfo v;
    v.width = size->width;
    v.planes = 1;
    v.bitCount = 24;
    if (index < 4) {
        type.subtype = graph::subtype::kMJPG;
        v.height = size->height;
        v.compression = graph::fourcc("MJPG");
        v.imageSize = kJpegSampleBytes;
    } else {
        type.subtype = graph::subtype::kRGB24;
        // A negative height marks rows stored top-first, the order the decoder and drawCaptions
        // write in.
        v.height = -size->height;
        v.compression = graph::kCompressionRgb;
        // Three bytes per pixel with no row padding, matching the decode stride of width * 3.
        v.imageSize = static_cast<uint32_t>(size->width * size->height * 3);
    }
    type.sampleSize = v.imageSize;
    type.format = v;
    return type;
}

// RGB24 at resolution code 2 gives 6; an unknown output type or code gives -1, which previewType
// rejects.
int acceptedPreviewIndex(int32_t outputType, int resolutionCode) {
    if (resolutionCode < 0 || resolutionCode > 3) return -1;
    if (outputType == kOutputMjpg) return resolutionCode;
    if (outputType == kOutputRgb24) return 4 + resolutionCode;
    return -1;
}

// Appends the header and two length-prefixed names after the frame, cut at its last 0xD9 byte. A
// 100-byte frame whose last 0xD9 is at index 97 keeps 98 bytes, giving 98 + header + 4 + location
// + 4 + camera in all.
std::optional<size_t> buildCaptureSample(std::span<uint8_t> out, std::span<const uint8_t> frame,
                                         std::span<const uint8_t> header, std::string_view location,
                                         std::string_view camera) {
    size_t end = frame.size();
    while (end > 0 && frame[end - 1] != 0xD9)
        --end;
    // No 0xD9 byte at all means no sample.
    if (end == 0) return std::nullopt;
    const size_t total = end + header.size() + 4 + location.size() + 4 + camera.size();
    // Fails rather than truncates when the output buffer is too small.
    if (total > out.size()) return std::nullopt;
    uint8_t* p = out.data();
    std::memcpy(p, frame.data(), end);
    p += end;
    std::memcpy(p, header.data(), header.size());
    p += header.size();
    putLe32(p, static_cast<uint32_t>(location.size()));
    std::memcpy(p + 4, location.data(), location.size());
    p += 4 + location.size();
    putLe32(p, static_cast<uint32_t>(camera.size()));
    std::memcpy(p + 4, camera.data(), camera.size());
    return total;
}

// ---- "Preview" -------------------------------------------------------------------------

PreviewPin::PreviewPin(MjpegSourceFilter* filter)
    : SourceStreamPin(filter, kPreviewPinName), owner_(filter) {}

Result PreviewPin::QueryInterface(const Guid& iid, void** out) {
    return pinQuery<IPreviewSettings>(this, iid, out);
}

// Offers all eight types in turn; S_FALSE past index 7 ends the listing.
Result PreviewPin::ProposeMediaType(int index, MediaType* type) {
    auto proposed = previewType(index);
    if (!proposed) return com::S_FALSE;
    *type = *proposed;
    return S_OK;
}

// Accepts only the one type matching the current output type and resolution, even though eight are
// proposed.
Result PreviewPin::CheckMediaType(const MediaType& type) {
    const int accepted =
        acceptedPreviewIndex(owner_->settings().outputType, owner_->resolutionCode());
    const auto own = previewType(accepted);
    return own && sameType(type, *own) ? S_OK : graph::E_TYPE_NOT_ACCEPTED;
}

// Ignores the downstream request; the buffer size follows the connected type's image size.
Result PreviewPin::DecideBufferSize(const graph::AllocatorProperties&,
                                    graph::AllocatorProperties* wanted) {
    const graph::VideoInfo* v = mediaType().video();
    wanted->buffers = kPinBuffers;
    wanted->bufferSize = static_cast<int32_t>(v ? v->imageSize : kJpegSampleBytes);
    return S_OK;
}

void PreviewPin::OnThreadStart() {
    lastKey_ = 0;
    seen_ = 0;
    countThisSecond_ = 0;
    // Starting from 30 means the first fps caption shows 30, and the first roll notifies only if
    // the real count differs.
    countLastSecond_ = 30;
    secondStartMs_ = nowMs();
    first_ = true;
    // Held for the run so the caption layout matches the connected size even if the camera's code
    // changes mid-run.
    resolutionCode_ = owner_->resolutionCode();
}

// Moves the window start by whole seconds: start 1000 and now 3500 give a new start of 3000, and
// every frame since the old start counts as the last second.
void PreviewPin::rollSecond(int64_t now) {
    if (now - secondStartMs_ < 1000) return;
    secondStartMs_ += (now - secondStartMs_) / 1000 * 1000;
    if (countThisSecond_ != countLastSecond_) {
        static_cast<graph::BaseFilter*>(owner_)->notify(common::notify::kCameraFpsChanged,
                                                        countThisSecond_, 0);
    }
    countLastSecond_ = countThisSecond_;
    owner_->setPreviewFramesLastSecond(countLastSecond_);
    countThisSecond_ = 0;
}

// Loops until a frame with an unseen key arrives or a stop is requested; the wait below times out
// at the end of the counting second so rollSecond still runs when no frames come.
Result PreviewPin::FillBuffer(graph::Sample* sample) {
    LatestFrame& frame = owner_->frame();
    const MediaType& type = mediaType();
    const graph::VideoInfo* v = type.video();
    const bool rgb = type.subtype == graph::subtype::kRGB24;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const size_t capacity = static_cast<size_t>(sample->GetSize());
    for (;;) {
        if (stopRequested()) return com::S_FALSE;
        const int64_t now = nowMs();
        rollSecond(now);
        const uint64_t key = frame.key.load();
        if (key != 0 && key != lastKey_) {
            CaptionValues captions;
            // Caption settings and names are read before taking previewLock, keeping the time that
            // lock is held short.
            const FilterSettings settings = owner_->settings();
            if (rgb && settings.captionFlags) {
                captions.flags = settings.captionFlags;
                captions.colour = settings.captionColour;
                captions.location = owner_->session().storedLocationName();
                captions.camera = owner_->session().storedCameraName();
                captions.channel = owner_->session().getAddress().channel;
                captions.framesPerSecond = countLastSecond_;
                captions.resolutionCode = resolutionCode_;
            }
            int32_t length = 0;
            {
                std::lock_guard lock(frame.previewLock);
                const std::span<const uint8_t> jpeg(frame.data.data(), frame.length);
                if (rgb) {
                    const int width = v->width, height = std::abs(v->height);
                    const size_t bytes = size_t(width) * size_t(height) * 3;
                    // A buffer too small for the whole picture fails the sample rather than
                    // writing past it.
                    if (bytes > capacity) return E_FAIL;
                    media::JpegDecoder::Target target{data,   capacity,  width,
                                                      height, width * 3, media::PixelOrder::Bgr};
                    if (decoder_.decode(jpeg, target) == media::kJpegOk) {
                        if (captions.flags) {
                            const MediaHeader h = parseMediaHeader(
                                std::span<const uint8_t, kMediaHeaderSize>(frame.header));
                            captions.seconds = h.seconds;
                            captions.events = h.events;
                            drawCaptions({data, width, height, width * 3}, captions);
                        }
                    } else {
                        std::memset(data, kUndecodable, bytes);
                    }
                    length = static_cast<int32_t>(bytes);
                } else {
                    if (jpeg.size() > capacity) return E_FAIL;
                    std::memcpy(data, jpeg.data(), jpeg.size());
                    length = static_cast<int32_t>(jpeg.size());
                }
                // Marking the key inside the lock ties it to the bytes just copied.
                lastKey_ = key;
            }
            ++countThisSecond_;
            sample->SetActualDataLength(length);
            // Only the first sample of a run is flagged as a sync point; exchange returns true
            // once, then leaves false.
            sample->SetSyncPoint(std::exchange(first_, false));
            // Preview samples carry no times.
            sample->SetTime(nullptr, nullptr);
            return S_OK;
        }
        // Until a new frame, a stop, or the end of the counting second.
        seen_ = frame.signal.waitNewer(seen_, stopToken(),
                                       std::max<int64_t>(1, secondStartMs_ + 1000 - now));
    }
}

Result PreviewPin::SetAddress(const char* host, int32_t port, int32_t channel) {
    return owner_->SetAddress(host, port, channel);
}

Result PreviewPin::GetAddress(char* host, int32_t hostSize, int32_t* port, int32_t* channel) {
    return owner_->GetAddress(host, hostSize, port, channel);
}

Result PreviewPin::SetPictureSize(int32_t height, int32_t width) {
    // The interface takes height first; the session takes width first.
    return owner_->session().setPictureSize(width, height);
}

Result PreviewPin::GetPictureSize(int32_t* height, int32_t* width) {
    if (!height || !width) return E_POINTER;
    int h = 0, w = 0;
    if (Result r = owner_->session().getPictureSize(&h, &w); r != S_OK) return r;
    *height = h;
    *width = w;
    return S_OK;
}

Result PreviewPin::SetOutputType(int32_t type) {
    // Asking for the current type succeeds without calling into the filter.
    if (type == owner_->settings().outputType) return S_OK;
    return owner_->setOutputType(type);
}

Result PreviewPin::GetOutputType(int32_t* type) {
    if (!type) return E_POINTER;
    *type = owner_->settings().outputType;
    return S_OK;
}

Result PreviewPin::SetSocketType(int32_t type) {
    return owner_->SetSocketType(type);
}

Result PreviewPin::GetSocketType(int32_t* type) {
    return owner_->GetSocketType(type);
}

Result PreviewPin::GetPages(std::vector<Guid>* pages) {
    if (!pages) return E_POINTER;
    *pages = {kOutputPinPage};
    return S_OK;
}

// ---- "Capture" -------------------------------------------------------------------------

CapturePin::CapturePin(MjpegSourceFilter* filter)
    : SourceStreamPin(filter, kCapturePinName), owner_(filter) {}

CapturePin::~CapturePin() = default;

Result CapturePin::QueryInterface(const Guid& iid, void** out) {
    return pinQuery<ICaptureSettings>(this, iid, out);
}

Result CapturePin::ProposeMediaType(int index, MediaType* type) {
    if (index < 0 || index > 3) return com::S_FALSE;
    *type = *previewType(index);
    return S_OK;
}

// Capture accepts only MJPG at the current resolution, whatever the preview output type.
Result CapturePin::CheckMediaType(const MediaType& type) {
    const auto own = previewType(acceptedPreviewIndex(kOutputMjpg, owner_->resolutionCode()));
    return own && sameType(type, *own) ? S_OK : graph::E_TYPE_NOT_ACCEPTED;
}

Result CapturePin::DecideBufferSize(const graph::AllocatorProperties&,
                                    graph::AllocatorProperties* wanted) {
    wanted->buffers = kPinBuffers;
    // Room for the longest trailer after the largest frame.
    wanted->bufferSize = static_cast<int32_t>(kJpegSampleBytes + kMaxTrailerBytes);
    return S_OK;
}

// Returns a copy so callers never hold optionsLock_ while using the options.
CapturePin::Options CapturePin::options() const {
    std::lock_guard lock(optionsLock_);
    return options_;
}

void CapturePin::OnThreadStart() {
    run_ = options();
    lastKey_ = 0;
    seen_ = 0;
    first_ = true;
    lastDeliveryMs_ = 0;
    endTime_ = 0;
    media::EventWindowSettings events;
    // Bit 0x80 of eventMask enables motion recording and bit 0x02 enables input recording.
    events.motionEventRecord = (run_.eventMask & 0x80) != 0;
    events.dioEventRecord = (run_.eventMask & 0x02) != 0;
    events.motionPostRecordSeconds = run_.motionPostSeconds;
    events.dioPostRecordSeconds = run_.inputPostSeconds;
    window_ = {};
    window_.configure(events, 1000);
    index_.reset();
    // An index file is opened only for a connected pin with indexing on and a path set.
    if (isConnected() && run_.indexEnabled && !run_.indexPath.empty()) {
        auto opened = avi::IndexWriter::open(run_.indexPath);
        if (opened.writer) {
            index_ = std::move(opened.writer);
        } else {
            // Recording goes on without its index.
            owner_->log().warn("cannot create the index file (errno %d)", opened.error);
        }
    }
}

// Uses pendingFlags_, left by the FillBuffer that filled the delivered sample.
void CapturePin::OnDelivered(graph::Result delivered) {
    // The index counts what the recording holds: a frame the stopping
    // downstream refused is not in it.
    if (index_ && com::succeeded(delivered)) index_->addFrame(pendingFlags_);
}

void CapturePin::OnThreadStop() {
    if (index_) index_->close();
    // Closing before reset finishes the file; the next run starts without an index until
    // OnThreadStart opens one.
    index_.reset();
}

Result CapturePin::FillBuffer(graph::Sample* sample) {
    LatestFrame& frame = owner_->frame();
    // With a save rate of 25, the period is 40 ms; a last delivery at 1000 and now at 1015 means
    // waiting 25 ms. The clamp keeps the period between 10 and 1000 ms.
    if (run_.rateLimit && !first_) {
        // Frames at least one save period apart.
        const int64_t period = 1000 / std::clamp(run_.saveFrameRate, 1, 100);
        const int64_t wait = lastDeliveryMs_ + period - nowMs();
        // waitFor returns false when the wait is cut short by a stop.
        if (wait > 0 && !waitFor(wait)) return com::S_FALSE;
    }
    // Names are read once per sample, outside captureLock.
    const std::string location = owner_->session().storedLocationName();
    const std::string camera = owner_->session().storedCameraName();
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const std::span<uint8_t> out(data, static_cast<size_t>(sample->GetSize()));
    for (;;) {
        if (stopRequested()) return com::S_FALSE;
        const uint64_t key = frame.key.load();
        // Nothing new: wait up to a second, then loop to check for a stop again.
        if (key == 0 || key == lastKey_) {
            seen_ = frame.signal.waitNewer(seen_, stopToken(), 1000);
            continue;
        }
        std::optional<size_t> length;
        uint8_t flags = 0;
        {
            std::lock_guard lock(frame.captureLock);
            const MediaHeader h =
                parseMediaHeader(std::span<const uint8_t, kMediaHeaderSize>(frame.header));
            // A no-signal frame is marked seen so it is skipped, not retried.
            if (!run_.recordNoSignal && (h.status & kStatusNoSignal)) {
                lastKey_ = key;
                continue;
            }
            if (window_.eventMode()) {
                const uint64_t now = static_cast<uint64_t>(nowMs()) + 1;
                // Motion counts only from channel 1; input events count from any channel.
                const bool motion = (h.events & kEventMotion) && h.channel == 1;
                const bool input = (h.events & kEventInput) != 0;
                // Each kind keeps its own post-record time: a frame with both
                // events records for the longer of the two.
                const bool event = window_.extend(now, motion, input);
                // Outside an event window, the frame is marked seen and dropped.
                if (!event && !window_.open(now)) {
                    lastKey_ = key;
                    continue;
                }
            }
            length = buildCaptureSample(out, {frame.data.data(), frame.length}, frame.header,
                                        location, camera);
            // A frame with no 0xD9 byte, or one too large for the buffer, fails the sample.
            if (!length) return E_FAIL;
            flags = cameraIndexFlags(h.events);
            lastKey_ = key;
        }
        pendingFlags_ = flags;
        const int64_t now = nowMs();
        // The first sample gets gap 0, so its start and end are both 0. After that, deliveries 40
        // ms apart advance the end time by 40 ms, and start sits 32 ms earlier, never below 0.
        const int64_t gap = first_ ? 0 : std::min(now - lastDeliveryMs_, kMaxGapMs);
        first_ = false;
        lastDeliveryMs_ = now;
        endTime_ += gap * graph::kUnitsPerMs;
        graph::ReferenceTime start = std::max<graph::ReferenceTime>(0, endTime_ - kStampLength);
        graph::ReferenceTime end = endTime_;
        sample->SetActualDataLength(static_cast<int32_t>(*length));
        sample->SetTime(&start, &end);
        // Each capture sample is a complete JPEG, so each is a sync point.
        sample->SetSyncPoint(true);
        return S_OK;
    }
}

// ---- ICaptureSettings ------------------------------------------------------------------

Result CapturePin::SetSaveFrameRate(int32_t rate) {
    if (rate < 1 || rate > 100) return E_INVALIDARG;
    std::lock_guard lock(optionsLock_);
    options_.saveFrameRate = rate;
    return S_OK;
}

Result CapturePin::GetSaveFrameRate(int32_t* rate) {
    if (!rate) return E_POINTER;
    *rate = options().saveFrameRate;
    return S_OK;
}

// Expands to a Set and Get pair: Set writes options_ under the lock, and Get reads a copy and
// reports 1 or 0.
#define VTL_CAPTURE_FLAG(Name, expression, assign) \
    Result CapturePin::Set##Name(int32_t on) {     \
        std::lock_guard lock(optionsLock_);        \
        assign;                                    \
        return S_OK;                               \
    }                                              \
    Result CapturePin::Get##Name(int32_t* on) {    \
        if (!on) return E_POINTER;                 \
        const Options o = options();               \
        *on = (expression) ? 1 : 0;                \
        return S_OK;                               \
    }
// Setting or clearing one event bit leaves the other bits of eventMask as they were.
VTL_CAPTURE_FLAG(MotionEvent, o.eventMask & 0x80,
                 options_.eventMask = static_cast<uint8_t>(on ? options_.eventMask | 0x80
                                                              : options_.eventMask & ~0x80))
VTL_CAPTURE_FLAG(InputEvent, o.eventMask & 0x02,
                 options_.eventMask = static_cast<uint8_t>(on ? options_.eventMask | 0x02
                                                              : options_.eventMask & ~0x02))
VTL_CAPTURE_FLAG(RateLimit, o.rateLimit, options_.rateLimit = on != 0)
VTL_CAPTURE_FLAG(RecordNoSignal, o.recordNoSignal, options_.recordNoSignal = on != 0)
VTL_CAPTURE_FLAG(IndexEnabled, o.indexEnabled, options_.indexEnabled = on != 0)
#undef VTL_CAPTURE_FLAG

Result CapturePin::SetPostRecordSeconds(int32_t inputSeconds, int32_t motionSeconds) {
    // Both values are stored without range checks; OnThreadStart passes them to the event window
    // on the next run.
    std::lock_guard lock(optionsLock_);
    options_.inputPostSeconds = inputSeconds;
    options_.motionPostSeconds = motionSeconds;
    return S_OK;
}

Result CapturePin::GetPostRecordSeconds(int32_t* inputSeconds, int32_t* motionSeconds) {
    if (!inputSeconds || !motionSeconds) return E_POINTER;
    const Options o = options();
    *inputSeconds = o.inputPostSeconds;
    *motionSeconds = o.motionPostSeconds;
    return S_OK;
}

Result CapturePin::SetIndexPath(const char* path) {
    if (!path) return E_POINTER;
    std::lock_guard lock(optionsLock_);
    options_.indexPath = common::boundedText(path, kMaxIndexPath);
    return S_OK;
}

Result CapturePin::GetIndexPath(char* path, int32_t size) {
    // A zero or negative size is treated like a missing buffer.
    if (!path || size <= 0) return E_POINTER;
    common::copyBounded(options().indexPath, path, size);
    return S_OK;
}

// Reads the latest frame under captureLock, so it never sees a half-written frame. snapshotLock_
// keeps two snapshots from sharing snapshotDecoder_ at once. The file is written after captureLock
// is released, so capture is not held up by the disk.
Result CapturePin::SaveSnapshot(const char* fileName, int32_t kind) {
    if (!fileName) return E_POINTER;
    if (kind != kSnapshotJpeg && kind != kSnapshotBmp) return E_INVALIDARG;
    const std::filesystem::path path(fileName);
    if (path.empty()) return E_INVALIDARG;
    LatestFrame& frame = owner_->frame();
    int height = 0, width = 0;
    owner_->session().getPictureSize(&height, &width);
    std::vector<uint8_t> file;
    std::lock_guard decoding(snapshotLock_);
    {
        std::lock_guard lock(frame.captureLock);
        // No frame has arrived yet.
        if (frame.length == 0) return E_FAIL;
        const std::span<const uint8_t> jpeg(frame.data.data(), frame.length);
        if (kind == kSnapshotJpeg) {
            file.assign(jpeg.begin(), jpeg.end());
        } else {
            // The bitmap is decoded at the session's picture size, not the size in the frame
            // itself.
            file.resize(size_t(width) * size_t(height) * 3);
            media::JpegDecoder::Target target{file.data(), file.size(), width,
                                              height,      width * 3,   media::PixelOrder::Bgr};
            if (snapshotDecoder_.decode(jpeg, target) != media::kJpegOk) return E_FAIL;
        }
    }
    if (kind == kSnapshotBmp) {
        // Half-height pictures are shown, and saved, with every row twice.
        const int repeat = width == 640 && height == 240 ? 2 : 1;
        // A failed bitmap write is reported as E_INVALIDARG.
        return media::writeBmpFile(path, media::topDownDib24(file, width, height, repeat))
                   ? S_OK
                   : E_INVALIDARG;
    }
    const int error = os::replaceFileContents(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    // replaceFileContents returns 0 on success; any error number becomes E_INVALIDARG.
    return error == 0 ? S_OK : E_INVALIDARG;
}

Result CapturePin::GetPages(std::vector<Guid>* pages) {
    if (!pages) return E_POINTER;
    *pages = {kCaptureControlPage};
    return S_OK;
}

}  // namespace vtl::mjpeg
