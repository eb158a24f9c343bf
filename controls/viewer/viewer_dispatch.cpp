/*
 * Builds the dispatch map that ties the view control's properties, methods and events, by DISPID
 * and name, to one ViewerController. Properties come from a row table and all share the
 * controller's property()/putProperty() pair, keyed by the row's DISPID. Methods are registered
 * one at a time with their argument count and an adapter. The adapter converts each Variant
 * argument to the controller's type and wraps the result back into a Variant. Events are
 * registered only by DISPID, name and argument count; they are fired through the controller's
 * sinks. Every lambda holds the controller by reference, so the map must not outlive it.
 */
#include "controls/viewer/viewer_dispatch.h"

#include "controls/viewer/viewer_ids.h"

namespace vtl::viewer {
namespace {

// A property row names only the DISPID and the container-visible name; the type and the stored
// value belong to the controller's member table.
struct PropertyRow {
    int32_t dispid;
    const char* name;
};

// Only properties listed here get a dispatch entry; the order is just the order of registration.
constexpr PropertyRow kProperties[] = {
    {prop::CameraName, "CameraName"},
    {prop::CaptionData, "CaptionData"},
    {prop::Channel, "Channel"},
    {prop::FileName, "FileName"},
    {prop::OCXState, "OCXState"},
    {prop::ID, "ID"},
    {prop::IPAddress, "IPAddress"},
    {prop::OutputType, "OutputType"},
    {prop::Password, "Password"},
    {prop::Port, "Port"},
    {prop::SocketType, "SocketType"},
    {prop::FPSEvent, "FPSEvent"},
    {prop::EnableMotionEvent, "EnableMotionEvent"},
    {prop::EnableDIOEvent, "EnableDIOEvent"},
    {prop::BkColor, "BkColor"},
    {prop::ListenAudioVolume, "ListenAudioVolume"},
    {prop::EnableAudio, "EnableAudio"},
    {prop::CameraDigitalOutput, "CameraDigitalOutput"},
    {prop::ViewNum, "ViewNum"},
    {prop::AudioOutType, "AudioOutType"},
    {prop::CaptureFrame, "CaptureFrame"},
    {prop::EnableCaptureFrame, "EnableCaptureFrame"},
    {prop::MPEG4BitRate, "MPEG4BitRate"},
    {prop::FrameHeight, "FrameHeight"},
    {prop::FrameWidth, "FrameWidth"},
    {prop::EnableSaveIDX, "EnableSaveIDX"},
    {prop::MPEGFrameType, "MPEGFrameType"},
    {prop::MPEGIFrameInterval, "MPEGIFrameInterval"},
    {prop::EnableInternalCodec, "EnableInternalCodec"},
    {prop::MotionEventPostRecSec, "MotionEventPostRecSec"},
    {prop::DIOEventPostRecSec, "DIOEventPostRecSec"},
    {prop::EnableCenterPosition, "EnableCenterPosition"},
    {prop::RelayAlias, "RelayAlias"},
    {prop::CameraModel, "CameraModel"},
};

// The argument count is written by hand and is kept equal to the argument types of the event's row
// in the member table, for example WindowPosChanged with 6.
struct EventRow {
    int32_t dispid;
    const char* name;
    int arguments;
};

constexpr EventRow kEvents[] = {
    {event::ChangeOutputType, "ChangeOutputType", 0},
    {event::DIOEnd, "DIOEnd", 1},
    {event::DIOStart, "DIOStart", 1},
    {event::DiskFull, "DiskFull", 0},
    {event::FPSChanged, "FPSChanged", 1},
    {event::InvalidMessage, "InvalidMessage", 0},
    {event::MotionEnd, "MotionEnd", 1},
    {event::MotionStart, "MotionStart", 2},
    {event::ServerError, "ServerError", 0},
    {event::SocketError, "SocketError", 0},
    {event::StreamStopped, "StreamStopped", 0},
    {event::VideoSizeChanged, "VideoSizeChanged", 2},
    {event::CameraName, "CameraName", 1},
    {event::GetAudioVolume, "GetAudioVolume", 1},
    {event::MPEG4BitRateChanged, "MPEG4BitRateChanged", 1},
    {event::AudioFormatChanged, "AudioFormatChanged", 1},
    {event::FrameTypeChanged, "FrameTypeChanged", 1},
    {event::LoginSuccess, "LoginSuccess", 0},
    {event::LoginFail, "LoginFail", 1},
    {event::RecordingFailed, "RecordingFailed", 1},
    {event::NoSignal, "NoSignal", 2},
    {event::WindowPosChanged, "WindowPosChanged", 6},
    {event::SerialDataReceived, "SerialDataReceived", 4},
    {event::MouseDown, "MouseDown", 4},
    {event::MouseMove, "MouseMove", 4},
    {event::MouseUp, "MouseUp", 4},
    {event::KeyDown, "KeyDown", 2},
    {event::KeyUp, "KeyUp", 2},
};

}  // namespace

com::DispatchMap makeViewerDispatchMap(ViewerController& c) {
    using Args = std::span<const Variant>;
    com::DispatchMap map;
    // Each row becomes a getter and a putter that both forward the row's DISPID, so one switch in
    // the controller serves every property.
    for (const PropertyRow& row : kProperties) {
        // The DISPID is copied into a local so each lambda captures its own value.
        const int32_t id = row.dispid;
        map.property(
            id, row.name, [&c, id] { return c.property(id); },
            [&c, id](const Variant& v) { c.putProperty(id, v); });
    }
    // The number after the name is the argument count; the adapter reads a[0] as text for the file
    // name.
    map.method(method::Capture, "Capture", 1,
               [&c](Args a) { return Variant(c.Capture(a[0].toText())); });
    map.method(method::Stop, "Stop", 0, [&c](Args) { return Variant(c.Stop()); });
    map.method(method::Preview, "Preview", 0, [&c](Args) { return Variant(c.Preview()); });
    map.method(method::PreviewCapture, "PreviewCapture", 1,
               [&c](Args a) { return Variant(c.PreviewCapture(a[0].toText())); });
    map.method(method::ToggleFullScreen, "ToggleFullScreen", 0,
               [&c](Args) { return Variant(c.ToggleFullScreen()); });
    // Height comes before width, matching the controller's parameter order.
    map.method(method::PutFrameResolution, "PutFrameResolution", 2, [&c](Args a) {
        return Variant(c.PutFrameResolution(a[0].toInt16(), a[1].toInt16()));
    });
    map.method(method::PutAccount, "PutAccount", 2,
               [&c](Args a) { return Variant(c.PutAccount(a[0].toText(), a[1].toText())); });
    map.method(method::PutAddress, "PutAddress", 3, [&c](Args a) {
        return Variant(c.PutAddress(a[0].toText(), a[1].toInt32(), a[2].toText()));
    });
    // The colour argument is read as a Colour and only its raw value is passed on; the text id,
    // position and length are all 16-bit.
    map.method(method::PutOSD, "PutOSD", 6, [&c](Args a) {
        return Variant(c.PutOSD(a[0].toInt16(), a[1].toInt16(), a[2].toInt16(),
                                a[3].toColour().value, a[4].toInt16(), a[5].toText()));
    });
    map.method(method::FileSnapShot, "FileSnapShot", 1,
               [&c](Args a) { return Variant(c.FileSnapShot(a[0].toText())); });
    // Both arguments are borrowed pointers: the output buffer and an int32 slot for its size.
    map.method(method::BufSnapShot, "BufSnapShot", 2, [&c](Args a) {
        const com::Pointer buffer = a[0].toPointer();
        const com::Pointer size = a[1].toPointer();
        // A size slot smaller than an int32 fails the call without reaching the controller.
        if (size.size < sizeof(int32_t)) return Variant(false);
        // The buffer's extent is not passed on; BufSnapShot receives only its start, so the size
        // slot is the only length that travels.
        return Variant(
            c.BufSnapShot(static_cast<uint8_t*>(buffer.data), static_cast<int32_t*>(size.data)));
    });
    map.method(method::PutCamCtlString, "PutCamCtlString", 3, [&c](Args a) {
        return Variant(c.PutCamCtlString(a[0].toInt16(), a[1].toText(), a[2].toInt16()));
    });
    map.method(method::PutCamCtl, "PutCamCtl", 3, [&c](Args a) {
        return Variant(c.PutCamCtl(a[0].toInt16(), a[1].toInt32(), a[2].toInt16()));
    });
    map.method(method::PutServerFPS, "PutServerFPS", 1,
               [&c](Args a) { return Variant(c.PutServerFPS(a[0].toInt16())); });
    map.method(method::SetScreenMode, "SetScreenMode", 2,
               [&c](Args a) { return Variant(c.SetScreenMode(a[0].toInt32(), a[1].toInt32())); });
    // All six arguments are converted, but the controller's inline SetScreenUserMode ignores them
    // and returns true.
    map.method(method::SetScreenUserMode, "SetScreenUserMode", 6, [&c](Args a) {
        return Variant(c.SetScreenUserMode(a[0].toInt32(), a[1].toInt32(), a[2].toInt32(),
                                           a[3].toInt32(), a[4].toInt32(), a[5].toInt16()));
    });
    // The Ex variants take the channel first, followed by the same arguments as PutCamCtl and
    // PutCamCtlString.
    map.method(method::PutCamCtlEx, "PutCamCtlEx", 4, [&c](Args a) {
        return Variant(
            c.PutCamCtlEx(a[0].toInt32(), a[1].toInt16(), a[2].toInt32(), a[3].toInt16()));
    });
    map.method(method::PutCamCtlStringEx, "PutCamCtlStringEx", 4, [&c](Args a) {
        return Variant(
            c.PutCamCtlStringEx(a[0].toInt32(), a[1].toInt16(), a[2].toText(), a[3].toInt16()));
    });
    // AboutBox has no result, so the adapter returns an empty Variant.
    map.method(method::AboutBox, "AboutBox", 0, [&c](Args) {
        c.AboutBox();
        return Variant();
    });
    for (const EventRow& row : kEvents)
        map.event(row.dispid, row.name, row.arguments);
    return map;
}

}  // namespace vtl::viewer
