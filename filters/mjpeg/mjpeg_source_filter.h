#pragma once
// The motion-JPEG source filter: one camera session whose latest frame goes
// out on "Preview" (the JPEG, or decoded RGB with captions) and "Capture" (the
// JPEG with a trailer, for recording), with the session's operations behind
// the custom interfaces.
//
// Threads: the application's thread calls the interfaces and changes state;
// the receive loop (Pause to Stop, or until it ends by itself) runs the
// session and stores frames in its latest-frame slot; each connected pin
// has its streaming thread, woken by the slot's frame signal.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "filters/mjpeg/camera_session.h"
#include "filters/mjpeg/captions.h"
#include "filters/mjpeg/mjpeg_interfaces.h"
#include "platform/com/property_pages.h"
#include "platform/graph/filter_interfaces.h"

namespace vtl::mjpeg {

class PreviewPin;
class CapturePin;

// The filter's own settings besides the session's.
struct FilterSettings {
    int32_t outputType = kOutputMjpg;
    uint8_t captionFlags = 0;
    Colour captionColour = kDefaultCaptionColour;
};

class MjpegSourceFilter final
    : public graph::FilterWithInterfaces<ICameraConnection, ICameraProperties, ICameraVideo,
                                         ICameraControl, ICaptionSettings,
                                         com::SpecifyPropertyPages>,
      private CameraSessionSink {
  public:
    MjpegSourceFilter();
    ~MjpegSourceFilter() override;

    // ICameraConnection
    Result SetAddress(const char* host, int32_t port, int32_t channel) override;
    Result GetAddress(char* host, int32_t hostSize, int32_t* port, int32_t* channel) override;
    Result SetLogin(const char* user, const char* password) override;
    Result GetLogin(char* user, int32_t userSize, char* password, int32_t passwordSize) override;
    Result SetSocketType(int32_t type) override;
    Result GetSocketType(int32_t* type) override;
    Result Ignored(const char*) override { return com::S_OK; }

    // ICameraProperties, ICameraVideo, ICameraControl
    Result CameraControl(int32_t code, int32_t value) override;
    Result SetControlValue(int32_t id, int32_t kind, int32_t length, uint32_t number,
                           const char* text, int32_t last) override;
    Result GetControlCount(int32_t* count) override;
    Result GetControlByIndex(int32_t index, int32_t* id, int32_t* attribute, int32_t* infoCount,
                             int32_t* valueCount) override;
    Result RequestControlInfo(int32_t id) override;
    Result GetControlInfo(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                          uint32_t* number, char* text, int32_t textSize) override;
    Result RequestControlValue(int32_t id) override;
    Result GetControlValue(int32_t id, int32_t item, int32_t* kind, int32_t* length,
                           uint32_t* number, char* text, int32_t textSize) override;
    Result SetDigitalOutput(int32_t on) override;
    Result GetQuality(int32_t* quality) override;
    Result SetQuality(int32_t quality) override;
    Result SetFrameRate(int32_t rate) override;
    Result GetFrameRate(int32_t* rate) override;

    // ICaptionSettings
    Result ToggleCaption(int32_t bit) override;
    Result SetCaptionColor(uint8_t red, uint8_t green, uint8_t blue) override;
    Result GetCaptionColor(uint8_t* red, uint8_t* green, uint8_t* blue) override;
    Result GetLocationName(char* text, int32_t size) override;
    Result GetCameraName(char* text, int32_t size) override;

    // SpecifyPropertyPages
    Result GetPages(std::vector<Guid>* pages) override;

    // For the pins.
    CameraSession& session() { return session_; }
    LatestFrame& frame() { return session_.latestFrame(); }
    FilterSettings settings() const;
    Result setOutputType(int32_t type);
    int resolutionCode() const;
    void setPreviewFramesLastSecond(int frames) { previewFps_.store(frames); }
    bool anyPinConnected() const;

  protected:
    Result OnPause(graph::FilterState from) override;
    void OnStop() override;

  private:
    // CameraSessionSink (receive loop)
    void notify(int32_t code, intptr_t p1, intptr_t p2) override;
    int deliveredFramesLastSecond() override { return previewFps_.load(); }
    std::span<const uint8_t> noSignalPicture(int resolutionCode) override;

    Result getItem(int32_t id, int32_t item, int32_t* kind, int32_t* length, uint32_t* number,
                   char* text, int32_t textSize, bool info);
    void stopReceiveLoop();

    CameraSession session_;
    PreviewPin* preview_ = nullptr;
    CapturePin* capture_ = nullptr;

    mutable std::mutex settingsLock_;
    FilterSettings settings_;  // guarded by settingsLock_

    std::atomic<int> previewFps_{30};

    // The receive loop: started by the first Pause or Run after a Stop, and
    // stopped (woken and joined) by Stop. State changes come from one thread.
    std::thread receiveThread_;
    std::atomic<bool> receiveStop_{false};
    bool receiveStarted_ = false;
};

}  // namespace vtl::mjpeg
