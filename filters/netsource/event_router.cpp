/*
 * Buffers video frames and audio blocks from the streaming thread under one mutex and hands them
 * to the recorder thread only while the matching event window records. A push reads the frame's
 * event byte into the video window, which opens the audio window when it accepts the trigger, and
 * then queues the frame, thinning the queue as it nears its slots. A pop checks the window end
 * first, and each popped frame sets the audio start so older audio is left out. A change that
 * could let a pop succeed is followed by notify_all after unlocking, which ends waitForWork.
 */
#include "filters/netsource/event_router.h"

namespace vtl::netsource {
namespace {

// Any of the three top bits counts as motion, so 0x20, 0x40 or 0x80 alone triggers a motion event.
constexpr uint8_t kMotionBits = 0xE0;
constexpr uint8_t kDigitalInputBit = 0x08;
// Audio from a little before the first recorded frame still belongs to it.
constexpr uint32_t kAudioLeadMicroseconds = 60000;
// Thinning before the video queue fills: from this many frames the oldest B
// frame goes, from the second on the P frames up to the next key frame when
// there is no B frame.
constexpr size_t kThinB = 55;
// With kVideoSlots at 60, thinning runs at sizes 55 to 59; at 60 the list's own full-list rules in
// push take over.
constexpr size_t kThinP = 58;

// Orders (seconds, microseconds) pairs. Example: (5, 900000) is before (6, 0), and (6, 0) is not
// before (6, 0).
bool before(uint32_t s1, uint32_t us1, uint32_t s2, uint32_t us2) {
    return s1 < s2 || (s1 == s2 && us1 < us2);
}

}  // namespace

EventRouter::EventRouter(FramePool& pool)
    : pool_(pool), video_(pool, kVideoSlots), audio_({kAudioBuffers, kAudioQueued, 2, 0, 0}) {}

void EventRouter::configure(const EventRecordSettings& settings) {
    {
        std::lock_guard lock(mutex_);
        videoWindow_.configure(settings);
        audioWindow_.configure(settings);
    }
    // Notified after the lock is released, so the recorder's wait re-checks readiness against the
    // new windows.
    changed_.notify_all();
}

void EventRouter::reset() {
    std::lock_guard lock(mutex_);
    // Releases the router's reference to every queued frame; waitForKey then makes the first frame
    // kept a key frame.
    video_.clear();
    video_.waitForKey();
    audio_.reset();
    videoWindow_.clearEnd();
    audioWindow_.clearEnd();
}

void EventRouter::setAudioAttached(bool attached) {
    std::lock_guard lock(mutex_);
    audioAttached_ = attached;
    // Detaching also empties the audio queue, so no stale blocks are left for a later recording.
    if (!attached) audio_.reset();
}

void EventRouter::queueVideo(FrameBuffer* frame) {
    const FrameHeader& h = frame->header;
    // Skips a frame that the list would only drop anyway, before any thinning is done for it.
    if (video_.waitingForKey() && !h.isKeyFrame()) return;
    if (video_.size() < kVideoSlots) {
        // Example: 58 frames and no B frame queued, so P frames are dropped up to the next key
        // frame. If those were the newest frames, the list now waits for a key frame and a new P
        // frame is not queued.
        if (video_.size() >= kThinP) {
            if (!video_.dropOldestB()) video_.dropPUpToNextKey();
            // The P drop can set the key-frame wait, so the frame is checked again.
            if (video_.waitingForKey() && !h.isKeyFrame()) return;
        } else if (video_.size() >= kThinB) {
            video_.dropOldestB();
        }
    }
    video_.push(frame);
}

void EventRouter::pushVideo(FrameBuffer* frame) {
    {
        std::lock_guard lock(mutex_);
        const FrameHeader& h = frame->header;
        if (videoWindow_.restartsPreRecord(h.isKeyFrame())) {
            // The pre-record always starts at the newest key frame.
            video_.clear();
            audio_.reset();
        }
        const bool motion = (h.eventByte & kMotionBits) != 0;
        const bool input = (h.eventByte & kDigitalInputBit) != 0;
        // The audio window is triggered only when the video window accepts the trigger, so both
        // windows open on the same event.
        if (videoWindow_.trigger(h.seconds, motion, input))
            audioWindow_.trigger(h.seconds, motion, input);
        queueVideo(frame);
    }
    changed_.notify_all();
}

void EventRouter::pushAudio(const AudioBlock& block) {
    {
        std::lock_guard lock(mutex_);
        if (!audioAttached_) return;
        // When the queue does not take the copy, nothing new is ready and the waiter is not woken.
        if (!audio_.pushWith([&](AudioBlock& to) { copyAudioBlock(block, to); })) return;
    }
    changed_.notify_all();
}

FrameBuffer* EventRouter::popVideo() {
    std::lock_guard lock(mutex_);
    const FrameBuffer* oldest = video_.front();
    // Returns nothing while the window is closed or the queue is empty; frames stay queued for a
    // later pre-record.
    if (!videoWindow_.recording() || !oldest) return nullptr;
    const FrameHeader& h = oldest->header;
    // A key frame that ends the window stays queued: it starts the next pre-record.
    if (!videoWindow_.admits(h.seconds, h.isKeyFrame())) return nullptr;
    // The audio start is the frame time minus 60 ms, borrowing a second when needed. Example: 10 s
    // 30000 µs gives 9 s 970000 µs, and 10 s 100000 µs gives 10 s 40000 µs.
    if (h.microseconds < kAudioLeadMicroseconds) {
        audioStartSeconds_ = h.seconds - 1;
        audioStartMicroseconds_ = h.microseconds + 1000000 - kAudioLeadMicroseconds;
    } else {
        audioStartSeconds_ = h.seconds;
        audioStartMicroseconds_ = h.microseconds - kAudioLeadMicroseconds;
    }
    // The list's reference passes to the caller, who gives it back with releaseVideo.
    return video_.takeFront();
}

AudioBlock* EventRouter::popAudio() {
    using Decision = media::AudioQueue<AudioBlock>::Decision;
    std::lock_guard lock(mutex_);
    if (!audioWindow_.recording()) return nullptr;
    bool first = true;
    // The decider can be called for several blocks, so first limits the window-end check to the
    // first call. A block stamped before the audio start is dropped and the others are taken.
    return audio_.popWith([&](const AudioBlock& block) {
        // The end of the window is looked for at the oldest block only.
        if (first && !audioWindow_.admits(block.seconds, true)) return Decision::DropAll;
        first = false;
        return before(block.seconds, block.microseconds, audioStartSeconds_,
                      audioStartMicroseconds_)
                   ? Decision::Drop
                   : Decision::Take;
    });
}

void EventRouter::releaseVideo(FrameBuffer* frame) {
    // Drops the reference that popVideo handed over; at zero the buffer goes back to its pool
    // class.
    pool_.release(frame);
}

void EventRouter::releaseAudio(AudioBlock* block) {
    audio_.release(block);
}

bool EventRouter::videoReady() const {
    // Called with mutex_ held, from waitForWork's predicate.
    return videoWindow_.recording() && !video_.empty();
}

bool EventRouter::audioReady() const {
    return audioWindow_.recording() && audio_.ready();
}

void EventRouter::waitForWork(std::stop_token stop, bool withAudio) {
    std::unique_lock lock(mutex_);
    // Returns when the predicate holds or stop is requested; the stop_token overload of
    // condition_variable_any wakes on the request.
    changed_.wait(lock, stop,
                  [&] { return woken_ || videoReady() || (withAudio && audioReady()); });
    // Clearing the flag means one wake() ends one wait. A wake() made before the wait starts keeps
    // the flag set, so the next wait returns at once.
    woken_ = false;
}

void EventRouter::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

int EventRouter::videoQueued() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(video_.size());
}

int EventRouter::audioQueued() const {
    // Reads the audio queue without this router's lock.
    return audio_.queued();
}

EventRouter::State EventRouter::videoState() const {
    std::lock_guard lock(mutex_);
    return videoWindow_.state();
}

}  // namespace vtl::netsource
