#pragma once
// Notification codes the source filters send through the graph's event
// queue, and the view controls turn into control events. The small codes
// belong to the graph itself; the others are the sources' own.

#include <cstdint>

namespace vtl::common::notify {

// MPEG-4 network source.
constexpr int32_t kDiskFull = 3;           // p1 kDiskFullResult
constexpr int32_t kStreamStopped = 6;      // p1 kFailResult
constexpr int32_t kVideoSizeChanged = 10;  // p1 width + height × 65536
constexpr int32_t kMotionStart = 32771;    // p1 224, p2 channel 1..4
constexpr int32_t kMotionEnd = 32772;      // p1 0, p2 channel
constexpr int32_t kDioStart = 32773;       // p1 0, p2 1
constexpr int32_t kDioEnd = 32774;         // p1 0, p2 1
constexpr int32_t kSocketError = 32775;
constexpr int32_t kServerError = 32776;       // timeout while connecting or logging in
constexpr int32_t kInvalidMessage = 32777;    // a fault inside a streaming or decoding thread
constexpr int32_t kChangeOutputType = 32778;  // the video codec changed
constexpr int32_t kFpsChanged = 32779;        // p1 frames delivered in the last second
constexpr int32_t kCameraName = 32780;
constexpr int32_t kBitrateChanged = 32781;  // p1 bitrate
constexpr int32_t kLoginSuccess = 32782;
constexpr int32_t kAudioFormatChanged = 32783;  // p1 1
constexpr int32_t kFrameTypeChanged = 32784;    // p1 frame-type mode
constexpr int32_t kRecordingFailed = 32785;     // p1 reason, p2 system error
constexpr int32_t kWindowPosChanged = 32786;    // p1 the 21-byte view window (owned by the entry)
constexpr int32_t kNoSignal = 32787;            // p1 channel, p2 video-loss bit (0 or 0x40)
// Connection test only (posted with kConnectionTestMessage, never as notifications).
constexpr int32_t kLoginRefusedFull = 32915;
constexpr int32_t kLoginRefusedAuth = 32916;
constexpr int32_t kTestLoggedIn = 32920;
constexpr int32_t kTestStopped = 32921;
constexpr uint32_t kConnectionTestMessage = 0x2B10;

// Motion-JPEG camera session (kStreamStopped and kVideoSizeChanged as above;
// a refused login stops the stream with p1 kLoginRefusedParam).
constexpr int32_t kCameraLoginFail = 0x8002;
constexpr int32_t kCameraMotionStart = 0x8003;
constexpr int32_t kCameraMotionEnd = 0x8004;
constexpr int32_t kCameraDioStart = 0x8005;
constexpr int32_t kCameraDioEnd = 0x8006;
constexpr int32_t kCameraSocketError = 0x8007;
constexpr int32_t kCameraServerError = 0x8008;  // the camera does not answer
constexpr int32_t kCameraFpsChanged = 0x800C;
constexpr int32_t kCameraLocationName = 0x800D;
constexpr int32_t kCameraCameraName = 0x800E;
constexpr int32_t kCameraQualityChanged = 0x800F;     // p1 quality
constexpr int32_t kCameraZoomChanged = 0x8015;        // p1 zoom byte
constexpr int32_t kCameraSharpnessChanged = 0x8016;   // p1 sharpness byte
constexpr int32_t kCameraBrightnessChanged = 0x8017;  // p1 brightness byte
constexpr int32_t kCameraControlIndex = 0x8018;       // p1 count
constexpr int32_t kCameraControlInfo = 0x8019;        // p1 id, p2 item count
constexpr int32_t kCameraControlValue = 0x801A;       // p1 id, p2 item count
constexpr int32_t kCameraPropertyProtocol = 0x801B;
constexpr intptr_t kLoginRefusedParam = 1;
// Camera audio receive channel (a closed channel stops the stream with
// kStreamStopped and kFailResult).
constexpr int32_t kAudioMaxConnectFail = 0x8010;  // the camera has no free connection
constexpr int32_t kAudioLoginFail = 0x8011;
constexpr int32_t kAudioVolume = 0x8012;       // p1 the reported volume, signed
constexpr int32_t kAudioSocketError = 0x8013;  // the channel could not be opened
constexpr int32_t kAudioServerError = 0x8014;  // 7 s without audio

constexpr intptr_t kDiskFullResult = static_cast<int32_t>(0x80070070);
constexpr intptr_t kFailResult = static_cast<int32_t>(0x80004005);

}  // namespace vtl::common::notify
