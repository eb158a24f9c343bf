/*
 * Checks the ADPCM decoder against ffmpeg, first the sample count of one block for each kind and
 * channel count, then real decoding. In the second test ffmpeg encodes a one-second 440 Hz tone at
 * 8000 Hz into 256-byte blocks and also decodes that file to s16le PCM. The block bytes come from
 * the WAVE data chunk, and our decode of them must equal ffmpeg's PCM exactly. It needs ffmpeg on
 * the PATH and a writable /tmp.
 */
#include "platform/media/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vtl::media {
namespace {

// A file that cannot be opened yields an empty vector, because both iterators start at end of
// stream.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The payload of a WAVE file's "data" chunk.
std::vector<uint8_t> waveData(const std::vector<uint8_t>& file) {
    // Chunks begin after the 12-byte RIFF header; each has a 4-byte id and a 4-byte size, then its
    // payload.
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &file[at + 4], 4);
        if (std::memcmp(&file[at], "data", 4) == 0) {
            // A size that claims more than the file holds is clipped to the file's end.
            size_t end = std::min(file.size(), at + 8 + size);
            return {file.begin() + static_cast<ptrdiff_t>(at + 8),
                    file.begin() + static_cast<ptrdiff_t>(end)};
        }
        // An odd-sized chunk is followed by one pad byte, so a 25-byte chunk advances 8 + 25 + 1 =
        // 34 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(AdpcmDecoderTest, SamplesPerBlock) {
    // These counts fit the 256-byte blocks the next test encodes: IMA mono keeps one sample in a
    // 4-byte header, and 252 bytes hold 504 nibbles, so 505; Microsoft stereo has a 14-byte header
    // with two samples a channel, and 242 bytes give 484 nibbles, 242 a channel, so 244.
    EXPECT_EQ(AdpcmDecoder::samplesPerBlock(AdpcmKind::Ima, 1), 505);
    EXPECT_EQ(AdpcmDecoder::samplesPerBlock(AdpcmKind::Ima, 2), 249);
    EXPECT_EQ(AdpcmDecoder::samplesPerBlock(AdpcmKind::Microsoft, 1), 500);
    EXPECT_EQ(AdpcmDecoder::samplesPerBlock(AdpcmKind::Microsoft, 2), 244);
    EXPECT_EQ(AdpcmDecoder::samplesPerBlock(AdpcmKind::Microsoft, 3), 0);
}

// ffmpeg encodes a tone into 256-byte blocks and decodes it again; our
// decoding of the same blocks must give the same samples.
TEST(AdpcmDecoderTest, MatchesFfmpegByteForByte) {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/vtl-adpcm-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string dir = folder;
    struct Case {
        AdpcmKind kind;
        const char* codec;
        int channels;
    };
    const Case cases[] = {{AdpcmKind::Ima, "adpcm_ima_wav", 1},
                          {AdpcmKind::Ima, "adpcm_ima_wav", 2},
                          {AdpcmKind::Microsoft, "adpcm_ms", 1},
                          {AdpcmKind::Microsoft, "adpcm_ms", 2}};
    for (const Case& c : cases) {
        // A tag such as "adpcm_ms2" names both scratch files of the case and labels its failures.
        const std::string tag = std::string(c.codec) + std::to_string(c.channels);
        SCOPED_TRACE(tag);
        const std::string wav = dir + "/" + tag + ".wav";
        const std::string pcm = dir + "/" + tag + ".pcm";
        const std::string ch = std::to_string(c.channels);
        const std::string encode =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 "
            "-t 1 -ac " +
            ch + " -c:a " + c.codec + " -block_size 256 " + wav;
        const std::string decode =
            "ffmpeg -v error -y -i " + wav + " -f s16le -ac " + ch + " " + pcm;
        ASSERT_EQ(std::system(encode.c_str()), 0);
        ASSERT_EQ(std::system(decode.c_str()), 0);
        const std::vector<uint8_t> blocks = waveData(readAll(wav));
        const std::vector<uint8_t> reference = readAll(pcm);
        // The payload must be a whole number of blocks, because the expected byte count below
        // counts whole blocks.
        ASSERT_EQ(blocks.size() % 256, 0u);

        AdpcmDecoder decoder;
        ASSERT_TRUE(decoder.open(c.kind, c.channels, 8000));
        // 4096 spare bytes keep the output limit out of the way. The result must then be blocks ×
        // samples per block × channels × 2 bytes, for example 1010 bytes per IMA mono block.
        std::vector<uint8_t> ours(reference.size() + 4096);
        long written = decoder.decode(blocks.data(), blocks.size(), ours.data(), ours.size());
        ASSERT_EQ(written, static_cast<long>(blocks.size() / 256 *
                                             AdpcmDecoder::samplesPerBlock(c.kind, c.channels) *
                                             c.channels * 2));
        // After trimming, the buffer is exactly the decoded size, so size() - 1 below is one byte
        // short of what the blocks need.
        ours.resize(static_cast<size_t>(written));
        EXPECT_EQ(ours, reference);
        // An output buffer one block short is refused rather than overrun.
        EXPECT_EQ(decoder.decode(blocks.data(), blocks.size(), ours.data(), ours.size() - 1), -1);
    }
    // Removes the scratch folder with every file the cases wrote.
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace vtl::media
