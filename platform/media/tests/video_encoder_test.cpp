/*
 * Encodes 30-picture test-pattern streams for each FourCC the encoder supports and checks three
 * things: one compressed frame comes out per picture, B frames appear only when asked for, and
 * every frame decodes again. Refusals of an unknown FourCC or a zero width are also checked. A
 * last test shows that TestPattern draws a changing picture with its text burned in, refuses a
 * wrongly sized picture, and that fourccText turns a FourCC back into its text.
 */
#include "platform/media/video_encoder.h"
#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"

#include <gtest/gtest.h>

#include <map>

namespace vtl::media {
namespace {

struct Stream {
    std::vector<EncodedFrame> frames;
    std::string error;
};

// A GOP of 12 puts three key frames into 30 pictures. When create fails, the stream comes back
// with `error` set and no frames, which the caller's assertions report.
Stream encodeStream(const char* fourcc, int width, int height, int count, int maxBFrames) {
    Stream stream;
    VideoEncoderConfig config;
    config.fourcc = makeFourcc(fourcc);
    config.width = width;
    config.height = height;
    config.gopSize = 12;
    config.maxBFrames = maxBFrames;
    auto encoder = VideoEncoder::create(config, &stream.error);
    if (!encoder) return stream;
    TestPattern pattern(width, height, "CAM 1");
    FramePtr picture = allocPicture(width, height, encoder->pixelFormat());
    for (int i = 0; i < count; ++i) {
        // The third argument starts at a fixed large value and steps by 40 for each picture.
        EXPECT_TRUE(pattern.render(picture.get(), i, 1'765'000'000'000 + i * 40));
        EXPECT_TRUE(encoder->encode(picture.get(), i, stream.frames));
    }
    // With maxBFrames 2 the encoder holds pictures back for reordering; without this flush fewer
    // than 30 frames come out and the size check fails.
    EXPECT_TRUE(encoder->flush(stream.frames));
    return stream;
}

// Decodes every frame on its own packet, as a receiver would.
int decodeAll(AVCodecID id, const std::vector<EncodedFrame>& frames) {
    // Returns -1 when the decoder cannot be opened or refuses a packet; otherwise the count of
    // pictures, including those drained at the end.
    const AVCodec* codec = avcodec_find_decoder(id);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return -1;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    int decoded = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) >= 0)
            ++decoded;
    };
    for (const EncodedFrame& f : frames) {
        packet->data = const_cast<uint8_t*>(f.data.data());
        packet->size = static_cast<int>(f.data.size());
        if (avcodec_send_packet(context.get(), packet.get()) < 0) return -1;
        receive();
    }
    // A null packet puts the decoder into draining, so pictures it held for B-frame reordering
    // still come out and are counted.
    avcodec_send_packet(context.get(), nullptr);
    receive();
    return decoded;
}

TEST(VideoEncoderTest, EveryStreamCodecEncodesDecodableFrames) {
    struct Case {
        const char* fourcc;
        int width, height, maxBFrames;
        bool expectB;
    };
    // expectB is true only where maxBFrames is 2 and the codec can use B frames. H263 at 720×576
    // is not one of the plain H.263 sizes, so create switches it to H.263+; 352×288 stays plain.
    const Case cases[] = {
        {"MP4S", 352, 288, 2, true},  {"DX50", 720, 576, 0, false}, {"H263", 352, 288, 0, false},
        {"H263", 720, 576, 0, false}, {"MJPG", 320, 240, 0, false}, {"MPG1", 352, 288, 2, true},
        {"MPG2", 720, 480, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.width));
        Stream stream = encodeStream(c.fourcc, c.width, c.height, 30, c.maxBFrames);
        ASSERT_EQ(stream.error, "");
        // Exactly one compressed frame per input picture: 30 in, 30 out.
        ASSERT_EQ(stream.frames.size(), 30u);
        std::map<char, int> types;
        for (const EncodedFrame& f : stream.frames)
            ++types[f.frameType];
        EXPECT_EQ(stream.frames.front().frameType, 'I');
        EXPECT_EQ(types['B'] > 0, c.expectB);
        if (std::string(c.fourcc) == "MJPG") {
            // The encoder forces a GOP of 1 for MJPEG, so all 30 frames are intra.
            EXPECT_EQ(types['I'], 30);
        }
        // The decoder is chosen from the FourCC alone, so the H.263+ stream made for 720×576 must
        // decode with the H.263 decoder too.
        EXPECT_EQ(decodeAll(videoCodecForFourcc(makeFourcc(c.fourcc)), stream.frames), 30);
    }
}

TEST(VideoEncoderTest, UnknownCodecOrSizeIsRefusedWithAReason) {
    std::string error;
    VideoEncoderConfig config;
    config.fourcc = makeFourcc("WXYZ");
    EXPECT_FALSE(VideoEncoder::create(config, &error));
    // create prefixes its reason with the FourCC text, so the message names "WXYZ".
    EXPECT_NE(error.find("WXYZ"), std::string::npos);
    config.fourcc = makeFourcc("MP4S");
    config.width = 0;
    // A known codec with width 0 is still refused, with the size-or-rate reason.
    EXPECT_FALSE(VideoEncoder::create(config, &error));
}

TEST(TestPatternTest, FramesDifferAndTextIsBurnedIn) {
    TestPattern pattern(176, 144, "LOBBY");
    FramePtr a = allocPicture(176, 144, AV_PIX_FMT_YUV420P);
    FramePtr b = allocPicture(176, 144, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(pattern.render(a.get(), 0, 0));
    ASSERT_TRUE(pattern.render(b.get(), 1, 1000));
    int differing = 0;
    for (int y = 0; y < 144; ++y) {
        for (int x = 0; x < 176; ++x) {
            differing += a->data[0][y * a->linesize[0] + x] != b->data[0][y * b->linesize[0] + x];
        }
    }
    // More than 5% of the luma samples must change between two frames: 176 × 144 / 20 = 1267
    // samples.
    EXPECT_GT(differing, 176 * 144 / 20);
    // The name line's backing box is black with white glyph pixels in it.
    const int nameRow = 144 - 3 * 10 + 3;
    // nameRow = 144 − 30 + 3 = 117. The loop scans 30 pixels, x from 2 to 31, and counts luma 235,
    // white in limited range.
    int white = 0;
    for (int x = 2; x < 2 + 5 * 6; ++x)
        white += a->data[0][nameRow * a->linesize[0] + x] == 235;
    EXPECT_GT(white, 3);
    FramePtr wrongSize = allocPicture(64, 64, AV_PIX_FMT_YUV420P);
    // A 64×64 picture does not match the pattern's 176×144 and is refused.
    EXPECT_FALSE(pattern.render(wrongSize.get(), 0, 0));
    EXPECT_EQ(fourccText(makeFourcc("DX50")), "DX50");
}

}  // namespace
}  // namespace vtl::media
