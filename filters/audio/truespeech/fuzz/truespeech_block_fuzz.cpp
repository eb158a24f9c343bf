// TrueSpeech blocks arrive from cameras: every 32-byte pattern must unpack
// and pack back to itself, and decode to samples inside the output range,
// however the decoder's state has been driven by the blocks before.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "filters/audio/truespeech/truespeech_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vtl::truespeech;
    Decoder decoder;
    std::array<int16_t, kFrameSamples> out;
    for (size_t at = 0; at + kBlockBytes <= size; at += kBlockBytes) {
        const std::span<const uint8_t, kBlockBytes> block(data + at, kBlockBytes);
        const Block again = pack(unpack(block));
        if (!std::equal(again.begin(), again.end(), block.begin())) std::abort();
        decoder.decode(block, out);
        for (int16_t v : out)
            if (v < -0x7FFE || v > 0x7FFE) std::abort();
    }
    return 0;
}
