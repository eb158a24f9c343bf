#pragma once
// The view control's identity and the ids of its members: DISPIDs of the
// properties (1…33, 52), methods (34…51) and events (1…23). Containers and
// the typed proxy address members only by these numbers.

#include <cstdint>

#include "controls/viewer/viewer_members.h"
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

// prop::, method:: and event:: from the member table.
VTL_CONTROL_IDS(VTL_VIEWER_PROPERTIES, VTL_VIEWER_METHODS, VTL_VIEWER_EVENTS)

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
