#pragma once
// Audio blocks as the streamer sends them, and the queue that carries them
// from the streaming thread to the "Audio Listen" pin: twenty fixed buffers;
// delivery starts only once three are queued so the sound card never runs
// dry after a reset.

#include <array>
#include <cstdint>

#include "platform/media/audio_queue.h"

namespace vtl::netsource {

struct AudioBlock {
    static constexpr size_t kCapacity = 5120;
    uint8_t channels = 0;
    uint8_t bits = 0;
    uint16_t rateCode = 0;  // kHz code as on the wire: 8, 11, 16, 22, 32, 44, 48
    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint32_t length = 0;
    std::array<uint8_t, kCapacity> data{};
};

// Copies the fields and only the used part of the data (at most kCapacity bytes).
void copyAudioBlock(const AudioBlock& from, AudioBlock& to);

class AudioQueue : public media::AudioQueue<AudioBlock> {
  public:
    static constexpr int kBuffers = 20;
    // A producer that finds more than this many blocks waiting slows down.
    static constexpr int kBackpressureDepth = 9;
    static constexpr int kBackpressureMs = 40;

    AudioQueue()
        : media::AudioQueue<AudioBlock>({kBuffers, 0, 2, kBackpressureDepth, kBackpressureMs}) {}

    // Copies `block` into a free buffer and queues it; false when all buffers
    // are in use (the audio is dropped). Waits a little first when the
    // consumer is behind.
    bool push(const AudioBlock& block) {
        return pushWith([&](AudioBlock& to) { copyAudioBlock(block, to); });
    }
};

}  // namespace vtl::netsource
