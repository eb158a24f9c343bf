#pragma once
// The receiver control's member table: every property, method and event in
// one row. The ids, the stored values, get and put, the dispatch map,
// persistence and the host's ReceiverProxy all come from these rows (see
// controls/common/member_table.h). `Self` is the ReceiverController.

#include <cstdint>
#include <string>

#include "controls/common/member_table.h"

// DISPID, name, type, initial value, persisted name, on set. Initial values
// the filters give are read when the control is made. "Password" is never
// saved (its stored form deciphers with the suite's own key); hosts set it
// each time.
#define VTL_RECEIVER_PROPERTIES(P)                                                    \
    P(1, CameraName, std::string, {}, "CameraName", nullptr)                          \
    P(2, CaptionData, int16_t, 0, "CaptionData", &Self::propertySet)                  \
    P(3, Channel, int32_t, 1, "Channel", &Self::propertySet)                          \
    P(4, FPS, int32_t, 0, "FPS", &Self::propertySet)                                  \
    P(5, FileName, std::string, {}, "FileName", nullptr)                              \
    P(6, GraphState, int32_t, 0, "GraphState", &Self::propertySet)                    \
    P(7, ID, std::string, "guest", "ID", &Self::propertySet)                          \
    P(8, IPAddress, std::string, {}, "IPAddress", &Self::propertySet)                 \
    P(9, LocationName, std::string, {}, "LocationName", nullptr)                      \
    P(10, OutputType, int32_t, 0, "OutputType", &Self::propertySet)                   \
    P(11, Password, std::string, "guest", nullptr, &Self::propertySet)                \
    P(12, Port, int32_t, 1852, "Port", &Self::propertySet)                            \
    P(13, Quality, int32_t, 0, "Quality", &Self::propertySet)                         \
    P(14, Resolution, int32_t, 1, "Resolution", &Self::propertySet)                   \
    P(15, SocketType, int32_t, 0, "SocketType", &Self::propertySet)                   \
    P(16, FPSEvent, int32_t, 0, "FPSEvent", &Self::propertySet)                       \
    P(17, CaptureFPS, int32_t, 0, "CaptureFPS", &Self::propertySet)                   \
    P(18, EnableCaptureFPS, bool, false, "EnableCaptureFPS", &Self::propertySet)      \
    P(19, EnableMotionEvent, bool, false, "EnableMotionEvent", &Self::propertySet)    \
    P(20, EnableDIOEvent, bool, false, "EnableDIOEvent", &Self::propertySet)          \
    P(21, SaveIDX, bool, true, "SaveIDX", &Self::propertySet)                         \
    P(22, BkColor, ::vtl::com::Colour, {0x808080}, "BkColor", &Self::propertySet)     \
    P(23, ListenAudioVolume, int32_t, 0, "ListenAudioVolume", &Self::propertySet)     \
    P(24, SamplingAudioVolume, int16_t, 0, "SamplingAudioVolume", &Self::propertySet) \
    P(25, EnableNoImage, bool, false, "EnableNoImage", &Self::propertySet)            \
    P(26, EnableAudio, bool, false, "EnableAudioListen", nullptr)                     \
    /* Not sent to the camera before a container writes it. */                        \
    P(27, CameraDigitalOutput, bool, false, nullptr, &Self::propertySet)              \
    P(28, ViewNum, int16_t, 0, nullptr, &Self::propertySet)                           \
    P(29, AudioPort, int32_t, 1853, nullptr, &Self::propertySet)                      \
    P(30, MotionEventPostRecSec, int32_t, 0, nullptr, &Self::propertySet)             \
    P(31, DIOEventPostRecSec, int32_t, 0, nullptr, &Self::propertySet)

// DISPID, name, return type, member function. Out-arguments are com::Pointer
// to the caller's variable (controls/common/out_argument.h): int32_t for
// 32-bit values and BOOLs, int16_t for 16-bit ones, float for 32-bit
// floats, std::string for text.
#define VTL_RECEIVER_METHODS(M)                                    \
    M(32, Capture, bool, &Self::Capture)                           \
    M(33, CloseGraph, bool, &Self::CloseGraph)                     \
    M(34, GetAddress, bool, &Self::GetAddress)                     \
    M(35, GetCameraName, bool, &Self::GetCameraName)               \
    M(36, GetFPS, bool, &Self::GetFPS)                             \
    M(37, GetLocationName, bool, &Self::GetLocationName)           \
    M(38, GetLogin, bool, &Self::GetLogin)                         \
    M(39, GetOutputType, bool, &Self::GetOutputType)               \
    M(40, GetQuality, bool, &Self::GetQuality)                     \
    M(41, GetResolution, bool, &Self::GetResolution)               \
    M(42, GetSocketType, bool, &Self::GetSocketType)               \
    M(43, Preview, bool, &Self::Preview)                           \
    M(44, PreviewCapture, bool, &Self::PreviewCapture)             \
    M(45, PutAddress, bool, &Self::PutAddress)                     \
    M(46, PutCaptionData, bool, &Self::PutCaptionData)             \
    M(47, PutControlData, bool, &Self::PutControlData)             \
    M(48, PutFPS, bool, &Self::PutFPS)                             \
    M(49, PutLogin, bool, &Self::PutLogin)                         \
    M(50, PutOutputType, bool, &Self::PutOutputType)               \
    M(51, PutQuality, bool, &Self::PutQuality)                     \
    M(52, PutResolution, bool, &Self::PutResolution)               \
    M(53, PutSocketType, bool, &Self::PutSocketType)               \
    M(54, PutCaptureFPS, bool, &Self::PutCaptureFPS)               \
    M(55, GetCaptureFPS, bool, &Self::GetCaptureFPS)               \
    M(56, PutEnableCaptureFPS, bool, &Self::PutEnableCaptureFPS)   \
    M(57, GetEnableCaptureFPS, bool, &Self::GetEnableCaptureFPS)   \
    M(58, PutEnableMotionEvent, bool, &Self::PutEnableMotionEvent) \
    M(59, GetEnableMotionEvent, bool, &Self::GetEnableMotionEvent) \
    M(60, PutEnableDIOEvent, bool, &Self::PutEnableDIOEvent)       \
    M(61, GetEnableDIOEvent, bool, &Self::GetEnableDIOEvent)       \
    M(62, RunGraph, bool, &Self::RunGraph)                         \
    M(63, StopGraph, bool, &Self::StopGraph)                       \
    M(64, GetListenAudioVolume, bool, &Self::GetListenAudioVolume) \
    M(65, PutListenAudioVolume, bool, &Self::PutListenAudioVolume) \
    M(66, ToggleFullScreen, bool, &Self::ToggleFullScreen)         \
    M(67, PutControlValue, bool, &Self::PutControlValue)           \
    M(68, GetControlNumber, bool, &Self::GetControlNumber)         \
    M(69, GetControlID, bool, &Self::GetControlID)                 \
    M(70, GetControlInfo, bool, &Self::GetControlInfo)             \
    M(71, GetControlValue, bool, &Self::GetControlValue)           \
    M(72, RequestControlInfo, bool, &Self::RequestControlInfo)     \
    M(73, RequestControlValue, bool, &Self::RequestControlValue)   \
    M(74, PutSnapShot, bool, &Self::PutSnapShot)

// DISPID, name, argument types.
#define VTL_RECEIVER_EVENTS(E)                   \
    E(1, ChangeOutputType)                       \
    E(2, DIOEnd)                                 \
    E(3, DIOStart)                               \
    E(4, DiskFull)                               \
    E(5, FPSChanged, int32_t)                    \
    E(6, InvalidMessage)                         \
    E(7, LoginFail)                              \
    E(8, MotionEnd)                              \
    E(9, MotionStart)                            \
    E(10, ServerError)                           \
    E(11, SocketError)                           \
    E(12, StreamStoped)                          \
    E(13, VideoSizeChanged, int16_t, int16_t)    \
    E(14, LocationName, std::string)             \
    E(15, CameraName, std::string)               \
    E(16, QualityChanged, int32_t)               \
    E(17, GetAudioVolume, int32_t)               \
    E(18, AudioMaxConnectFail)                   \
    E(19, AudioLoginFail)                        \
    E(20, AudioSocketError)                      \
    E(21, AudioServerError)                      \
    E(22, BrightnessChanged, int16_t)            \
    E(23, SharpnessChanged, int16_t)             \
    E(24, ZoomChanged, float)                    \
    E(25, ControlIndexArrived, int16_t)          \
    E(26, ControlInfoArrived, int16_t, int16_t)  \
    E(27, ControlValueArrived, int16_t, int16_t) \
    E(28, ProtocolV2)                            \
    VTL_CONTROL_STOCK_EVENTS(E)
