/*
 * Declares the public face of the network source: the class ids, names and merit that clients use
 * to find the filter and its property page, the names of its two pins, and the interfaces through
 * which an application configures, records, steers and queries the camera. The filter class
 * implements every interface here except SerialCallback, which the application implements and
 * hands in through INetSourceSerial; the filter then calls it back from its streaming thread. The
 * trailing numbers give each method's position in its interface's call table, so inserting,
 * removing or reordering declarations breaks every caller built against the current layout.
 */
#pragma once
// The MPEG-4 network source as its control and property page see it: class
// ids and the six custom interfaces, whose methods keep their slot order
// after the three Unknown slots.

#include <cstdint>

#include "platform/com/host_thread.h"
#include "platform/com/unknown.h"

namespace vtl::netsource {

using com::Guid;
using com::operator""_guid;
using com::Result;

// Clients create the filter and its property page by these class ids, so each must stay unique and
// must not change while callers still refer to it.
constexpr Guid kNetSourceClsid = "{0D1B5A00-0000-4000-8000-000000000001}"_guid;
constexpr Guid kNetSourcePropertyPageClsid = "{0D1B5A00-0000-4000-8000-000000000002}"_guid;
constexpr const char* kNetSourceName = "OrvNet Source Filter";
constexpr const char* kNetSourcePropertyPageName = "OrvNet Property Page";
constexpr uint32_t kNetSourceMerit = 0x200000;

// These are the pin names the graph sees: decoded pictures leave on "Preview" and sound on "Audio
// Listen".
constexpr const char* kPreviewPinName = "Preview";
constexpr const char* kAudioPinName = "Audio Listen";

class INetSourceSettings : public com::Unknown {
  public:
    // Each interface's kIid is the id a caller asks for through the Unknown query to reach that
    // interface, so no two interfaces here may share one.
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000003}"_guid;
    virtual Result SetServer(const char* address, int32_t port, const char* alias) = 0;  // 3
    // Writes the address and alias into caller buffers whose byte sizes come in addressSize and
    // aliasSize; the port comes back through its own pointer.
    virtual Result GetServer(char* address, int32_t addressSize, int32_t* port, char* alias,
                             int32_t aliasSize) = 0;                        // 4
    virtual Result SetChannel(int32_t channel) = 0;                         // 5
    virtual Result GetChannel(int32_t* channel) = 0;                        // 6
    virtual Result SetAccount(const char* user, const char* password) = 0;  // 7
    virtual Result GetAccount(char* user, int32_t userSize, char* password,
                              int32_t passwordSize) = 0;  // 8
    // Occupies slot 9 so that every later method keeps its position; the filter answers every call
    // with E_NOTIMPL.
    virtual Result Reserved(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t) = 0;                              // 9
    virtual Result SetDigitalOutput(int32_t on) = 0;                    // 10
    virtual Result GetBitrate(uint16_t* bitrate) = 0;                   // 11
    virtual Result SetBitrate(uint16_t bitrate) = 0;                    // 12
    virtual Result SetResolution(int32_t width, int32_t height) = 0;    // 13
    // Takes height first, the reverse of SetResolution's width-then-height order, so callers must
    // pass the pointers in this order.
    virtual Result GetResolution(int32_t* height, int32_t* width) = 0;  // 14
    virtual Result SetVideoCodec(int32_t index) = 0;                    // 15
    virtual Result GetVideoCodec(int32_t* index) = 0;                   // 16
    virtual Result SetFrameTypeMode(int32_t mode) = 0;                  // 17
    virtual Result SetIFrameInterval(int32_t interval) = 0;             // 18
    // `name` has room for 33 bytes.
    virtual Result GetCameraName(char* name) = 0;  // 19
    virtual Result SetServerFps(int32_t fps) = 0;  // 20
    virtual Result CameraControl(int32_t channel, int32_t controlId, const uint8_t* data,
                                 int32_t length) = 0;                                    // 21
    virtual Result SetEventPostRecord(int32_t dioSeconds, int32_t motionSeconds) = 0;    // 22
    virtual Result GetEventPostRecord(int32_t* dioSeconds, int32_t* motionSeconds) = 0;  // 23
    virtual Result SetRecordFrameTypes(int32_t mode) = 0;                                // 24
    virtual Result GetRecordFrameTypes(int32_t* mode) = 0;                               // 25
    virtual Result SetRecordFrameFilter(int32_t on) = 0;                                 // 26
    // The record-flag getters from here through GetInternalDecoder write a single byte through
    // uint8_t pointers, while their setters take int32_t, so callers must pass byte-sized
    // variables.
    virtual Result GetRecordFrameFilter(uint8_t* on) = 0;                                // 27
    virtual Result SetMotionEventRecord(int32_t on) = 0;                                 // 28
    virtual Result GetMotionEventRecord(uint8_t* on) = 0;                                // 29
    virtual Result SetDioEventRecord(int32_t on) = 0;                                    // 30
    virtual Result GetDioEventRecord(uint8_t* on) = 0;                                   // 31
    // The filter reports this choice to its pins through internalDecoder() and keeps its decoder
    // object in step with it and with the video pin's connection.
    virtual Result SetInternalDecoder(int32_t on) = 0;                                   // 32
    virtual Result GetInternalDecoder(uint8_t* on) = 0;                                  // 33
    // The result arrives as message 0x2B10 with the result code as wparam.
    virtual Result StartConnectionTest(com::MessageTarget* window) = 0;  // 34
};

class INetSourceAudio : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000004}"_guid;
    virtual Result SetAudioCodec(int32_t index) = 0;                                       // 3
    virtual Result GetAudioCodec(int32_t* index) = 0;                                      // 4
    virtual Result GetAudioFormat(int32_t* channels, int32_t* rateHz, int32_t* bits) = 0;  // 5
    virtual Result SetAudioFormat(int32_t channels, int32_t rateHz, int32_t bits) = 0;     // 6
};

class INetSourceRecorder : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000005}"_guid;
    virtual Result SetSaveIndex(int32_t on) = 0;                 // 3
    virtual Result GetSaveIndex(int32_t* on) = 0;                // 4
    // While a capture runs, the filter's recorder thread writes the files on its own thread.
    virtual Result SetCapture(int32_t on) = 0;                   // 5
    virtual Result GetCapture(int32_t* on) = 0;                  // 6
    virtual Result SetRecordFile(const char* path) = 0;          // 7
    virtual Result GetRecordFile(char* path, int32_t size) = 0;  // 8
    virtual Result SetRecordAudio(int32_t on) = 0;               // 9
    virtual Result GetRecordAudio(int32_t* on) = 0;              // 10
    virtual Result StartRecording() = 0;                         // 11
    virtual Result StopRecording() = 0;                          // 12
};

class INetSourceScreen : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000006}"_guid;
    virtual Result SendScreenMode(int32_t mode, int32_t c1, int32_t c2, int32_t c3,
                                  int32_t c4) = 0;  // 3
    virtual Result SendViewWindow(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                                  uint8_t b) = 0;  // 4
};

class INetSourceStatus : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000007}"_guid;
    // Returns the same six values, in the same order, that SendViewWindow takes.
    virtual Result GetViewWindow(uint32_t* v1, uint32_t* v2, uint32_t* v3, uint32_t* v4,
                                 uint32_t* v5, uint8_t* b) = 0;       // 3
    virtual Result GetModel(char* model, int32_t size) = 0;           // 4
    // Writes one byte for the given channel.
    virtual Result GetVideoLoss(int32_t channel, uint8_t* loss) = 0;  // 5
};

// Receives the camera's serial-port data, on the source's streaming thread.
class SerialCallback : public com::Unknown {
  public:
    // The filter makes this call on its streaming thread, which is also the thread that polls the
    // session, so a callback that blocks holds up that polling.
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000009}"_guid;
    // `portKind` is 232 or 485; `data` is valid only during the call.
    virtual void OnSerialData(int32_t channel, int32_t portKind, int32_t size,
                              const uint8_t* data) = 0;  // 3
};

class INetSourceSerial : public com::Unknown {
  public:
    // The filter keeps the callback in a reference-holding pointer under the same mutex that
    // guards its connection settings, so a replacement is serialized with other settings changes.
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-000000000008}"_guid;
    // Replaces the callback; E_INVALIDARG for null. The filter holds the
    // callback until it is released itself, so a caller that goes first
    // cuts its own side of the callback instead of clearing it here.
    virtual Result SetSerialCallback(SerialCallback* callback) = 0;  // 3
};

}  // namespace vtl::netsource
