#pragma once
// The view control's identity and its dispatch table: DISPIDs of the
// properties (1…33, 52), methods (34…51) and events (1…23). Containers and
// the typed proxy address members only by these numbers.

#include <cstdint>

#include "platform/com/guid.h"

namespace vtl::viewer {

using com::operator""_guid;

constexpr com::Guid kViewerCtrlClsid = "{0D1B5A00-0000-4000-8000-00000000001E}"_guid;
constexpr com::Guid kViewerTypeLibId = "{0D1B5A00-0000-4000-8000-00000000001F}"_guid;
constexpr com::Guid kViewerDispatchIid = "{0D1B5A00-0000-4000-8000-000000000020}"_guid;
constexpr com::Guid kViewerEventsIid = "{0D1B5A00-0000-4000-8000-000000000021}"_guid;
constexpr const char* kViewerProgId = "ORVVIEWERCTRL.OrvViewerCtrlCtrl.1";
constexpr const char* kViewerClassName = "COrvViewerCtrlCtrl";
constexpr uint32_t kViewerMiscStatus = 0x20191;

namespace prop {
enum : int32_t {
    CameraName = 1,
    CaptionData = 2,
    Channel = 3,
    FileName = 4,
    OCXState = 5,
    ID = 6,
    IPAddress = 7,
    OutputType = 8,
    Password = 9,
    Port = 10,
    SocketType = 11,
    FPSEvent = 12,
    EnableMotionEvent = 13,
    EnableDIOEvent = 14,
    BkColor = 15,
    ListenAudioVolume = 16,
    EnableAudio = 17,
    CameraDigitalOutput = 18,
    ViewNum = 19,
    AudioOutType = 20,
    CaptureFrame = 21,
    EnableCaptureFrame = 22,
    MPEG4BitRate = 23,
    FrameHeight = 24,
    FrameWidth = 25,
    EnableSaveIDX = 26,
    MPEGFrameType = 27,
    MPEGIFrameInterval = 28,
    EnableInternalCodec = 29,
    MotionEventPostRecSec = 30,
    DIOEventPostRecSec = 31,
    EnableCenterPosition = 32,
    RelayAlias = 33,
    CameraModel = 52,
};
}  // namespace prop

namespace method {
enum : int32_t {
    Capture = 34,
    Stop = 35,
    Preview = 36,
    PreviewCapture = 37,
    ToggleFullScreen = 38,
    PutFrameResolution = 39,
    PutAccount = 40,
    PutAddress = 41,
    PutOSD = 42,
    FileSnapShot = 43,
    BufSnapShot = 44,
    PutCamCtlString = 45,
    PutCamCtl = 46,
    PutServerFPS = 47,
    SetScreenMode = 48,
    SetScreenUserMode = 49,
    PutCamCtlEx = 50,
    PutCamCtlStringEx = 51,
    AboutBox = -552,
};
}  // namespace method

namespace event {
enum : int32_t {
    ChangeOutputType = 1,
    DIOEnd = 2,
    DIOStart = 3,
    DiskFull = 4,
    FPSChanged = 5,
    InvalidMessage = 6,
    MotionEnd = 7,
    MotionStart = 8,
    ServerError = 9,
    SocketError = 10,
    StreamStopped = 11,
    VideoSizeChanged = 12,
    CameraName = 13,
    GetAudioVolume = 14,
    MPEG4BitRateChanged = 15,
    AudioFormatChanged = 16,
    FrameTypeChanged = 17,
    LoginSuccess = 18,
    LoginFail = 19,
    RecordingFailed = 20,
    NoSignal = 21,
    WindowPosChanged = 22,
    SerialDataReceived = 23,
    // Stock events.
    KeyDown = -602,
    KeyUp = -604,
    MouseDown = -605,
    MouseMove = -606,
    MouseUp = -607,
};
}  // namespace event

// State word bits.
namespace state {
constexpr int32_t kPreview = 0x1;
constexpr int32_t kCapture = 0x2;
constexpr int32_t kModeMask = 0xF;
constexpr int32_t kPreviewAudio = 0x100;
constexpr int32_t kCaptureAudio = 0x200;
constexpr int32_t kBothAudio = 0x400;
constexpr int32_t kRunning = 0x8000;
}  // namespace state

// The window messages the control takes on its own thread.
constexpr uint32_t kGraphNotifyMessage = 1025;

}  // namespace vtl::viewer
