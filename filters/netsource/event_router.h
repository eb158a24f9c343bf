#pragma once
// Decides what gets recorded. The streaming thread pushes every frame and
// audio block; the recorder thread pops what belongs in the file. In
// continuous mode that is everything; in event mode it is the time around a
// motion or digital-input event, by the event-window rule: from the last key
// frame before the event up to the first key frame after the post-record
// seconds.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "filters/netsource/audio_queue.h"
#include "filters/netsource/frame_list.h"
#include "platform/media/audio_queue.h"
#include "platform/media/event_window.h"

namespace vtl::netsource {

using EventRecordSettings = media::EventWindowSettings;

class EventRouter {
  public:
    static constexpr int kVideoSlots = 60;
    static constexpr int kAudioBuffers = 30;
    static constexpr int kAudioQueued = 20;

    using State = media::EventWindow::State;

    explicit EventRouter(FramePool& pool);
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
    // Recorder thread: waits until popVideo (or, `withAudio`, popAudio) may
    // have something, wake() was called, or `stop` is requested.
    void waitForWork(std::stop_token stop, bool withAudio);
    // Ends the recorder's current (or next) wait, so it looks at its requests.
    void wake();

    // For tests and diagnostics.
    int videoQueued() const;
    int audioQueued() const;
    State videoState() const;

  private:
    // With mutex_ held.
    void queueVideo(FrameBuffer* frame);
    bool videoReady() const;
    bool audioReady() const;

    FramePool& pool_;
    // Lock order: this lock, then the audio queue's, then the frame pool's.
    mutable std::mutex mutex_;             // guards everything below
    std::condition_variable_any changed_;  // something was queued, the windows changed, or wake()

    // One window each: the audio one closes on its own, at the first block
    // at or after the end.
    media::EventWindow videoWindow_;
    media::EventWindow audioWindow_;
    // Audio older than the video being recorded is left out of the file.
    uint32_t audioStartSeconds_ = 0;
    uint32_t audioStartMicroseconds_ = 0;

    FrameList video_;  // at most kVideoSlots
    media::AudioQueue<AudioBlock> audio_;
    bool audioAttached_ = false;
    bool woken_ = false;
};

}  // namespace vtl::netsource
