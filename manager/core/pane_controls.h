#pragma once
// The members of the two pane controls that the manager calls, by DISPID:
// the MPEG-4 view control and the motion-JPEG receiver control. The pane
// logic never calls a control any other way, so tests drive it with fake
// dispatch tables.

#include <cstdint>

#include "controls/receiver/receiver_ids.h"
#include "controls/viewer/viewer_ids.h"

namespace vtl::manager {

namespace viewer_ids = vtl::viewer;
namespace receiver_ids = vtl::receiver;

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
