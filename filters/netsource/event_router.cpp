#include "filters/netsource/event_router.h"

#include <algorithm>
#include <cstring>

namespace vtl::netsource {
namespace {

constexpr uint8_t kMotionBits = 0xE0;
constexpr uint8_t kDigitalInputBit = 0x08;
// Audio from a little before the first recorded frame still belongs to it.
constexpr uint32_t kAudioLeadMicroseconds = 60000;

bool before(uint32_t s1, uint32_t us1, uint32_t s2, uint32_t us2) {
    return s1 < s2 || (s1 == s2 && us1 < us2);
}

}  // namespace

EventRouter::EventRouter(FramePool& pool) : pool_(pool), audioBuffers_(kAudioBuffers) {
    video_.reserve(kVideoSlots);
    audio_.reserve(kAudioBuffers);
    for (AudioBlock& b : audioBuffers_)
        audioFree_.push_back(&b);
}

EventRouter::~EventRouter() {
    std::lock_guard lock(mutex_);
    dropAllVideo();
}

void EventRouter::configure(const EventRecordSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    eventMode_ = settings.motionEventRecord || settings.dioEventRecord;
    videoState_ = audioState_ = eventMode_ ? State::Waiting : State::Recording;
}

void EventRouter::reset() {
    std::lock_guard lock(mutex_);
    dropAllVideo();
    dropAllAudio();
    videoWaitsForKey_ = true;
    videoStopSeconds_ = 0;
    audioStopSeconds_ = 0;
}

void EventRouter::setAudioAttached(bool attached) {
    std::lock_guard lock(mutex_);
    audioAttached_ = attached;
    if (!attached) dropAllAudio();
}

void EventRouter::dropVideoAt(size_t index) {
    pool_.release(video_[index]);
    video_.erase(video_.begin() + static_cast<ptrdiff_t>(index));
}

void EventRouter::dropAllVideo() {
    for (FrameBuffer* f : video_)
        pool_.release(f);
    video_.clear();
}

bool EventRouter::dropOldestB() {
    for (size_t i = 0; i < video_.size(); ++i) {
        if (video_[i]->header.frameType == 'B') {
            dropVideoAt(i);
            return true;
        }
    }
    return false;
}

void EventRouter::dropPUpToNextKey() {
    bool dropped = false;
    size_t i = 0;
    while (i < video_.size()) {
        const FrameHeader& h = video_[i]->header;
        if (h.isKeyFrame() && dropped) return;
        if (h.frameType == 'P') {
            dropVideoAt(i);
            dropped = true;
        } else {
            ++i;
        }
    }
    // The newest frames' references are gone: wait for the next key frame.
    if (dropped) videoWaitsForKey_ = true;
}

void EventRouter::dropAllAudio() {
    for (AudioBlock* b : audio_)
        audioFree_.push_back(b);
    audio_.clear();
    audioBuffering_ = true;
}

void EventRouter::startRecording(uint32_t seconds, int postSeconds) {
    videoState_ = audioState_ = State::Recording;
    videoStopSeconds_ = audioStopSeconds_ =
        seconds + static_cast<uint32_t>(std::max(0, postSeconds));
}

void EventRouter::queueVideo(FrameBuffer* frame) {
    const FrameHeader& h = frame->header;
    if (videoWaitsForKey_) {
        if (!h.isKeyFrame()) return;
        videoWaitsForKey_ = false;
    }
    if (video_.size() < kVideoSlots) {
        if (video_.size() >= 58) {
            if (!dropOldestB()) dropPUpToNextKey();
            if (videoWaitsForKey_ && !h.isKeyFrame()) return;
            videoWaitsForKey_ = false;
        } else if (video_.size() >= 55) {
            dropOldestB();
        }
    } else if (!dropOldestB()) {
        if (h.frameType == 'B') return;
        if (!h.isKeyFrame()) {
            videoWaitsForKey_ = true;
            return;
        }
        dropAllVideo();
    }
    pool_.addReference(frame);
    video_.push_back(frame);
}

void EventRouter::pushVideo(FrameBuffer* frame) {
    std::lock_guard lock(mutex_);
    const FrameHeader& h = frame->header;
    if (eventMode_ && videoState_ == State::Waiting && h.isKeyFrame()) {
        // The pre-record always starts at the newest key frame.
        dropAllVideo();
        dropAllAudio();
    }
    if (settings_.motionEventRecord && (h.eventByte & kMotionBits)) {
        startRecording(h.seconds, settings_.motionPostRecordSeconds);
    } else if (settings_.dioEventRecord && (h.eventByte & kDigitalInputBit)) {
        startRecording(h.seconds, settings_.dioPostRecordSeconds);
    }
    queueVideo(frame);
}

void EventRouter::pushAudio(const AudioBlock& block) {
    std::lock_guard lock(mutex_);
    if (!audioAttached_) return;
    if (audio_.size() >= kAudioQueued) {
        audioFree_.push_back(audio_.front());
        audio_.erase(audio_.begin());
    }
    if (audioFree_.empty()) return;  // every buffer is lent to the recorder
    AudioBlock* target = audioFree_.back();
    audioFree_.pop_back();
    copyAudioBlock(block, *target);
    audio_.push_back(target);
    if (audioBuffering_ && audio_.size() > 2) audioBuffering_ = false;
}

FrameBuffer* EventRouter::popVideo() {
    std::lock_guard lock(mutex_);
    if (videoState_ != State::Recording || video_.empty()) return nullptr;
    FrameBuffer* oldest = video_.front();
    const FrameHeader& h = oldest->header;
    if (videoStopSeconds_ != 0 && h.isKeyFrame() && h.seconds >= videoStopSeconds_) {
        // This key frame stays queued: it starts the next pre-record.
        videoStopSeconds_ = 0;
        videoState_ = State::Waiting;
        return nullptr;
    }
    video_.erase(video_.begin());
    if (h.microseconds < kAudioLeadMicroseconds) {
        audioStartSeconds_ = h.seconds - 1;
        audioStartMicroseconds_ = h.microseconds + 1000000 - kAudioLeadMicroseconds;
    } else {
        audioStartSeconds_ = h.seconds;
        audioStartMicroseconds_ = h.microseconds - kAudioLeadMicroseconds;
    }
    return oldest;
}

AudioBlock* EventRouter::popAudio() {
    std::lock_guard lock(mutex_);
    if (audioState_ != State::Recording || audioBuffering_) return nullptr;
    if (audioStopSeconds_ != 0 && !audio_.empty() && audio_.front()->seconds >= audioStopSeconds_) {
        audioStopSeconds_ = 0;
        dropAllAudio();
        audioState_ = State::Waiting;
        return nullptr;
    }
    while (!audio_.empty()) {
        AudioBlock* block = audio_.front();
        audio_.erase(audio_.begin());
        if (!before(block->seconds, block->microseconds, audioStartSeconds_,
                    audioStartMicroseconds_)) {
            return block;
        }
        audioFree_.push_back(block);
    }
    return nullptr;
}

void EventRouter::releaseVideo(FrameBuffer* frame) {
    pool_.release(frame);
}

void EventRouter::releaseAudio(AudioBlock* block) {
    if (!block) return;
    std::lock_guard lock(mutex_);
    audioFree_.push_back(block);
}

int EventRouter::videoQueued() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(video_.size());
}

int EventRouter::audioQueued() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(audio_.size());
}

EventRouter::State EventRouter::videoState() const {
    std::lock_guard lock(mutex_);
    return videoState_;
}

}  // namespace vtl::netsource
