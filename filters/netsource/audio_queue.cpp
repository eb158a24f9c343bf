#include "filters/netsource/audio_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vtl::netsource {

void copyAudioBlock(const AudioBlock& from, AudioBlock& to) {
    const uint32_t length = std::min<uint32_t>(from.length, AudioBlock::kCapacity);
    to.channels = from.channels;
    to.bits = from.bits;
    to.rateCode = from.rateCode;
    to.sequence = from.sequence;
    to.seconds = from.seconds;
    to.microseconds = from.microseconds;
    to.length = length;
    std::memcpy(to.data.data(), from.data.data(), length);
}

AudioQueue::AudioQueue() : buffers_(kBuffers) {
    free_.reserve(kBuffers);
    queued_.reserve(kBuffers);
    for (AudioBlock& b : buffers_)
        free_.push_back(&b);
}

bool AudioQueue::push(const AudioBlock& block) {
    if (queued() > kBackpressureDepth) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBackpressureMs));
    }
    std::lock_guard lock(mutex_);
    if (free_.empty()) return false;
    AudioBlock* target = free_.back();
    free_.pop_back();
    copyAudioBlock(block, *target);
    queued_.push_back(target);
    if (buffering_ && queued_.size() > 2) buffering_ = false;
    return true;
}

AudioBlock* AudioQueue::pop() {
    std::lock_guard lock(mutex_);
    if (buffering_ || queued_.empty()) return nullptr;
    AudioBlock* block = queued_.front();
    queued_.erase(queued_.begin());
    return block;
}

void AudioQueue::release(AudioBlock* block) {
    if (!block) return;
    std::lock_guard lock(mutex_);
    free_.push_back(block);
}

void AudioQueue::reset() {
    std::lock_guard lock(mutex_);
    for (AudioBlock* b : queued_)
        free_.push_back(b);
    queued_.clear();
    buffering_ = true;
}

int AudioQueue::queued() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queued_.size());
}

}  // namespace vtl::netsource
