// Recordings made from real MPEG-4 frames and real audio blocks, checked with
// ffprobe and ffmpeg: what players see must match what the writers counted.

#include <gtest/gtest.h>

#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"
#include "formats/avi/tests/test_media.h"

namespace vtl::avi {
namespace {
namespace fs = std::filesystem;

// Each case gives the audio tag and parameters a recorder is given, and the codec name and tag
// that ffprobe should report for them.
struct AudioCase {
    const char* tag;  // nullptr: no audio
    uint8_t channels;
    uint8_t bits;
    uint32_t rateHz;
    const char* ffmpegCodec;
    const char* codecTag;
};

// How many video frames and audio blocks record() wrote, for comparing with what the readers
// count.
struct Recorded {
    uint32_t videoFrames = 0;
    uint32_t audioBlocks = 0;
};

// Interleaves frames and blocks by capture time as the recorder would.
Recorded record(const fs::path& file, const char* fourcc, const AudioCase& audio, int frames) {
    const auto video = test::encodeVideo(fourcc, frames);
    std::optional<StreamDescription> audioDescription;
    std::vector<std::vector<uint8_t>> blocks;
    double blockSeconds = 0;
    if (audio.tag) {
        audioDescription = StreamDescription::audio(makeFourcc(audio.tag), audio.channels,
                                                    audio.bits, audio.rateHz);
        const std::string tag = audio.tag;
        // Samples per block depend on the codec; for NPCM the test uses 256 / channels, so mono at
        // 8000 Hz gives blocks of 0.032 s.
        const double samples = tag == "IPCM"   ? imaSamplesPerBlock(audio.channels)
                               : tag == "MPCM" ? msSamplesPerBlock(audio.channels)
                                               : 256.0 / audio.channels;
        blockSeconds = samples / audio.rateHz;
        // Enough blocks to cover the video: 60 frames × 0.04 s = 2.4 s, which at 0.032 s a block
        // is 75 blocks.
        blocks = test::encodeAudio(audio.tag, audio.channels, static_cast<int>(audio.rateHz),
                                   static_cast<int>(frames * 0.04 / blockSeconds));
    }
    auto opened =
        AviWriter::open(file, StreamDescription::video(makeFourcc(fourcc), 25, 400'000, 176, 144),
                        audioDescription);
    EXPECT_TRUE(opened.writer) << opened.error;
    auto index = IndexWriter::open(indexPathFor(file));
    EXPECT_TRUE(index.writer);
    Recorded done;
    size_t block = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        // Frames are 40 ms apart, to match the 25 fps in the video description.
        const double t = i * 0.04;
        // The capture time is split into whole seconds and microseconds; frame 5 is the only one
        // with a nonzero event byte.
        const FrameExtra extra{uint32_t(i), uint32_t(t), uint32_t((t - int(t)) * 1e6),
                               uint8_t(i == 5 ? 0x20 : 0)};
        EXPECT_EQ(opened.writer->writeVideo(video[i].data, FrameType(video[i].frameType), extra),
                  0);
        index.writer->addFrame(avi::eventFlags(extra.event));
        ++done.videoFrames;
        // Every block whose capture time is at or before this frame's time is written after the
        // frame, which interleaves the two streams by time.
        for (; block < blocks.size() && block * blockSeconds <= t; ++block) {
            const double bt = block * blockSeconds;
            EXPECT_EQ(opened.writer->writeAudio(
                          blocks[block], {0, uint32_t(bt), uint32_t((bt - int(bt)) * 1e6), 0}),
                      0);
            ++done.audioBlocks;
        }
    }
    EXPECT_EQ(opened.writer->finish(), 0);
    opened.writer->close();
    index.writer->close();
    return done;
}

TEST(AviPlaybackTest, PlayersReadEveryFrameAndBlock) {
    const AudioCase cases[] = {
        {nullptr, 0, 0, 0, "", ""},
        {"NPCM", 1, 16, 8000, "pcm_s16le", "0x0001"},
        {"IPCM", 1, 4, 8000, "adpcm_ima_wav", "0x0011"},
        {"MPCM", 1, 4, 8000, "adpcm_ms", "0x0002"},
        {"IPCM", 2, 4, 16000, "adpcm_ima_wav", "0x0011"},
    };
    const fs::path folder = test::scratchFolder("playback");
    int n = 0;
    for (const AudioCase& audio : cases) {
        SCOPED_TRACE(audio.tag ? audio.tag : "no audio");
        const fs::path file = folder / ("rec" + std::to_string(n++) + ".avi");
        // n has already been incremented, so the first case records DX50 and the cases alternate
        // with MP4S.
        const Recorded done = record(file, n % 2 ? "DX50" : "MP4S", audio, 60);
        ASSERT_EQ(done.videoFrames, 60u);

        const auto streams = test::probeStreams(file);
        // A second stream is expected only in cases with an audio tag.
        ASSERT_EQ(streams.size(), audio.tag ? 2u : 1u);
        EXPECT_EQ(streams[0].at("codec_type"), "video");
        EXPECT_EQ(streams[0].at("codec_name"), "mpeg4");
        EXPECT_EQ(streams[0].at("codec_tag_string"), n % 2 ? "DX50" : "MP4S");
        EXPECT_EQ(streams[0].at("width"), "176");
        // Every packet written must be read and decoded as a frame, 60 of each.
        EXPECT_EQ(streams[0].at("nb_read_packets"), "60");
        EXPECT_EQ(streams[0].at("nb_read_frames"), "60");
        if (audio.tag) {
            EXPECT_EQ(streams[1].at("codec_name"), audio.ffmpegCodec);
            EXPECT_EQ(streams[1].at("codec_tag"), audio.codecTag);
            EXPECT_EQ(streams[1].at("channels"), std::to_string(audio.channels));
            EXPECT_EQ(streams[1].at("sample_rate"), std::to_string(audio.rateHz));
            EXPECT_GT(done.audioBlocks, 10u);
        }
        EXPECT_EQ(test::decodeErrors(file), "");

        const auto index = test::readFile(indexPathFor(file));
        // One event frame, so the index is expected to be 33 bytes plus one 17-byte record.
        ASSERT_EQ(index.size(), 33u + 17);
        // Bytes 1 and 2, read little-endian, must equal ffprobe's frame count, 60.
        EXPECT_EQ(std::to_string(index[1] | index[2] << 8), streams[0].at("nb_read_frames"));
        // The record's first byte must name frame 5, the one given an event.
        EXPECT_EQ(index[33], 5);
        EXPECT_EQ(index[37], 16);
    }
}

// Audio described by a wave format (as graph sources give it): 16-bit PCM
// and IMA ADPCM with its extra bytes, counted in blocks.
TEST(AviPlaybackTest, WaveFormatAudioIsReadAsItsFormatSays) {
    struct Case {
        WaveFormatBlock format;
        const char* tag;
        const char* ffmpegCodec;
    };
    // IMA blocks of 256 bytes: the average byte rate is 8000 × 256 / samples per block, and the
    // extra bytes hold the samples per block as a little-endian 16-bit value.
    const uint16_t imaBlock = 256;
    const Case cases[] = {
        {{1, 1, 8000, 16000, 2, 16, {}}, "NPCM", "pcm_s16le"},
        {{0x11,
          1,
          8000,
          uint32_t(8000u * imaBlock / imaSamplesPerBlock(1)),
          imaBlock,
          4,
          {uint8_t(imaSamplesPerBlock(1)), uint8_t(imaSamplesPerBlock(1) >> 8)}},
         "IPCM",
         "adpcm_ima_wav"},
    };
    const fs::path folder = test::scratchFolder("wave");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ffmpegCodec);
        const fs::path file = folder / ("wave" + std::to_string(n++) + ".avi");
        // The file is removed first so that nothing from an earlier run stays in place.
        fs::remove(file);
        const auto video = test::encodeVideo("MP4S", 50);
        const auto blocks = test::encodeAudio(c.tag, 1, 8000, 60);
        auto opened = AviWriter::open(
            file, StreamDescription::video(makeFourcc("MP4S"), 25, 400'000, 176, 144),
            StreamDescription::audio(c.format));
        ASSERT_TRUE(opened.writer) << opened.error;
        size_t block = 0;
        for (size_t i = 0; i < video.size(); ++i) {
            // Seconds stay 0 while microseconds grow by 40000 per frame.
            const FrameExtra extra{uint32_t(i), 0, uint32_t(i * 40'000), 0};
            ASSERT_EQ(
                opened.writer->writeVideo(video[i].data, FrameType(video[i].frameType), extra), 0);
            // Audio blocks are interleaved one per 32 ms, against one frame per 40 ms.
            for (; block < blocks.size() && block * 32 <= i * 40; ++block)
                ASSERT_EQ(opened.writer->writeAudio(blocks[block], extra), 0);
        }
        ASSERT_EQ(opened.writer->finish(), 0);
        opened.writer->close();
        const auto streams = test::probeStreams(file);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[1].at("codec_name"), c.ffmpegCodec);
        EXPECT_EQ(streams[1].at("sample_rate"), "8000");
        EXPECT_EQ(streams[1].at("channels"), "1");
        EXPECT_EQ(test::decodeErrors(file), "");
    }
    // Extra bytes beyond the header's room are refused before anything is written.
    WaveFormatBlock huge{1, 1, 8000, 16000, 2, 16, std::vector<uint8_t>(kMaxWaveExtraBytes + 1)};
    const fs::path refused = folder / "refused.avi";
    fs::remove(refused);
    auto opened = AviWriter::open(
        refused, StreamDescription::video(makeFourcc("MP4S"), 25, 400'000, 176, 144),
        StreamDescription::audio(huge));
    EXPECT_FALSE(opened.writer);
    // The writer is not created and reports EINVAL.
    EXPECT_EQ(opened.error, EINVAL);
}

}  // namespace
}  // namespace vtl::avi
