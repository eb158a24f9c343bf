/*
 * Checks that video codec, key frames and picture size, audio format, channels and rate, and frame
 * rate can all be recovered from encoded data and capture times alone. The frames and blocks come
 * from the test encoders, so the values each probe should find are known.
 */
#include "formats/avi/codec_probe.h"

#include <gtest/gtest.h>

#include "formats/avi/avi_header.h"
#include "formats/avi/tests/test_media.h"
#include "platform/media/fourcc.h"

namespace vtl::avi {
namespace {

using media::fourccText;
using media::makeFourcc;

// Every codec a streamer sends: the codec, key frames and picture size must be
// read back from the frames alone.
TEST(CodecProbeTest, RecognisesEveryStreamCodecFromItsFrames) {
    // The number is the B-frame count handed to the encoder; B frames are used only for MP4S, MPG1
    // and MPG2.
    const std::pair<const char*, int> cases[] = {
        {"MP4S", 2}, {"DX50", 0}, {"H263", 0}, {"MJPG", 0}, {"MPG1", 2}, {"MPG2", 2},
    };
    for (auto [fourcc, bFrames] : cases) {
        SCOPED_TRACE(fourcc);
        const auto frames = test::encodeVideo(fourcc, 24, 176, 144, 8, bFrames);
        ASSERT_GE(frames.size(), 24u);
        // DX50 and MP4S are the same bitstream; our encoder marks neither as DivX.
        const char* family = std::string(fourcc) == "DX50" ? "MP4S" : fourcc;
        EXPECT_EQ(fourccText(detectVideoCodec(frames[0].data)), family);
        int keys = 0;
        for (const auto& f : frames) {
            // The key-frame test must match the encoder's frame type for every frame, B frames
            // included.
            EXPECT_EQ(isKeyFrameData(makeFourcc(family), f.data), f.frameType == 'I')
                << "frame " << f.index << " " << f.frameType;
            keys += f.frameType == 'I';
        }
        // At least three key frames, so detection is checked beyond the first frame.
        EXPECT_GE(keys, 3);
        std::vector<std::vector<uint8_t>> data;
        for (const auto& f : frames)
            data.push_back(f.data);
        const auto size = decodePictureSize(makeFourcc(family), data);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 176);
        EXPECT_EQ(size->height, 144);
    }
    // Unrecognised or empty data gives 0 rather than a guess.
    EXPECT_EQ(detectVideoCodec(std::vector<uint8_t>{1, 2, 3, 4, 5}), 0u);
    EXPECT_EQ(detectVideoCodec({}), 0u);
}

TEST(CodecProbeTest, GuessesAudioFormatAndRateFromBlocksAndTimes) {
    struct Case {
        const char* tag;
        int channels;
        int rateHz;
    };
    const Case cases[] = {
        {"IPCM", 1, 8000},  {"IPCM", 1, 16000}, {"IPCM", 2, 8000},  {"MPCM", 1, 8000},
        {"MPCM", 1, 22050}, {"NPCM", 1, 8000},  {"NPCM", 1, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.channels) + " " +
                     std::to_string(c.rateHz));
        const auto blocks = test::encodeAudio(c.tag, c.channels, c.rateHz, 40);
        ASSERT_EQ(blocks.size(), 40u);
        const std::string tag = c.tag;
        // Samples per block for each format; NPCM uses 256.0 / channels.
        const double samples = tag == "IPCM"   ? imaSamplesPerBlock(uint8_t(c.channels))
                               : tag == "MPCM" ? msSamplesPerBlock(uint8_t(c.channels))
                                               : 256.0 / c.channels;
        uint64_t bytesBeforeLast = 0;
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
            bytesBeforeLast += blocks[i].size();
        // The duration covers the 39 blocks before the last, matching bytesBeforeLast. For IMA
        // mono at 8000 Hz this is 39 × 505 / 8000 ≈ 2.46 s.
        const auto guess = guessAudio(blocks, bytesBeforeLast, 39 * samples / c.rateHz);
        EXPECT_EQ(fourccText(guess.codec), c.tag);
        EXPECT_EQ(guess.channels, c.channels);
        EXPECT_EQ(guess.sampleRateHz, uint32_t(c.rateHz));
        EXPECT_EQ(guess.bitsPerSample, tag == "NPCM" ? 16 : 4);
    }
}

TEST(CodecProbeTest, FrameRateFromCaptureTimes) {
    const std::vector<uint64_t> at25 = {0, 40'000, 80'000, 120'000, 160'000};
    EXPECT_EQ(frameRateFromTimes(at25), uint8_t{25});
    // Steps of 142'857 µs are truncated, yet still give 7 fps.
    const std::vector<uint64_t> at7 = {1'000'000, 1'142'857, 1'285'714, 1'428'571};
    EXPECT_EQ(frameRateFromTimes(at7), uint8_t{7});
    // A single time, or times with no gap between them, yield no rate.
    EXPECT_FALSE(frameRateFromTimes(std::vector<uint64_t>{5}));
    EXPECT_FALSE(frameRateFromTimes(std::vector<uint64_t>{5, 5, 5}));
}

}  // namespace
}  // namespace vtl::avi
