// Decoded pictures in every output layout against ffmpeg's decoding and
// conversion of the same packets.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "filters/netsource/video_decoder.h"
#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

namespace vtl::netsource {
namespace {
using namespace std::chrono_literals;

// A 176x144 picture keeps each encode and ffmpeg run short; 12 frames at a group size of 6 give
// two groups of pictures per codec.
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 12;

// Returns the whole file as bytes; a file that cannot be opened yields an empty vector, which the
// size check at the call then reports.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Peak signal-to-noise ratio in dB over `size` bytes, 10·log10(255²·size / sum of squared
// differences); identical buffers return 99 instead of dividing by zero. Example: every byte off
// by exactly 1 gives sum = size and 10·log10(65025) ≈ 48.1 dB, which fails the 50 dB bar used
// below.
double psnr(const uint8_t* a, const uint8_t* b, size_t size) {
    double sum = 0;
    for (size_t i = 0; i < size; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(size) / sum);
}

// Pairs a layout the pin can deliver with the ffmpeg -pix_fmt name whose raw output has the same
// bytes per pixel.
struct Layout {
    media::PixelLayout layout;
    const char* ffmpegFormat;
};
const Layout kLayouts[] = {
    {media::PixelLayout::YUY2, "yuyv422"},    {media::PixelLayout::UYVY, "uyvy422"},
    {media::PixelLayout::YV12, "yuv420p"},    {media::PixelLayout::RGB32, "bgr0"},
    {media::PixelLayout::RGB24, "bgr24"},     {media::PixelLayout::RGB565, "rgb565le"},
    {media::PixelLayout::RGB555, "rgb555le"},
};

// ffmpeg's pictures are top-down; YV12 has V before U. Rearranges one of
// ffmpeg's pictures into the layout the pin delivers.
std::vector<uint8_t> asDelivered(const uint8_t* picture, const media::PictureLayout& layout) {
    // Starts from a plain copy, so layouts that are neither YV12 nor bottom-up come back
    // unchanged.
    const size_t bytes = media::pictureBytes(layout);
    std::vector<uint8_t> out(picture, picture + bytes);
    if (layout.layout == media::PixelLayout::YV12) {
        // At 176x144 the luma plane is 25344 bytes and each chroma plane 6336; ffmpeg writes U
        // then V, so the two planes are swapped into V, U order.
        const size_t luma = size_t(kWidth) * kHeight, chroma = luma / 4;
        std::copy_n(picture + luma + chroma, chroma, out.begin() + luma);
        std::copy_n(picture + luma, chroma, out.begin() + luma + chroma);
    } else if (layout.bottomUp) {
        // Row length follows from the total size, e.g. 176·4 = 704 bytes for RGB32; source row y
        // lands at row kHeight-1-y.
        const size_t row = bytes / kHeight;
        for (int y = 0; y < kHeight; ++y) {
            std::copy_n(picture + y * row, row, out.begin() + (kHeight - 1 - y) * row);
        }
    }
    return out;
}

// Each codec is encoded once, then decoded by the internal decoder into every layout and compared
// picture by picture with ffmpeg's reference.
TEST(DecodeFormatsTest, EveryCodecInEveryLayoutMatchesFfmpeg) {
    struct Codec {
        const char* fourcc;
        const char* demuxer;
        int maxBFrames;
    };
    // The demuxer is ffmpeg's -f name for the codec's raw elementary stream; maxBFrames is 2 only
    // for the codecs that take B frames here.
    const Codec codecs[] = {{"MP4S", "m4v", 2},       {"DX50", "m4v", 0},  {"MPG1", "mpegvideo", 2},
                            {"MPG2", "mpegvideo", 2}, {"H263", "h263", 0}, {"MJPG", "mjpeg", 0}};
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/vtl-formats-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string dir = folder;

    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.fourcc);
        media::VideoEncoderConfig config;
        config.fourcc = media::makeFourcc(codec.fourcc);
        config.width = kWidth;
        config.height = kHeight;
        config.gopSize = 6;
        config.maxBFrames = codec.maxBFrames;
        std::string error;
        auto encoder = media::VideoEncoder::create(config, &error);
        ASSERT_TRUE(encoder) << error;
        media::TestPattern pattern(kWidth, kHeight, codec.fourcc);
        media::FramePtr picture = media::allocPicture(kWidth, kHeight, encoder->pixelFormat());
        std::vector<media::EncodedFrame> frames;
        for (int i = 0; i < kFrames; ++i) {
            pattern.render(picture.get(), i, 0);
            // The frame number goes in as the frame's index and comes back as EncodedFrame::index;
            // it becomes the sequence the decoder reports and so selects the matching reference
            // picture. flush then emits the frames the encoder still holds.
            encoder->encode(picture.get(), i, frames);
        }
        encoder->flush(frames);
        const std::string stream = dir + "/" + codec.fourcc + ".es";
        {
            std::ofstream out(stream, std::ios::binary);
            for (const auto& f : frames)
                out.write(reinterpret_cast<const char*>(f.data.data()), f.data.size());
        }

        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(l.ffmpegFormat);
            // Relies on the enum's order: every layout from RGB32 on is RGB and is taken as
            // bottom-up, matching the kBottomUp flag set on the output format below.
            const bool rgb = l.layout >= media::PixelLayout::RGB32;
            const media::PictureLayout layout{l.layout, kWidth, kHeight, rgb};
            const size_t bytes = media::pictureBytes(layout);
            const std::string reference = stream + "." + l.ffmpegFormat;
            // -fps_mode passthrough keeps ffmpeg from dropping or repeating frames, so the
            // reference holds exactly one picture per encoded frame, which the size check relies
            // on.
            const std::string command =
                "ffmpeg -v error -y -f " + std::string(codec.demuxer) + " -i " + stream +
                " -fps_mode passthrough -f rawvideo -pix_fmt " + l.ffmpegFormat + " " + reference;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const std::vector<uint8_t> expected = readAll(reference);
            ASSERT_EQ(expected.size(), bytes * kFrames);

            FramePool pool;
            InternalDecoder decoder(pool, nullptr);
            decoder.setFrameRate(25);
            OutputFormat format;
            format.code = static_cast<uint32_t>(l.layout) | (rgb ? OutputFormat::kBottomUp : 0);
            format.width = kWidth;
            format.height = kHeight;
            decoder.setOutputFormat(format);
            decoder.start();
            int compared = 0;
            media::PictureConverter converter;
            // Four bytes a pixel fits the largest layout, RGB32.
            std::vector<uint8_t> sample(size_t(kWidth) * kHeight * 4);
            // Drains every decoded picture now ready. writeItem must fill exactly one picture of
            // the layout; a picture that differs from the reference still passes at 50 dB or more,
            // so small rounding differences in conversion are accepted.
            auto collect = [&] {
                while (DeliveryItem* item = decoder.pop()) {
                    const size_t index = item->header.sequence;
                    ASSERT_EQ(writeItem(*item, format, converter, sample.data(), sample.size()),
                              bytes);
                    const auto want = asDelivered(expected.data() + index * bytes, layout);
                    if (std::memcmp(sample.data(), want.data(), bytes) != 0) {
                        EXPECT_GE(psnr(sample.data(), want.data(), bytes), 50.0)
                            << "frame " << index;
                    }
                    ++compared;
                    decoder.release(item);
                }
            };
            for (const auto& encoded : frames) {
                FrameBuffer* f = pool.get(encoded.data.size());
                // The header's format bytes carry the fourcc at offset 0 and width and height as
                // 16-bit values at offsets 14 and 16.
                std::memcpy(f->header.format.bytes.data(), &config.fourcc, 4);
                const uint16_t w = kWidth, h = kHeight;
                std::memcpy(&f->header.format.bytes[14], &w, 2);
                std::memcpy(&f->header.format.bytes[16], &h, 2);
                f->header.frameType = encoded.frameType;
                f->header.sequence = static_cast<uint32_t>(encoded.index);
                f->length = static_cast<uint32_t>(encoded.data.size());
                std::memcpy(f->data(), encoded.data.data(), encoded.data.size());
                decoder.push(f);
                pool.release(f);
                // Paces the input: while more than one frame waits in the decoder, drains and
                // sleeps 2 ms, for at most 100 rounds (about 200 ms) per packet.
                for (int wait = 0; wait < 100 && decoder.count() > 1; ++wait) {
                    collect();
                    std::this_thread::sleep_for(2ms);
                }
            }
            // About 100 ms more for the last pictures to come out before the decoder stops.
            for (int wait = 0; wait < 50; ++wait) {
                collect();
                std::this_thread::sleep_for(2ms);
            }
            decoder.stop();
            // Live decoding keeps the last frames of a B-frame stream.
            EXPECT_GE(compared, kFrames - 3);
        }
    }
    // Removes the folder with the elementary streams and all reference files.
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace vtl::netsource
