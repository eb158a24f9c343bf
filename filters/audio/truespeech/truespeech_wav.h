#pragma once
// A TrueSpeech WAV file: RIFF/WAVE with the compressor's wave format, a
// "fact" chunk with the number of samples (compressed wave files need one)
// and the blocks. What `vantrel-tsenc` writes and what tests hand to ffmpeg.

#include <cstdint>
#include <vector>

namespace vtl::truespeech {

std::vector<uint8_t> trueSpeechWav(const std::vector<uint8_t>& blocks, uint32_t samples);

}  // namespace vtl::truespeech
