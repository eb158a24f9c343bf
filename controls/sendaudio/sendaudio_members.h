#pragma once
// The send-audio control's identity and member table: every property,
// method and event in one row (see controls/common/member_table.h). `Self`
// is the SendAudioController.

#include <cstdint>
#include <string>

#include "controls/common/member_table.h"
#include "platform/com/dispatch.h"

namespace vtl::sendaudio {

using com::operator""_guid;

constexpr com::Guid kSendAudioCtrlClsid = "{0D1B5A00-0000-4000-8000-000000000027}"_guid;
constexpr com::Guid kSendAudioTypeLibrary = "{0D1B5A00-0000-4000-8000-000000000028}"_guid;
constexpr com::Guid kSendAudioDispatchIid = "{0D1B5A00-0000-4000-8000-000000000029}"_guid;
constexpr com::Guid kSendAudioEventsIid = "{0D1B5A00-0000-4000-8000-00000000002A}"_guid;
constexpr const char* kSendAudioProgId = "ORVSENDAUDIOOCX.OrvSendAudioOCXCtrl.1";
constexpr const char* kSendAudioPropPageProgId = "ORVSENDAUDIOOCX.OrvSendAudioOCXPropPage.1";
constexpr const char* kSendAudioWindowText = "The Orv SendAudio OCX Control...";
constexpr uint32_t kGraphNotifyMessage = 32769;

}  // namespace vtl::sendaudio

// DISPID, name, type, initial value, persisted name, on set. Every property
// is persisted; `Password` only in the form the send filter reads back.
#define VTL_SENDAUDIO_PROPERTIES(P)                                     \
    P(1, ID, std::string, {"guest"}, "ID", &Self::loginSet)             \
    P(2, IPAddress, std::string, {}, "IPAddress", &Self::addressSet)    \
    P(3, Password, std::string, {"guest"}, "Password", &Self::loginSet) \
    P(4, Port, int32_t, 1853, "Port", &Self::addressSet)                \
    P(5, GraphState, int32_t, 0, "GraphState", &Self::graphStateSet)    \
    P(6, ServerVolume, int16_t, 0, "ServerVolume", &Self::serverVolumeSet)

// DISPID, name, return type, member function.
#define VTL_SENDAUDIO_METHODS(M)              \
    M(7, PutAddress, bool, &Self::PutAddress) \
    M(8, PutLogin, bool, &Self::PutLogin)     \
    M(9, RunGraph, bool, &Self::RunGraph)     \
    M(10, StopGraph, bool, &Self::StopGraph)

// DISPID, name, argument types.
#define VTL_SENDAUDIO_EVENTS(E) \
    E(1, AudioLoginFail)        \
    E(2, AudioMaxConnectFail)   \
    E(3, AudioServerError)      \
    E(4, AudioSocketError)      \
    E(5, StreamStopped)         \
    E(6, GetAudioVolume, int16_t)

namespace vtl::sendaudio {
VTL_CONTROL_IDS(VTL_SENDAUDIO_PROPERTIES, VTL_SENDAUDIO_METHODS, VTL_SENDAUDIO_EVENTS)
VTL_CONTROL_STORAGE(SendAudioProperties, VTL_SENDAUDIO_PROPERTIES)

// The host's typed view of the control.
class SendAudioProxy : public com::DispatchProxy {
  public:
    using DispatchProxy::DispatchProxy;
    VTL_CONTROL_PROXY(VTL_SENDAUDIO_PROPERTIES, VTL_SENDAUDIO_METHODS)
};
}  // namespace vtl::sendaudio
