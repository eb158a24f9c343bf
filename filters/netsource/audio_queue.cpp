/*
 * Copies one audio block into a queue buffer.
 */
#include "filters/netsource/audio_queue.h"

#include <algorithm>
#include <cstring>

namespace vtl::netsource {

void copyAudioBlock(const AudioBlock& from, AudioBlock& to) {
    // Clamping to kCapacity keeps the copy inside both arrays, and only the used bytes move (for
    // example 320 of 5120).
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

}  // namespace vtl::netsource
