#pragma once
// The members of the two pane controls that the manager calls, by DISPID:
// the MPEG-4 view control and the motion-JPEG receiver control. The pane
// logic never calls a control any other way, so tests drive it with fake
// dispatch tables.

#include <cstdint>

#include "controls/viewer/viewer_ids.h"
#include "platform/com/guid.h"

namespace vtl::manager {

namespace viewer_ids = vtl::viewer;

// The receiver control's class and the members the manager uses.
namespace receiver_ids {
using com::operator""_guid;
constexpr com::Guid kClsid = "{0D1B5A00-0000-4000-8000-000000000022}"_guid;
constexpr const char* kClassName = "OrvOCX";
namespace prop {
enum : int32_t {
    CaptionData = 2,
    Channel = 3,
    GraphState = 6,
    Resolution = 14,
    SaveIDX = 21,
    EnableAudio = 26,
    ViewNum = 28,
    AudioPort = 29,
};
}
namespace method {
enum : int32_t {
    CloseGraph = 33,
    Preview = 43,
    PutAddress = 45,
    PutFPS = 48,
    PutLogin = 49,
    PutOutputType = 50,
    PutSocketType = 53,
    PutListenAudioVolume = 65,
};
}
namespace event {
enum : int32_t {
    DiskFull = 4,
    FPSChanged = 5,
    LoginFail = 7,
    ServerError = 10,
    SocketError = 11,
    StreamStoped = 12,
    VideoSizeChanged = 13,
    AudioMaxConnectFail = 18,
    AudioSocketError = 20,
    AudioServerError = 21,
};
}
}  // namespace receiver_ids

// The receiver control's members that recording uses.
namespace receiver_ids {
namespace prop {
enum : int32_t {
    EnableMotionEvent = 19,
    EnableDIOEvent = 20,
    MotionEventPostRecSec = 30,
    DIOEventPostRecSec = 31,
};
}
namespace method {
enum : int32_t {
    Capture = 32,
    PreviewCapture = 44,
    PutCaptureFPS = 54,
    PutEnableMotionEvent = 58,
    PutEnableDIOEvent = 60,
    PutSnapShot = 74,
};
}
namespace event {
enum : int32_t {
    ChangeOutputType = 1,
    DIOEnd = 2,
    DIOStart = 3,
    MotionEnd = 8,
    MotionStart = 9,
};
}
}  // namespace receiver_ids

}  // namespace vtl::manager
