/*
 * Checks the simulator's configuration parsers and its audio loop encoder. The parsers covered are
 * the timed event script, streamer options given on a command line and in an INI file, and the
 * MJPEG camera's audio options. The audio test checks that the blocks of each of three codec tags
 * (IPCM, MPCM, NPCM) decode with libavcodec. Each parser test feeds valid input, checks chosen
 * fields, then loops over strings that must each be refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "netlib/wire.h"
#include "platform/media/av_ptr.h"
#include "tools/camsim/media_loop.h"
#include "tools/camsim/mjpeg_camera.h"
#include "tools/camsim/streamer_config.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vtl::camsim {
namespace {

using Kind = ScriptEvent::Kind;

// Ten events are given out of time order. Sorted, the 0.5 s serial event comes first, 1.5 s motion
// second, 3 s size fourth, 4 s codec fifth and 5 s drop sixth.
TEST(Script, ParsesEveryEventAndSortsByTime) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(
        parseScript("5:drop;1.5:motion=1@3;2:loss=0;3:size=176;4:codec=H263;0.5:serial=hi;"
                    "6:oversize;7:malformed;8:silence;9:input=1",
                    events, &error))
        << error;
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[0].kind, Kind::Serial);
    EXPECT_EQ(events[0].text, "hi");
    // Fractional seconds become milliseconds (1.5 gives 1500), and "@3" sets the channel.
    EXPECT_EQ(events[1].atMs, 1500);
    EXPECT_EQ(events[1].channel, 3);
    EXPECT_EQ(events[3].value, 176);
    EXPECT_EQ(events[4].codec, netlib::tag("H263"));
    EXPECT_EQ(events[5].kind, Kind::Drop);

    // Each string has one refused part: no time, a non-numeric time, an unknown event, an unknown
    // codec, channel 5, a non-numeric size, or a negative time.
    for (const char* bad : {"motion=1", "x:drop", "1:explode", "1:codec=XVID", "1:motion=1@5",
                            "1:size=wide", "-1:drop"}) {
        std::vector<ScriptEvent> none;
        EXPECT_FALSE(parseScript(bad, none, &error)) << bad;
    }
}

// The gate streamer is described both ways, and both must give the same video key and audio codec.
TEST(StreamerOptions, CommandLineAndConfigFileAgree) {
    StreamerConfig fromLine;
    std::string error;
    ASSERT_TRUE(
        parseStreamerOptions("gate,model=R24C,width=704,codec=MPG2,audio=MPCM,audio-rate=16,"
                             "talk=0,user=op,password=pw",
                             fromLine, &error))
        << error;
    EXPECT_EQ(fromLine.model, netlib::tag("R24C"));
    // Only width=704 is given, yet height 576 is expected, so the parser fills the height in.
    EXPECT_EQ(fromLine.video.height, 576);
    EXPECT_FALSE(fromLine.acceptsTalk);

    const auto path = std::filesystem::temp_directory_path() / "camsim_config_test.ini";
    // The [camsim] section lists the streamers, and each is then read from its own section; yard's
    // "1:drop" gives one script event.
    std::ofstream(path) << "[camsim]\nstreamers=gate,yard\n\n[gate]\nmodel=R24C\nwidth=704\n"
                           "codec=MPG2\naudio=MPCM\naudio-rate=16\ntalk=0\nuser=op\npassword=pw\n"
                           "[yard]\nport=0\nscript=1:drop\n";
    std::vector<StreamerConfig> fromFile;
    ASSERT_TRUE(loadStreamerFile(path.string(), fromFile, &error)) << error;
    std::filesystem::remove(path);
    ASSERT_EQ(fromFile.size(), 2u);
    EXPECT_EQ(fromFile[0].video.key(), fromLine.video.key());
    EXPECT_EQ(fromFile[0].audio.codec, fromLine.audio.codec);
    EXPECT_EQ(fromFile[0].user, "op");
    EXPECT_EQ(fromFile[1].name, "yard");
    EXPECT_EQ(fromFile[1].script.size(), 1u);

    // Each string carries one refused value, such as fps=31, port=70000 or an unknown model.
    for (const char* bad :
         {"cam,model=R99C", "cam,fps=31", "cam,bitrate=31", "cam,colour=red", "cam,audio=MP3",
          "cam,audio-rate=9", "cam,port=70000", "cam,refuse=NO"}) {
        StreamerConfig config;
        EXPECT_FALSE(parseStreamerOptions(bad, config, &error)) << bad;
    }
}

// The ADPCM blocks decode with libavcodec into the tone they were made from.
TEST(AudioLoop, EveryCodecGivesDecodableBlocks) {
    // Pairs a simulator codec tag with the libavcodec decoder that must read it, and with the
    // samples one 256-byte block holds.
    struct Case {
        const char* codec;
        AVCodecID decoder;
        int samplesPerBlock;
    };
    for (const Case& c :
         {Case{"IPCM", AV_CODEC_ID_ADPCM_IMA_WAV, 505}, Case{"MPCM", AV_CODEC_ID_ADPCM_MS, 500},
          Case{"NPCM", AV_CODEC_ID_PCM_S16LE, 128}}) {
        AudioSettings settings;
        settings.codec = netlib::tagFromText(c.codec);
        std::string error;
        const auto loop = encodeAudioLoop(settings, &error);
        ASSERT_TRUE(loop) << c.codec << ": " << error;
        EXPECT_EQ(loop->samplesPerBlock, c.samplesPerBlock) << c.codec;
        // The loop must hold at least ten blocks, each exactly 256 bytes.
        ASSERT_GE(loop->blocks.size(), 10u);
        for (const auto& block : loop->blocks)
            ASSERT_EQ(block.size(), 256u) << c.codec;

        const AVCodec* codec = avcodec_find_decoder(c.decoder);
        media::CodecContextPtr context(avcodec_alloc_context3(codec));
        // The decoder is set up as 8 kHz mono with 256-byte blocks and the loop's bits per sample,
        // because the ADPCM decoders split packets by block_align.
        context->sample_rate = 8000;
        av_channel_layout_default(&context->ch_layout, 1);
        context->block_align = 256;
        context->bits_per_coded_sample = loop->bitsPerSample;
        ASSERT_EQ(avcodec_open2(context.get(), codec, nullptr), 0) << c.codec;
        media::PacketPtr packet = media::makePacket();
        media::FramePtr frame = media::makeFrame();
        av_new_packet(packet.get(), 256);
        // One whole block, block 3, is copied into a single packet.
        std::memcpy(packet->data, loop->blocks[3].data(), 256);
        ASSERT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
        // One block sent must yield one frame of exactly `samplesPerBlock` samples.
        ASSERT_EQ(avcodec_receive_frame(context.get(), frame.get()), 0);
        EXPECT_EQ(frame->nb_samples, c.samplesPerBlock) << c.codec;
        const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
        // The absolute peak must lie between 6000 and 10000, so the decoded tone is neither silent
        // nor near full scale (32767).
        int peak = 0;
        for (int i = 0; i < frame->nb_samples; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        EXPECT_GT(peak, 6000) << c.codec;
        EXPECT_LT(peak, 10000) << c.codec;
    }
}

// The audio script is sorted by time like the streamer script: length-over at 0.5 s first, jump at
// 1 s, full at 2 s last.
TEST(CameraAudioOptions, TakeTheAudioKeysAndRefuseBadValues) {
    MjpegConfig c;
    std::string error;
    ASSERT_TRUE(parseMjpegOptions(
        "door,audio=pcm,audioblocks=2,audio-script=2:full;1:jump=3;0.5:length-over", c, &error))
        << error;
    EXPECT_EQ(c.audio.content, AudioContent::Pcm);
    EXPECT_EQ(c.audio.blocks, 2);
    ASSERT_EQ(c.audio.script.size(), 3u);
    EXPECT_EQ(c.audio.script[0].kind, AudioEvent::Kind::LengthOver);
    EXPECT_EQ(c.audio.script[1].kind, AudioEvent::Kind::Jump);
    EXPECT_EQ(c.audio.script[1].value, 3);
    EXPECT_EQ(c.audio.script[2].atMs, 2000);
    // Refused: an unknown content, block counts of 9 and 0, and an unknown script event.
    for (const char* bad : {"door,audio=mp3", "door,audioblocks=9", "door,audioblocks=0",
                            "door,audio-script=1:sing"}) {
        MjpegConfig d;
        EXPECT_FALSE(parseMjpegOptions(bad, d, &error)) << bad;
    }
    MjpegConfig none;
    // "audio=none" is accepted and sets the content to None.
    ASSERT_TRUE(parseMjpegOptions("door,audio=none", none, &error));
    EXPECT_EQ(none.audio.content, AudioContent::None);
}

}  // namespace
}  // namespace vtl::camsim
