/*
 * Builds a whole RIFF/WAVE file in memory around blocks that are already encoded. It writes a fmt
 * chunk from the TrueSpeech media type, a fact chunk with the sample count, and a data chunk
 * holding the blocks unchanged.
 */
#include "filters/audio/truespeech/truespeech_wav.h"

#include "common/little_endian.h"
#include "platform/graph/media_type.h"

namespace vtl::truespeech {

namespace {

// Writes the four characters of the tag and leaves out the string's terminating null.
void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    common::put16(out.data() + out.size() - 2, v);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    common::put32(out.data() + out.size() - 4, v);
}

}  // namespace

std::vector<uint8_t> trueSpeechWav(const std::vector<uint8_t>& blocks, uint32_t samples) {
    const graph::WaveFormat wave = *graph::trueSpeechAudioType().audio();
    std::vector<uint8_t> fmt;
    put16(fmt, wave.formatTag);
    put16(fmt, wave.channels);
    put32(fmt, wave.samplesPerSecond);
    put32(fmt, wave.averageBytesPerSecond);
    put16(fmt, wave.blockAlign);
    put16(fmt, wave.bitsPerSample);
    // The extra-size field holds the number of format bytes that follow the fixed fields. The fmt
    // chunk length written later therefore comes to 18 plus that count.
    put16(fmt, uint16_t(wave.extra.size()));
    fmt.insert(fmt.end(), wave.extra.begin(), wave.extra.end());

    std::vector<uint8_t> out;
    putTag(out, "RIFF");
    // The RIFF size counts every byte after the tag and this size field. It is known only once all
    // chunks are appended, so the final write puts out.size() - 8 here.
    put32(out, 0);  // filled in below
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, uint32_t(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    putTag(out, "fact");
    put32(out, 4);
    put32(out, samples);
    putTag(out, "data");
    put32(out, uint32_t(blocks.size()));
    out.insert(out.end(), blocks.begin(), blocks.end());
    common::put32(out.data() + 4, uint32_t(out.size() - 8));
    return out;
}

}  // namespace vtl::truespeech
