/*
 * Ties one camera session to the two pins and to the application's interfaces. The constructor
 * gives the session this filter as its sink and adds the Preview pin, then the Capture pin. Pause
 * from Stopped starts a thread running the session's receive loop. Stop sets the stop flag, wakes
 * the session, joins the thread, closes the session and empties the frame slot. Most interface
 * methods check their out-pointers, narrow or bound their arguments and forward to the session.
 * Caption settings and the output type live in the filter's own settings under settingsLock_, and
 * the pins read them as a copy through settings().
 */
#include "filters/mjpeg/mjpeg_source_filter.h"

#include "common/bounded_text.h"
#include "filters/mjpeg/mjpeg_pins.h"
#include "filters/mjpeg/no_signal.h"
#include "platform/os/thread_name.h"

namespace vtl::mjpeg {
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

namespace {

// Upper bounds passed to boundedText: the first for the host, the second for both user and
// password.
constexpr size_t kMaxHostText = 255;
constexpr size_t kMaxLoginText = 32;

}  // namespace

// The session gets *this as its sink, so the receive loop calls notify, deliveredFramesLastSecond
// and noSignalPicture on this filter; the pointers addPin returns are kept for anyPinConnected.
MjpegSourceFilter::MjpegSourceFilter()
    : FilterWithInterfaces(kMjpegSourceClsid, kMjpegSourceName), session_(*this) {
    preview_ = addPin(std::make_unique<PreviewPin>(this));
    capture_ = addPin(std::make_unique<CapturePin>(this));
}

// Members are destroyed in reverse order, so receiveThread_ goes before session_, and destroying a
// joinable std::thread terminates the process; the loop must therefore be stopped and joined here
// first.
MjpegSourceFilter::~MjpegSourceFilter() {
    stopReceiveLoop();
}

// ---- pins' view ------------------------------------------------------------------

FilterSettings MjpegSourceFilter::settings() const {
    // Returns a copy taken under the lock, so a pin sees outputType, caption flags and colour from
    // one moment even while the application changes them.
    std::lock_guard lock(settingsLock_);
    return settings_;
}

Result MjpegSourceFilter::setOutputType(int32_t type) {
    if (type != kOutputMjpg && type != kOutputRgb24) return E_INVALIDARG;
    // The pins' types follow the output type: it changes only while nothing
    // is connected, and otherwise the call changes nothing.
    if (anyPinConnected()) return S_OK;
    std::lock_guard lock(settingsLock_);
    settings_.outputType = type;
    return S_OK;
}

bool MjpegSourceFilter::anyPinConnected() const {
    return preview_->isConnected() || capture_->isConnected();
}

// getPictureSize fills height first while resolutionCodeOf takes width first; swapping either
// order gives the wrong code for sizes whose width and height differ.
int MjpegSourceFilter::resolutionCode() const {
    int height = 0, width = 0;
    session_.getPictureSize(&height, &width);
    return resolutionCodeOf(width, height);
}

// ---- state calls -------------------------------------------------------------------

Result MjpegSourceFilter::OnPause(graph::FilterState from) {
    // Only the move out of Stopped starts the loop; Paused to Running leaves the running thread
    // alone, and receiveStarted_ keeps a second thread from being started.
    if (from != graph::FilterState::Stopped || receiveStarted_) return S_OK;
    receiveStarted_ = true;
    // The flag is still true after an earlier Stop, so it must be cleared before the thread starts
    // or the loop would end at once.
    receiveStop_.store(false);
    receiveThread_ = std::thread([this] {
        os::nameThisThread("vtl-camera");
        session_.receiveLoop(receiveStop_);
    });
    return S_OK;
}

void MjpegSourceFilter::OnStop() {
    // The thread is joined before close and clear, so the receive loop cannot use the session or
    // store a frame into the slot while they are being reset.
    stopReceiveLoop();
    session_.close();
    frame().clear();
}

void MjpegSourceFilter::stopReceiveLoop() {
    // The flag is set before the wake so a loop blocked in the session sees it once woken; the
    // joinable check lets Stop and then the destructor both call this harmlessly.
    receiveStop_.store(true);
    session_.wake();
    if (receiveThread_.joinable()) receiveThread_.join();
    receiveStarted_ = false;
}

// ---- session sink ------------------------------------------------------------------

void MjpegSourceFilter::notify(int32_t code, intptr_t p1, intptr_t p2) {
    // Session events pass to the base filter's event notification with the code and both
    // parameters unchanged.
    BaseFilter::notify(code, p1, p2);
}

std::span<const uint8_t> MjpegSourceFilter::noSignalPicture(int resolutionCode) {
    return mjpeg::noSignalPicture(resolutionCode);
}

// ---- ICameraConnection ---------------------------------------------------------------

Result MjpegSourceFilter::SetAddress(const char* host, int32_t port, int32_t channel) {
    if (!host) return E_POINTER;
    // A null host is refused; otherwise the text is bounded by kMaxHostText before the session
    // sees it, and the session's result is returned as is.
    return session_.setAddress(common::boundedText(host, kMaxHostText), port, channel);
}

Result MjpegSourceFilter::GetAddress(char* host, int32_t hostSize, int32_t* port,
                                     int32_t* channel) {
    // A zero or negative buffer size is reported as E_POINTER too, since there would be no room to
    // copy the host into.
    if (!host || hostSize <= 0 || !port || !channel) return E_POINTER;
    const CameraAddress address = session_.getAddress();
    common::copyBounded(address.host, host, hostSize);
    *port = address.port;
    *channel = address.channel;
    return S_OK;
}

Result MjpegSourceFilter::SetLogin(const char* user, const char* password) {
    if (!user || !password) return E_POINTER;
    return session_.setLogin(common::boundedText(user, kMaxLoginText),
                             common::boundedText(password, kMaxLoginText));
}

Result MjpegSourceFilter::GetLogin(char* user, int32_t userSize, char* password,
                                   int32_t passwordSize) {
    if (!user || !password || userSize <= 0 || passwordSize <= 0) return E_POINTER;
    std::string u, p;
    // On a session failure its result is returned and neither buffer is written.
    if (Result r = session_.getLogin(&u, &p); r != S_OK) return r;
    common::copyBounded(u, user, userSize);
    common::copyBounded(p, password, passwordSize);
    return S_OK;
}

Result MjpegSourceFilter::SetSocketType(int32_t type) {
    return session_.setTransport(type);
}

Result MjpegSourceFilter::GetSocketType(int32_t* type) {
    if (!type) return E_POINTER;
    *type = session_.getTransport();
    return S_OK;
}

// ---- ICameraProperties, ICameraVideo, ICameraControl -----------------------------------

Result MjpegSourceFilter::CameraControl(int32_t code, int32_t value) {
    // The casts keep only 16 bits, so out-of-range values wrap: 65537 reaches the session as 1 and
    // -1 as 65535.
    return session_.cameraControl(static_cast<uint16_t>(code), static_cast<uint16_t>(value));
}

Result MjpegSourceFilter::SetControlValue(int32_t id, int32_t kind, int32_t length, uint32_t number,
                                          const char* text, int32_t last) {
    // kind and length keep only their low byte (256 becomes 0), and any nonzero last counts as
    // true.
    return session_.setControlValue(static_cast<uint16_t>(id), static_cast<uint8_t>(kind),
                                    static_cast<uint8_t>(length), number, text, last != 0);
}

Result MjpegSourceFilter::GetControlCount(int32_t* count) {
    if (!count) return E_POINTER;
    *count = session_.getControlCount();
    return S_OK;
}

Result MjpegSourceFilter::GetControlByIndex(int32_t index, int32_t* id, int32_t* attribute,
                                            int32_t* infoCount, int32_t* valueCount) {
    if (!id || !attribute || !infoCount || !valueCount) return E_POINTER;
    ControlSummary summary;
    if (Result r = session_.getControlByIndex(index, &summary); r != S_OK) return r;
    *id = summary.id;
    *attribute = summary.attributes;
    *infoCount = summary.infoItems;
    *valueCount = summary.valueItems;
    return S_OK;
}

Result MjpegSourceFilter::RequestControlInfo(int32_t id) {
    return session_.requestControlInfo(static_cast<uint16_t>(id));
}

Result MjpegSourceFilter::RequestControlValue(int32_t id) {
    return session_.requestControlValue(static_cast<uint16_t>(id));
}

Result MjpegSourceFilter::getItem(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                                  uint32_t* number, char* text, int32_t textSize, bool info) {
    if (!kind || !length || !number || !text || textSize <= 0) return E_POINTER;
    ControlItem out;
    // info picks the session's info items or its value items for both public getters; the outputs
    // are written only when the lookup succeeds.
    const Result r = info ? session_.getControlInfoItem(static_cast<uint16_t>(id), item, &out)
                          : session_.getControlValueItem(static_cast<uint16_t>(id), item, &out);
    if (r != S_OK) return r;
    *kind = out.kind;
    *length = out.length;
    *number = out.number;
    common::copyBounded(out.text, text, textSize);
    return S_OK;
}

Result MjpegSourceFilter::GetControlInfo(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                                         uint32_t* number, char* text, int32_t textSize) {
    return getItem(id, item, kind, length, number, text, textSize, true);
}

Result MjpegSourceFilter::GetControlValue(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                                          uint32_t* number, char* text, int32_t textSize) {
    return getItem(id, item, kind, length, number, text, textSize, false);
}

Result MjpegSourceFilter::SetDigitalOutput(int32_t on) {
    return session_.setDigitalOutput(on != 0);
}

Result MjpegSourceFilter::GetQuality(int32_t* quality) {
    if (!quality) return E_POINTER;
    *quality = session_.getQuality();
    return S_OK;
}

Result MjpegSourceFilter::SetQuality(int32_t quality) {
    return session_.setQuality(quality);
}

Result MjpegSourceFilter::SetFrameRate(int32_t rate) {
    return session_.setFrameRate(rate);
}

Result MjpegSourceFilter::GetFrameRate(int32_t* rate) {
    if (!rate) return E_POINTER;
    *rate = session_.getFrameRate();
    return S_OK;
}

// ---- ICaptionSettings ------------------------------------------------------------------

Result MjpegSourceFilter::ToggleCaption(int32_t bit) {
    // 0 names no caption and is refused.
    if (bit == 0) return E_FAIL;
    std::lock_guard lock(settingsLock_);
    uint8_t& flags = settings_.captionFlags;
    // Only the low byte is used as the mask, so 257 toggles the same caption as 1.
    const auto bits = static_cast<uint8_t>(bit);
    // 255 switches all at once: if any caption is on, all go off; only when none is on are all of
    // kCaptionAll turned on.
    if (bit == 255) {
        flags = flags == 0 ? kCaptionAll : 0;
    } else if (flags & bits) {
        // Taking away only the bits that are set: a value sharing some of its
        // bits must not borrow into flags that were off.
        flags = static_cast<uint8_t>(flags & ~bits);
    } else {
        // With flags 0x05, bit 0x02 shares nothing and gives 0x07; bit 0x06 shares 0x04, takes the
        // branch above and gives 0x01.
        flags = static_cast<uint8_t>(flags | bits);
    }
    return S_OK;
}

Result MjpegSourceFilter::SetCaptionColor(uint8_t red, uint8_t green, uint8_t blue) {
    std::lock_guard lock(settingsLock_);
    settings_.captionColour = {red, green, blue};
    return S_OK;
}

Result MjpegSourceFilter::GetCaptionColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (!red || !green || !blue) return E_POINTER;
    std::lock_guard lock(settingsLock_);
    *red = settings_.captionColour.red;
    *green = settings_.captionColour.green;
    *blue = settings_.captionColour.blue;
    return S_OK;
}

Result MjpegSourceFilter::GetLocationName(char* text, int32_t size) {
    if (!text || size <= 0) return E_POINTER;
    // Copies the session's stored location name, cut to fit `size`.
    common::copyBounded(session_.storedLocationName(), text, size);
    return S_OK;
}

Result MjpegSourceFilter::GetCameraName(char* text, int32_t size) {
    if (!text || size <= 0) return E_POINTER;
    common::copyBounded(session_.storedCameraName(), text, size);
    return S_OK;
}

Result MjpegSourceFilter::GetPages(std::vector<Guid>* pages) {
    // The property pages are listed in this order: IP address, camera control, video control,
    // effects, captions.
    if (!pages) return E_POINTER;
    *pages = {kCameraIpPage, kCameraControlPage, kVideoControlPage, kEffectControlPage,
              kCaptionPage};
    return S_OK;
}

}  // namespace vtl::mjpeg
