#pragma once
// The view control's member table: every property, method and event in one
// row. The ids, the stored values, get and put, the dispatch map and the
// host's ViewerProxy all come from these rows (see
// controls/common/member_table.h). `Self` is the ViewerController.

#include <cstdint>
#include <string>

#include "controls/common/member_table.h"

// DISPID, name, type, initial value, persisted name, on set. No property is
// persisted. Initial values the filter or the settings file give at window
// creation are read then.
#define VTL_VIEWER_PROPERTIES(P)                                                \
    P(1, CameraName, std::string, {}, nullptr, nullptr)                         \
    P(2, CaptionData, int16_t, 0, nullptr, &Self::propertySet)                  \
    P(3, Channel, int32_t, 0, nullptr, &Self::propertySet)                      \
    P(4, FileName, std::string, {}, nullptr, nullptr)                           \
    P(5, OCXState, int32_t, 0, nullptr, nullptr)                                \
    P(6, ID, std::string, {}, nullptr, &Self::propertySet)                      \
    P(7, IPAddress, std::string, {}, nullptr, &Self::propertySet)               \
    P(8, OutputType, int16_t, 0, nullptr, &Self::propertySet)                   \
    P(9, Password, std::string, {}, nullptr, &Self::propertySet)                \
    P(10, Port, int32_t, 0, nullptr, &Self::propertySet)                        \
    P(11, SocketType, int32_t, 0, nullptr, nullptr)                             \
    P(12, FPSEvent, int32_t, 0, nullptr, nullptr)                               \
    P(13, EnableMotionEvent, bool, false, nullptr, &Self::propertySet)          \
    P(14, EnableDIOEvent, bool, false, nullptr, &Self::propertySet)             \
    P(15, BkColor, ::vtl::com::Colour, {0x808080}, nullptr, &Self::propertySet) \
    P(16, ListenAudioVolume, int32_t, 0, nullptr, &Self::propertySet)           \
    P(17, EnableAudio, bool, false, nullptr, nullptr)                           \
    P(18, CameraDigitalOutput, bool, false, nullptr, &Self::propertySet)        \
    P(19, ViewNum, int16_t, 0, nullptr, &Self::propertySet)                     \
    P(20, AudioOutType, int32_t, 0, nullptr, &Self::propertySet)                \
    P(21, CaptureFrame, int32_t, 0, nullptr, &Self::propertySet)                \
    P(22, EnableCaptureFrame, bool, false, nullptr, &Self::propertySet)         \
    P(23, MPEG4BitRate, int16_t, 0, nullptr, &Self::propertySet)                \
    P(24, FrameHeight, int16_t, 0, nullptr, nullptr)                            \
    P(25, FrameWidth, int16_t, 0, nullptr, nullptr)                             \
    P(26, EnableSaveIDX, bool, true, nullptr, &Self::propertySet)               \
    /* Until the filter reports a frame-type mode: all frame types. */          \
    P(27, MPEGFrameType, int16_t, 3, nullptr, &Self::propertySet)               \
    P(28, MPEGIFrameInterval, int16_t, 0, nullptr, &Self::propertySet)          \
    P(29, EnableInternalCodec, bool, false, nullptr, &Self::propertySet)        \
    P(30, MotionEventPostRecSec, int32_t, 0, nullptr, &Self::propertySet)       \
    P(31, DIOEventPostRecSec, int32_t, 0, nullptr, &Self::propertySet)          \
    P(32, EnableCenterPosition, bool, false, nullptr, nullptr)                  \
    P(33, RelayAlias, std::string, {}, nullptr, &Self::propertySet)             \
    P(52, CameraModel, std::string, {}, nullptr, nullptr)

// DISPID, name, return type, member function. Arguments are the control's
// types: int16_t for 16-bit values, int32_t for 32-bit ones, std::string for
// text, com::Pointer for borrowed buffers.
#define VTL_VIEWER_METHODS(M)                                  \
    M(34, Capture, bool, &Self::Capture)                       \
    M(35, Stop, bool, &Self::Stop)                             \
    M(36, Preview, bool, &Self::Preview)                       \
    M(37, PreviewCapture, bool, &Self::PreviewCapture)         \
    M(38, ToggleFullScreen, bool, &Self::ToggleFullScreen)     \
    M(39, PutFrameResolution, bool, &Self::PutFrameResolution) \
    M(40, PutAccount, bool, &Self::PutAccount)                 \
    M(41, PutAddress, bool, &Self::PutAddress)                 \
    M(42, PutOSD, bool, &Self::PutOSD)                         \
    M(43, FileSnapShot, bool, &Self::FileSnapShot)             \
    M(44, BufSnapShot, bool, &Self::bufSnapShotCall)           \
    M(45, PutCamCtlString, bool, &Self::PutCamCtlString)       \
    M(46, PutCamCtl, bool, &Self::PutCamCtl)                   \
    M(47, PutServerFPS, bool, &Self::PutServerFPS)             \
    M(48, SetScreenMode, bool, &Self::SetScreenMode)           \
    M(49, SetScreenUserMode, bool, &Self::SetScreenUserMode)   \
    M(50, PutCamCtlEx, bool, &Self::PutCamCtlEx)               \
    M(51, PutCamCtlStringEx, bool, &Self::PutCamCtlStringEx)   \
    M(-552, AboutBox, void, &Self::AboutBox)

// DISPID, name, argument types.
#define VTL_VIEWER_EVENTS(E)                                                      \
    E(1, ChangeOutputType)                                                        \
    E(2, DIOEnd, int16_t)                                                         \
    E(3, DIOStart, int16_t)                                                       \
    E(4, DiskFull)                                                                \
    E(5, FPSChanged, int32_t)                                                     \
    E(6, InvalidMessage)                                                          \
    E(7, MotionEnd, int16_t)                                                      \
    E(8, MotionStart, int16_t, int16_t)                                           \
    E(9, ServerError)                                                             \
    E(10, SocketError)                                                            \
    E(11, StreamStopped)                                                          \
    E(12, VideoSizeChanged, int16_t, int16_t)                                     \
    E(13, CameraName, std::string)                                                \
    E(14, GetAudioVolume, int32_t)                                                \
    E(15, MPEG4BitRateChanged, int16_t)                                           \
    E(16, AudioFormatChanged, bool)                                               \
    E(17, FrameTypeChanged, int16_t)                                              \
    E(18, LoginSuccess)                                                           \
    E(19, LoginFail, int16_t)                                                     \
    E(20, RecordingFailed, int32_t)                                               \
    E(21, NoSignal, int16_t, bool)                                                \
    E(22, WindowPosChanged, int32_t, int32_t, int32_t, int32_t, int32_t, int16_t) \
    E(23, SerialDataReceived, int32_t, int32_t, int32_t, ::vtl::com::Pointer)     \
    VTL_CONTROL_STOCK_EVENTS(E)
