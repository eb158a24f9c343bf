#pragma once
// Decides what gets recorded. The streaming thread pushes every frame and
// audio block; the recorder thread pops what belongs in the file. In
// continuous mode that is everything; in event mode it is the time around a
// motion or digital-input event: from the last key frame before the event up
// to the first key frame after the post-record seconds.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "filters/netsource/audio_queue.h"
#include "filters/netsource/frame_pool.h"

namespace vtl::netsource {

struct EventRecordSettings {
    bool dioEventRecord = false;
    bool motionEventRecord = false;
    int dioPostRecordSeconds = 0;
    int motionPostRecordSeconds = 0;
};

class EventRouter {
  public:
    static constexpr int kVideoSlots = 60;
    static constexpr int kAudioBuffers = 30;
    static constexpr int kAudioQueued = 20;

    enum class State { Recording = 1, Waiting = 2 };

    explicit EventRouter(FramePool& pool);
    ~EventRouter();
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    void configure(const EventRecordSettings& settings);
    // Empties both queues; the video queue then waits for a key frame.
    void reset();
    // Audio is queued only while attached (a capture that records audio).
    void setAudioAttached(bool attached);

    // Streaming thread. The router takes its own reference to a frame it keeps.
    void pushVideo(FrameBuffer* frame);
    void pushAudio(const AudioBlock& block);

    // Recorder thread. A popped frame carries a reference for the caller
    // (give it back with releaseVideo); a popped block is lent until
    // releaseAudio.
    FrameBuffer* popVideo();
    AudioBlock* popAudio();
    void releaseVideo(FrameBuffer* frame);
    void releaseAudio(AudioBlock* block);

    // For tests and diagnostics.
    int videoQueued() const;
    int audioQueued() const;
    State videoState() const;

  private:
    // All below run with mutex_ held.
    void dropVideoAt(size_t index);
    void dropAllVideo();
    bool dropOldestB();
    void dropPUpToNextKey();
    void dropAllAudio();
    void startRecording(uint32_t seconds, int postSeconds);
    void queueVideo(FrameBuffer* frame);

    FramePool& pool_;
    mutable std::mutex mutex_;  // guards everything below

    EventRecordSettings settings_;
    bool eventMode_ = false;
    State videoState_ = State::Recording;
    State audioState_ = State::Recording;
    // Audio older than the video being recorded is left out of the file.
    uint32_t audioStartSeconds_ = 0;
    uint32_t audioStartMicroseconds_ = 0;

    std::vector<FrameBuffer*> video_;  // oldest first, at most kVideoSlots
    bool videoWaitsForKey_ = true;
    uint32_t videoStopSeconds_ = 0;  // 0: none

    std::vector<AudioBlock> audioBuffers_;
    std::vector<AudioBlock*> audioFree_;
    std::vector<AudioBlock*> audio_;  // oldest first, at most kAudioQueued
    bool audioAttached_ = false;
    bool audioBuffering_ = true;
    uint32_t audioStopSeconds_ = 0;
};

}  // namespace vtl::netsource
