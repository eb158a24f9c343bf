#pragma once
// The receiver control's identity and the ids of its members: DISPIDs of
// the properties (1…31), methods (32…74) and events (1…28), the state word
// and the window message of graph notifications. Hosts address members
// only by these numbers.

#include <cstdint>

#include "controls/receiver/receiver_members.h"
#include "platform/com/guid.h"

namespace vtl::receiver {

using com::operator""_guid;

constexpr com::Guid kReceiverClsid = "{0D1B5A00-0000-4000-8000-000000000022}"_guid;
constexpr com::Guid kReceiverTypeLibId = "{0D1B5A00-0000-4000-8000-000000000023}"_guid;
constexpr com::Guid kReceiverDispatchIid = "{0D1B5A00-0000-4000-8000-000000000024}"_guid;
constexpr com::Guid kReceiverEventsIid = "{0D1B5A00-0000-4000-8000-000000000025}"_guid;
constexpr com::Guid kReceiverPropertyPageClsid = "{0D1B5A00-0000-4000-8000-000000000026}"_guid;
constexpr const char* kReceiverProgId = "OrvOCX.OrvOCXCtrl.1";
constexpr const char* kReceiverPropertyPageProgId = "OrvOCX.OrvOCXPropPage.1";
constexpr const char* kReceiverClassName = "COrvOCXCtrl";
constexpr uint32_t kReceiverMiscStatus = 0x20191;
// "Controls that are safely scriptable", "… safely initializable from persistent data".
constexpr com::Guid kSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}"_guid;
constexpr com::Guid kSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"_guid;

// prop::, method:: and event:: from the member table.
VTL_CONTROL_IDS(VTL_RECEIVER_PROPERTIES, VTL_RECEIVER_METHODS, VTL_RECEIVER_EVENTS)

// The state word GraphState.
namespace state {
constexpr int32_t kPreview = 1;
constexpr int32_t kCapture = 2;
constexpr int32_t kPreviewCapture = 3;
constexpr int32_t kModeMask = 0xFF;
constexpr int32_t kPreviewAudio = 0x100;
constexpr int32_t kCaptureAudio = 0x200;
constexpr int32_t kPreviewCaptureAudio = 0x400;
constexpr int32_t kRunning = static_cast<int32_t>(0x80000000u);
}  // namespace state

// The window message graph notifications arrive with.
constexpr uint32_t kGraphNotifyMessage = 32769;

}  // namespace vtl::receiver
