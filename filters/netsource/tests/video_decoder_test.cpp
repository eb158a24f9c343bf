/*
 * Exercises both decoder objects with frames from the platform encoder. encode makes the
 * compressed frames of a moving test pattern. store copies each one into a pool frame, the way the
 * network fills it: fourcc and 176x144 size in the format bytes, the frame type, and the display
 * index as the sequence. collect drains pictures through writeItem, the same call the pin uses.
 * The internal tests start the decoding thread only after setting an output format and check the
 * order of sequences and the fault count; the external test expects back exactly the bytes it
 * pushed.
 */
#include "filters/netsource/video_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

namespace vtl::netsource {
namespace {

using namespace std::chrono_literals;

struct FaultCounter : DecoderListener {
    // Runs on the decoding thread while the test thread reads the count, hence the atomic.
    void onDecoderFault(const char*) override { ++faults; }
    std::atomic<int> faults{0};
};

// Encoded frames of the test picture, in the order a camera sends them.
std::vector<media::EncodedFrame> encode(const char* fourcc, int count, int maxBFrames) {
    media::VideoEncoderConfig config;
    config.fourcc = media::makeFourcc(fourcc);
    config.width = 176;
    config.height = 144;
    // With B frames allowed, the encoder emits frames out of display order, which is what the
    // reordering test needs.
    config.maxBFrames = maxBFrames;
    config.gopSize = 10;
    std::string error;
    auto encoder = media::VideoEncoder::create(config, &error);
    EXPECT_TRUE(encoder) << error;
    media::TestPattern pattern(176, 144, "DECODE");
    media::FramePtr picture = media::allocPicture(176, 144, encoder->pixelFormat());
    std::vector<media::EncodedFrame> frames;
    for (int i = 0; i < count; ++i) {
        pattern.render(picture.get(), i, 0);
        encoder->encode(picture.get(), i, frames);
    }
    // Flushing collects the frames the encoder still held back because of B-frame delay.
    encoder->flush(frames);
    return frames;
}

FrameBuffer* store(FramePool& pool, const media::EncodedFrame& encoded, const char* fourcc) {
    FrameBuffer* f = pool.get(encoded.data.size());
    uint32_t codec = media::makeFourcc(fourcc);
    // The codec goes in the first four format bytes and width and height at offsets 14 and 16;
    // every frame of one stream carries the same three values.
    std::memcpy(&f->header.format.bytes[0], &codec, 4);
    const uint16_t w = 176, h = 144;
    std::memcpy(&f->header.format.bytes[14], &w, 2);
    std::memcpy(&f->header.format.bytes[16], &h, 2);
    f->header.frameType = encoded.frameType;
    f->header.sequence = static_cast<uint32_t>(encoded.index);  // display order
    f->length = static_cast<uint32_t>(encoded.data.size());
    std::memcpy(f->data(), encoded.data.data(), encoded.data.size());
    return f;
}

// Pops everything the decoder produces until `expected` pictures came or
// the time is up, writing each as the pin would.
std::vector<uint32_t> collect(VideoDecoderObject& decoder, size_t expected,
                              const OutputFormat& format, uint32_t length) {
    std::vector<uint32_t> sequences;
    media::PictureConverter converter;
    std::vector<uint8_t> sample(length);
    // Five seconds bounds the loop so a decoder that stalls fails the size check instead of
    // hanging the test.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (sequences.size() < expected && std::chrono::steady_clock::now() < deadline) {
        DeliveryItem* item = decoder.popWait(20);
        if (!item) continue;
        // Each picture must fill the whole sample; for rgb32 that is 176 * 144 * 4 = 101376 bytes.
        EXPECT_EQ(writeItem(*item, format, converter, sample.data(), sample.size()), length);
        sequences.push_back(item->header.sequence);
        decoder.release(item);
    }
    return sequences;
}

TEST(InternalDecoderTest, PicturesKeepTheirOwnHeadersThroughReorderingAndErrors) {
    FramePool pool;
    FaultCounter listener;
    InternalDecoder decoder(pool, &listener);
    decoder.setFrameRate(25);
    // The bottom-up flag is set, and 176 * 4 bytes per row matches the sample length handed to
    // collect.
    OutputFormat rgb32{0x100 | OutputFormat::kBottomUp, 176, 144, 176 * 4};
    decoder.setOutputFormat(rgb32);
    decoder.start();

    std::vector<media::EncodedFrame> frames = encode("MP4S", 20, 2);
    // Garble one frame that comes after B frames: it decodes to nothing (or
    // garbage), and the pictures after it must still carry their own headers.
    size_t broken = 0;
    // Starting at index 5 skips the opening key frame, so the garbled P frame falls after B
    // frames.
    for (size_t i = 5; i < frames.size(); ++i) {
        if (frames[i].frameType == 'P') {
            broken = i;
            std::memset(frames[i].data.data(), 0xFF, frames[i].data.size());
            break;
        }
    }
    ASSERT_NE(broken, 0u);
    // The decoder holds two pictures; feed it from a thread like the network does.
    std::thread feeder([&] {
        for (const auto& encoded : frames) {
            FrameBuffer* f = store(pool, encoded, "MP4S");
            // Waits while the decoder's count, queued frames plus ready pictures, is within one of
            // the queue's slots, so pushes keep pace with the decoding thread.
            while (decoder.count() >= CompressedQueue::kSlots - 1)
                std::this_thread::sleep_for(1ms);
            decoder.push(f);
            pool.release(f);
        }
    });
    // A live decoder keeps its last frames (B-frame delay) and the broken
    // frame may give no picture.
    const size_t expected = frames.size() - 4;
    std::vector<uint32_t> sequences = collect(decoder, expected, rgb32, 176 * 144 * 4);
    feeder.join();
    decoder.stop();
    ASSERT_EQ(sequences.size(), expected);
    // Strictly rising sequences show that no picture came out under a neighbour's header, not even
    // around the garbled frame.
    for (size_t i = 1; i < sequences.size(); ++i)
        EXPECT_LT(sequences[i - 1], sequences[i]);
    // A thrown exception in the decoding thread would have been reported through onDecoderFault.
    EXPECT_EQ(listener.faults, 0);
}

TEST(InternalDecoderTest, UnknownCodecIsConsumedWithoutPictures) {
    FramePool pool;
    InternalDecoder decoder(pool, nullptr);
    decoder.setFrameRate(25);
    // Any valid format will do, because no picture is expected; it only lets the decoding thread
    // start reading frames.
    decoder.setOutputFormat({0x4, 176, 144, 176});
    decoder.start();
    for (const auto& encoded : encode("MP4S", 5, 0)) {
        // The frames are real MPEG-4 data but are tagged with a fourcc no codec opens, so
        // decodeOne consumes them without sending anything.
        FrameBuffer* f = store(pool, encoded, "WXYZ");
        decoder.push(f);
        pool.release(f);
    }
    // Waits up to 100 * 5 ms = 500 ms for the decoding thread to drain the queue.
    for (int i = 0; i < 100 && decoder.count() > 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(decoder.count(), 0);
    EXPECT_EQ(decoder.pop(), nullptr);
    decoder.stop();
}

TEST(ExternalDecoderTest, DeliversCompressedFramesUnchanged) {
    FramePool pool;
    // The external kind has no thread, so the test pops right after pushing without calling start.
    ExternalDecoder decoder(pool);
    decoder.setFrameRate(25);
    std::vector<media::EncodedFrame> frames = encode("DX50", 4, 0);
    for (const auto& encoded : frames) {
        FrameBuffer* f = store(pool, encoded, "DX50");
        decoder.push(f);
        pool.release(f);
    }
    for (const auto& encoded : frames) {
        DeliveryItem* item = decoder.pop();
        ASSERT_NE(item, nullptr);
        // The item points at the frame's own bytes, so they must match the encoder's output byte
        // for byte and in push order.
        EXPECT_EQ(std::vector<uint8_t>(item->data, item->data + item->length), encoded.data);
        decoder.release(item);
    }
    EXPECT_EQ(decoder.pop(), nullptr);
}

}  // namespace
}  // namespace vtl::netsource
