#pragma once
// libavcodec's TrueSpeech decoder, the reference our blocks are judged by.

#include <cstdint>
#include <span>
#include <vector>

namespace vtl::truespeech::testing {

// Decodes consecutive 32-byte blocks as one stream; empty on any failure.
std::vector<int16_t> libavDecode(std::span<const uint8_t> blocks);

}  // namespace vtl::truespeech::testing
