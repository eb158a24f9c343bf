/*
 * Declares the identifiers and call surface shared by the motion-JPEG source filter, its two
 * output pins and its property pages: class and page ids, pin names, output and snapshot kind
 * codes, and seven abstract interfaces. The filter itself implements the camera, video, control
 * and caption interfaces, while "Preview" answers IPreviewSettings and "Capture" answers
 * ICaptureSettings, each alongside property-page queries. Setters take plain C strings and 32-bit
 * integers. Getters write through caller pointers and, for text, into a caller buffer sized by a
 * separate argument.
 */
#pragma once
// The motion-JPEG source as its control and property pages see it: class
// ids, names, and the seven custom interfaces, whose methods keep their slot
// order after the three Unknown slots. Texts read back are copied into the
// caller's buffer of the given size, always terminated.

#include <cstdint>

#include "platform/com/unknown.h"

namespace vtl::mjpeg {

using com::Guid;
using com::operator""_guid;
using com::Result;

// The class id under which the source filter is created; the page ids below follow the same
// pattern.
constexpr Guid kMjpegSourceClsid = "{0D1B5A00-0000-4000-8000-000000000009}"_guid;
constexpr const char* kMjpegSourceName = "Orv Filter";
constexpr uint32_t kMjpegSourceMerit = 0x200000;
// Differs from both pin names below.
constexpr const char* kRegisteredPinName = "Output";

// Property pages are matched to objects by these ids; the pins return kOutputPinPage and
// kCaptureControlPage from GetPages.
constexpr Guid kCameraIpPage = "{0D1B5A00-0000-4000-8000-00000000000A}"_guid;
constexpr Guid kCameraControlPage = "{0D1B5A00-0000-4000-8000-00000000000B}"_guid;
constexpr Guid kVideoControlPage = "{0D1B5A00-0000-4000-8000-00000000000C}"_guid;
constexpr Guid kEffectControlPage = "{0D1B5A00-0000-4000-8000-00000000000D}"_guid;
constexpr Guid kOutputPinPage = "{0D1B5A00-0000-4000-8000-00000000000E}"_guid;
constexpr Guid kCaptionPage = "{0D1B5A00-0000-4000-8000-00000000000F}"_guid;
constexpr Guid kCaptureControlPage = "{0D1B5A00-0000-4000-8000-000000000010}"_guid;

// The pins pass these names to their base class as their pin names.
constexpr const char* kPreviewPinName = "Preview";
constexpr const char* kCapturePinName = "Capture";

// What "Preview" delivers.
constexpr int32_t kOutputMjpg = 1;
constexpr int32_t kOutputRgb24 = 2;

// Snapshot kinds.
constexpr int32_t kSnapshotJpeg = 1;
constexpr int32_t kSnapshotBmp = 2;

// Host, port, channel, login and socket type for the camera link; IPreviewSettings repeats the
// address and socket methods, and the preview pin forwards those calls to the filter.
class ICameraConnection : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000011}"_guid;
    // The trailing number on each method is its slot, counted from the three Unknown slots.
    virtual Result SetAddress(const char* host, int32_t port, int32_t channel) = 0;  // 3
    virtual Result GetAddress(char* host, int32_t hostSize, int32_t* port,
                              int32_t* channel) = 0;                      // 4
    virtual Result SetLogin(const char* user, const char* password) = 0;  // 5
    virtual Result GetLogin(char* user, int32_t userSize, char* password,
                            int32_t passwordSize) = 0;  // 6
    virtual Result SetSocketType(int32_t type) = 0;     // 7
    virtual Result GetSocketType(int32_t* type) = 0;    // 8
    virtual Result Ignored(const char* text) = 0;       // 9
};

// Enumerates and edits camera controls by index and id, with info and values read back item by
// item through kind, length, number and text.
class ICameraProperties : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000012}"_guid;
    // Slot 3 has the same signature in this interface, ICameraVideo and ICameraControl, so a
    // caller holding any of the three calls it the same way.
    virtual Result CameraControl(int32_t code, int32_t value) = 0;  // 3
    virtual Result SetControlValue(int32_t id, int32_t kind, int32_t length, uint32_t number,
                                   const char* text, int32_t last) = 0;  // 4
    virtual Result GetControlCount(int32_t* count) = 0;                  // 5
    virtual Result GetControlByIndex(int32_t index, int32_t* id, int32_t* attribute,
                                     int32_t* infoCount, int32_t* valueCount) = 0;  // 6
    virtual Result RequestControlInfo(int32_t id) = 0;                              // 7
    // text receives at most textSize bytes, terminated.
    virtual Result GetControlInfo(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                                  uint32_t* number, char* text, int32_t textSize) = 0;  // 8
    virtual Result RequestControlValue(int32_t id) = 0;                                 // 9
    virtual Result GetControlValue(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                                   uint32_t* number, char* text, int32_t textSize) = 0;  // 10
    virtual Result SetDigitalOutput(int32_t on) = 0;                                     // 11
};

// Picture quality and frame rate, plus the shared CameraControl slot.
class ICameraVideo : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000013}"_guid;
    virtual Result CameraControl(int32_t code, int32_t value) = 0;  // 3
    virtual Result GetQuality(int32_t* quality) = 0;                // 4
    virtual Result SetQuality(int32_t quality) = 0;                 // 5
    virtual Result SetFrameRate(int32_t rate) = 0;                  // 6
    virtual Result GetFrameRate(int32_t* rate) = 0;                 // 7
};

class ICameraControl : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000014}"_guid;
    virtual Result CameraControl(int32_t code, int32_t value) = 0;  // 3
};

// Caption colour and the names drawn as captions, read back into caller buffers.
class ICaptionSettings : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000015}"_guid;
    virtual Result ToggleCaption(int32_t bit) = 0;                                    // 3
    virtual Result SetCaptionColor(uint8_t red, uint8_t green, uint8_t blue) = 0;     // 4
    virtual Result GetCaptionColor(uint8_t* red, uint8_t* green, uint8_t* blue) = 0;  // 5
    virtual Result GetLocationName(char* text, int32_t size) = 0;                     // 6
    virtual Result GetCameraName(char* text, int32_t size) = 0;                       // 7
};

// On the "Preview" pin.
class IPreviewSettings : public com::Unknown {
  public:
    // The preview pin forwards SetAddress, GetAddress, SetSocketType and GetSocketType unchanged
    // to the filter.
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000016}"_guid;
    virtual Result SetAddress(const char* host, int32_t port, int32_t channel) = 0;  // 3
    virtual Result GetAddress(char* host, int32_t hostSize, int32_t* port,
                              int32_t* channel) = 0;                     // 4
    // Height comes first here; the preview pin swaps the pair into the session's width-then-height
    // order.
    virtual Result SetPictureSize(int32_t height, int32_t width) = 0;    // 5
    virtual Result GetPictureSize(int32_t* height, int32_t* width) = 0;  // 6
    // Takes kOutputMjpg or kOutputRgb24; setting the current value again returns S_OK without
    // reaching the filter.
    virtual Result SetOutputType(int32_t type) = 0;                      // 7
    virtual Result GetOutputType(int32_t* type) = 0;                     // 8
    virtual Result SetSocketType(int32_t type) = 0;                      // 9
    virtual Result GetSocketType(int32_t* type) = 0;                     // 10
};

// On the "Capture" pin. Getters given no output fail with E_POINTER.
class ICaptureSettings : public com::Unknown {
  public:
    // The pin copies these options when its streaming thread starts, so a change made while
    // running applies from the next run.
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000017}"_guid;
    // Only 1 to 100 is accepted; anything else gives E_INVALIDARG.
    virtual Result SetSaveFrameRate(int32_t rate) = 0;                                       // 3
    virtual Result GetSaveFrameRate(int32_t* rate) = 0;                                      // 4
    virtual Result SetMotionEvent(int32_t on) = 0;                                           // 5
    virtual Result GetMotionEvent(int32_t* on) = 0;                                          // 6
    virtual Result SetInputEvent(int32_t on) = 0;                                            // 7
    virtual Result GetInputEvent(int32_t* on) = 0;                                           // 8
    virtual Result SetRateLimit(int32_t on) = 0;                                             // 9
    virtual Result GetRateLimit(int32_t* on) = 0;                                            // 10
    virtual Result SetRecordNoSignal(int32_t on) = 0;                                        // 11
    virtual Result GetRecordNoSignal(int32_t* on) = 0;                                       // 12
    // Input seconds come before motion seconds, the reverse of the order the event window is
    // configured in.
    virtual Result SetPostRecordSeconds(int32_t inputSeconds, int32_t motionSeconds) = 0;    // 13
    virtual Result GetPostRecordSeconds(int32_t* inputSeconds, int32_t* motionSeconds) = 0;  // 14
    // Paths longer than 255 characters are cut to 255.
    virtual Result SetIndexPath(const char* path) = 0;                                       // 15
    virtual Result GetIndexPath(char* path, int32_t size) = 0;                               // 16
    virtual Result SetIndexEnabled(int32_t on) = 0;                                          // 17
    virtual Result GetIndexEnabled(int32_t* on) = 0;                                         // 18
    // kind is kSnapshotJpeg or kSnapshotBmp.
    virtual Result SaveSnapshot(const char* fileName, int32_t kind) = 0;                     // 19
};

}  // namespace vtl::mjpeg
