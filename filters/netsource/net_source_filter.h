#pragma once
// The MPEG-4 network source filter: one streamer connection turned into
// pictures on "Preview", sound on "Audio Listen", recordings, and graph
// notifications for everything the camera reports.
//
// Threads: the application's thread calls the interfaces and changes state;
// the streaming thread (Pause to Stop, or the first failure) polls the
// session; the decoding thread sits between it and the "Preview" pin's
// thread; the "Audio Listen" pin has its own thread; the recorder thread
// writes files while a capture runs; the connection test has its own thread.

#include <array>
#include <memory>
#include <mutex>
#include <stop_token>

#include "filters/netsource/audio_queue.h"
#include "filters/netsource/connection_test.h"
#include "filters/netsource/event_router.h"
#include "filters/netsource/frame_pool.h"
#include "filters/netsource/net_source_interfaces.h"
#include "filters/netsource/pacing.h"
#include "filters/netsource/recorder.h"
#include "filters/netsource/session_holder.h"
#include "filters/netsource/source_stream.h"
#include "filters/netsource/stream_state.h"
#include "filters/netsource/video_decoder.h"
#include "platform/com/property_pages.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/os/worker_thread.h"

namespace vtl::netsource {

class PreviewPin;
class AudioPin;

class NetSourceFilter final
    : public graph::FilterWithInterfaces<INetSourceSettings, INetSourceAudio, INetSourceRecorder,
                                         INetSourceScreen, INetSourceStatus, INetSourceSerial,
                                         com::SpecifyPropertyPages>,
      private SourceEvents,
      private RecorderListener,
      private RecorderStreamSource,
      private DecoderListener {
  public:
    NetSourceFilter();
    ~NetSourceFilter() override;

    // INetSourceSettings
    Result SetServer(const char* address, int32_t port, const char* alias) override;
    Result GetServer(char* address, int32_t addressSize, int32_t* port, char* alias,
                     int32_t aliasSize) override;
    Result SetChannel(int32_t channel) override;
    Result GetChannel(int32_t* channel) override;
    Result SetAccount(const char* user, const char* password) override;
    Result GetAccount(char* user, int32_t userSize, char* password, int32_t passwordSize) override;
    Result Reserved(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override {
        return com::E_NOTIMPL;
    }
    Result SetDigitalOutput(int32_t on) override;
    Result GetBitrate(uint16_t* bitrate) override;
    Result SetBitrate(uint16_t bitrate) override;
    Result SetResolution(int32_t width, int32_t height) override;
    Result GetResolution(int32_t* height, int32_t* width) override;
    Result SetVideoCodec(int32_t index) override;
    Result GetVideoCodec(int32_t* index) override;
    Result SetFrameTypeMode(int32_t mode) override;
    Result SetIFrameInterval(int32_t interval) override;
    Result GetCameraName(char* name) override;
    Result SetServerFps(int32_t fps) override;
    Result CameraControl(int32_t channel, int32_t controlId, const uint8_t* data,
                         int32_t length) override;
    Result SetEventPostRecord(int32_t dioSeconds, int32_t motionSeconds) override;
    Result GetEventPostRecord(int32_t* dioSeconds, int32_t* motionSeconds) override;
    Result SetRecordFrameTypes(int32_t mode) override;
    Result GetRecordFrameTypes(int32_t* mode) override;
    Result SetRecordFrameFilter(int32_t on) override;
    Result GetRecordFrameFilter(uint8_t* on) override;
    Result SetMotionEventRecord(int32_t on) override;
    Result GetMotionEventRecord(uint8_t* on) override;
    Result SetDioEventRecord(int32_t on) override;
    Result GetDioEventRecord(uint8_t* on) override;
    Result SetInternalDecoder(int32_t on) override;
    Result GetInternalDecoder(uint8_t* on) override;
    Result StartConnectionTest(com::MessageTarget* window) override;

    // INetSourceAudio
    Result SetAudioCodec(int32_t index) override;
    Result GetAudioCodec(int32_t* index) override;
    Result GetAudioFormat(int32_t* channels, int32_t* rateHz, int32_t* bits) override;
    Result SetAudioFormat(int32_t channels, int32_t rateHz, int32_t bits) override;

    // INetSourceRecorder
    Result SetSaveIndex(int32_t on) override;
    Result GetSaveIndex(int32_t* on) override;
    Result SetCapture(int32_t on) override;
    Result GetCapture(int32_t* on) override;
    Result SetRecordFile(const char* path) override;
    Result GetRecordFile(char* path, int32_t size) override;
    Result SetRecordAudio(int32_t on) override;
    Result GetRecordAudio(int32_t* on) override;
    Result StartRecording() override;
    Result StopRecording() override;

    // INetSourceScreen
    Result SendScreenMode(int32_t mode, int32_t c1, int32_t c2, int32_t c3, int32_t c4) override;
    Result SendViewWindow(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                          uint8_t b) override;

    // INetSourceStatus
    Result GetViewWindow(uint32_t* v1, uint32_t* v2, uint32_t* v3, uint32_t* v4, uint32_t* v5,
                         uint8_t* b) override;
    Result GetModel(char* model, int32_t size) override;
    Result GetVideoLoss(int32_t channel, uint8_t* loss) override;

    // INetSourceSerial
    Result SetSerialCallback(SerialCallback* callback) override;

    // SpecifyPropertyPages
    Result GetPages(std::vector<Guid>* pages) override;

    // For the pins.
    std::shared_ptr<VideoDecoderObject> decoder() const;
    StreamState streamState() const;
    bool internalDecoder() const;
    int pacingIntervalMs(int queueDepth) const;
    void setOutputFormat(const OutputFormat& format);
    AudioQueue& audioQueue() { return audioQueue_; }

  protected:
    Result OnPause(graph::FilterState from) override;
    void OnStop() override;

  private:
    // SourceEvents (streaming thread)
    void notify(int32_t code, intptr_t p1, intptr_t p2) override;
    void notifyWithData(int32_t code, std::span<const uint8_t> data, intptr_t p2) override;
    void serialData(uint32_t channel, uint32_t portKind, std::span<const uint8_t> data) override;
    void frameRateChanged(uint32_t framesPerSecond) override;
    // RecorderListener (recorder thread)
    void onRecordingFailed(RecordingFailure reason, int systemError) override;
    void onDiskFull() override;
    // RecorderStreamSource (recorder thread)
    std::optional<RecorderStreams> currentStreams(bool withAudio) override;
    // DecoderListener (decoding thread)
    void onDecoderFault(const char* what) override;

    // Sends `command` while logged in; E_FAIL when it cannot be queued.
    Result sendWhileLoggedIn(const std::optional<netlib::Command>& command);
    // Sends when logged in, else runs `store`.
    template <class Store>
    Result sendOrStore(const std::optional<netlib::Command>& command, Store store);
    Result checkLoggedInForCommand() const;
    void matchDecoder(bool videoConnected, bool internal);
    void startStreaming();
    void stopStreaming();
    void streamingThread(std::stop_token stop);
    bool streamingThreadExists() const;

    PreviewPin* preview_ = nullptr;
    AudioPin* audio_ = nullptr;

    FramePool pool_;
    AudioQueue audioQueue_;
    EventRouter router_;
    SessionHolder session_;

    // The stream state has its own lock (the streaming thread and the
    // connection test write it); stateMutex_ is never taken while it is held.
    SharedStreamState state_;

    mutable std::mutex stateMutex_;  // guards settings_, outputFormat_, pacing_, serial_
    ConnectionSettings settings_;
    OutputFormat outputFormat_;
    PacingTable pacing_;
    com::ComPtr<SerialCallback> serial_;

    mutable std::mutex decoderMutex_;  // guards decoder_ (the object itself has its own locks)
    std::shared_ptr<VideoDecoderObject> decoder_;

    Recorder recorder_;
    ConnectionTest test_;

    // The streaming thread; a stop raises its wake event to end the thread's wait.
    os::WorkerThread stream_;
};

}  // namespace vtl::netsource
