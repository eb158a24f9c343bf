#pragma once
// The host's typed view of a view control: one line per DISPID, so the
// manager reads `view.Preview()` while every call crosses the control's
// dispatch boundary by number.

#include <string>

#include "controls/viewer/viewer_ids.h"
#include "platform/com/dispatch.h"

namespace vtl::viewer {

class ViewerProxy : public com::DispatchProxy {
  public:
    using DispatchProxy::DispatchProxy;
    using Colour = com::Colour;
    using Pointer = com::Pointer;

    VTL_DISPATCH_PROPERTY(std::string, CameraName, 1)
    VTL_DISPATCH_PROPERTY(int16_t, CaptionData, 2)
    VTL_DISPATCH_PROPERTY(int32_t, Channel, 3)
    VTL_DISPATCH_PROPERTY(std::string, FileName, 4)
    VTL_DISPATCH_PROPERTY(int32_t, OCXState, 5)
    VTL_DISPATCH_PROPERTY(std::string, ID, 6)
    VTL_DISPATCH_PROPERTY(std::string, IPAddress, 7)
    VTL_DISPATCH_PROPERTY(int16_t, OutputType, 8)
    VTL_DISPATCH_PROPERTY(std::string, Password, 9)
    VTL_DISPATCH_PROPERTY(int32_t, Port, 10)
    VTL_DISPATCH_PROPERTY(int32_t, SocketType, 11)
    VTL_DISPATCH_PROPERTY(int32_t, FPSEvent, 12)
    VTL_DISPATCH_PROPERTY(bool, EnableMotionEvent, 13)
    VTL_DISPATCH_PROPERTY(bool, EnableDIOEvent, 14)
    VTL_DISPATCH_PROPERTY(Colour, BkColor, 15)
    VTL_DISPATCH_PROPERTY(int32_t, ListenAudioVolume, 16)
    VTL_DISPATCH_PROPERTY(bool, EnableAudio, 17)
    VTL_DISPATCH_PROPERTY(bool, CameraDigitalOutput, 18)
    VTL_DISPATCH_PROPERTY(int16_t, ViewNum, 19)
    VTL_DISPATCH_PROPERTY(int32_t, AudioOutType, 20)
    VTL_DISPATCH_PROPERTY(int32_t, CaptureFrame, 21)
    VTL_DISPATCH_PROPERTY(bool, EnableCaptureFrame, 22)
    VTL_DISPATCH_PROPERTY(int16_t, MPEG4BitRate, 23)
    VTL_DISPATCH_PROPERTY(int16_t, FrameHeight, 24)
    VTL_DISPATCH_PROPERTY(int16_t, FrameWidth, 25)
    VTL_DISPATCH_PROPERTY(bool, EnableSaveIDX, 26)
    VTL_DISPATCH_PROPERTY(int16_t, MPEGFrameType, 27)
    VTL_DISPATCH_PROPERTY(int16_t, MPEGIFrameInterval, 28)
    VTL_DISPATCH_PROPERTY(bool, EnableInternalCodec, 29)
    VTL_DISPATCH_PROPERTY(int32_t, MotionEventPostRecSec, 30)
    VTL_DISPATCH_PROPERTY(int32_t, DIOEventPostRecSec, 31)
    VTL_DISPATCH_PROPERTY(bool, EnableCenterPosition, 32)
    VTL_DISPATCH_PROPERTY(std::string, RelayAlias, 33)
    VTL_DISPATCH_PROPERTY(std::string, CameraModel, 52)

    // Arguments are passed as the control's types: int16_t for 16-bit
    // values, int32_t for 32-bit ones, std::string for text.
    VTL_DISPATCH_METHOD(bool, Capture, 34)
    VTL_DISPATCH_METHOD(bool, Stop, 35)
    VTL_DISPATCH_METHOD(bool, Preview, 36)
    VTL_DISPATCH_METHOD(bool, PreviewCapture, 37)
    VTL_DISPATCH_METHOD(bool, ToggleFullScreen, 38)
    VTL_DISPATCH_METHOD(bool, PutFrameResolution, 39)
    VTL_DISPATCH_METHOD(bool, PutAccount, 40)
    VTL_DISPATCH_METHOD(bool, PutAddress, 41)
    VTL_DISPATCH_METHOD(bool, PutOSD, 42)
    VTL_DISPATCH_METHOD(bool, FileSnapShot, 43)
    VTL_DISPATCH_METHOD(bool, BufSnapShot, 44)
    VTL_DISPATCH_METHOD(bool, PutCamCtlString, 45)
    VTL_DISPATCH_METHOD(bool, PutCamCtl, 46)
    VTL_DISPATCH_METHOD(bool, PutServerFPS, 47)
    VTL_DISPATCH_METHOD(bool, SetScreenMode, 48)
    VTL_DISPATCH_METHOD(bool, SetScreenUserMode, 49)
    VTL_DISPATCH_METHOD(bool, PutCamCtlEx, 50)
    VTL_DISPATCH_METHOD(bool, PutCamCtlStringEx, 51)
    VTL_DISPATCH_METHOD(void, AboutBox, -552)
};

}  // namespace vtl::viewer
