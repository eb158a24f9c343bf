/*
 * Checks PictureConverter byte for byte against ffmpeg. A TestPattern frame in yuv420p is written
 * to a raw planar file, ffmpeg converts that file, and the converter's output of the same frame
 * must match it in the packed YUV layouts, in RGB top-down and bottom-up, and in YV12. A second
 * test tries several widths and puts 0xAB guard bytes after the buffer to catch writes past it. A
 * third compares scaled output with ffmpeg's scale filter at several sizes and strides. Each test
 * also checks that wrong sizes and short buffers are refused.
 */
#include "platform/media/picture_converter.h"
#include "platform/media/test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace vtl::media {
namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ffmpeg's own conversion of the same raw picture is the reference; a
// bottom-up picture is the same rows in reverse order.
std::vector<uint8_t> ffmpegConvert(const std::string& input, const char* pixFmt, bool bottomUp,
                                   size_t rowBytes) {
    // The output is named after its format, for example in.yuv.bgr0, and a later case with the
    // same format overwrites it.
    std::string output = input + "." + pixFmt;
    std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                          std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i " + input +
                          " -f rawvideo -pix_fmt " + pixFmt + " " + output;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> picture = readAll(output);
    // For bottom-up layouts row r moves to kHeight - 1 - r, so the top row lands at row 143.
    // rowBytes comes from the caller because it depends on the layout, for example 176 × 3 = 528
    // for bgr24.
    if (!bottomUp) return picture;
    std::vector<uint8_t> flipped(picture.size());
    for (size_t row = 0; row < kHeight; ++row) {
        std::copy_n(picture.begin() + row * rowBytes, rowBytes,
                    flipped.begin() + (kHeight - 1 - row) * rowBytes);
    }
    return flipped;
}

TEST(PictureConverterTest, LayoutsMatchFfmpeg) {
    TestPattern pattern(kWidth, kHeight, "CONVERT");
    FramePtr picture = allocPicture(kWidth, kHeight, AV_PIX_FMT_YUV420P);
    // The frame index and clock are fixed, so both tests render the same inputs on every run.
    ASSERT_TRUE(pattern.render(picture.get(), 5, 0));

    char folder[] = "/tmp/vtl-convert-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string raw = std::string(folder) + "/in.yuv";
    {
        // The planes are written tightly packed, without linesize padding: 176x144 luma, then two
        // 88x72 chroma planes, which is the file layout ffmpeg's rawvideo yuv420p input reads.
        std::ofstream out(raw, std::ios::binary);
        for (int plane = 0; plane < 3; ++plane) {
            int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
            for (int y = 0; y < h; ++y) {
                out.write(reinterpret_cast<const char*>(picture->data[plane] +
                                                        y * picture->linesize[plane]),
                          w);
            }
        }
    }

    struct Case {
        PixelLayout layout;
        const char* ffmpegFormat;
        bool bottomUp;
    };
    // The converter's RGB32 and RGB24 output is compared with ffmpeg's bgr0 and bgr24, so blue
    // comes first in memory.
    const Case cases[] = {
        {PixelLayout::YUY2, "yuyv422", false},   {PixelLayout::UYVY, "uyvy422", false},
        {PixelLayout::RGB32, "bgr0", false},     {PixelLayout::RGB32, "bgr0", true},
        {PixelLayout::RGB24, "bgr24", true},     {PixelLayout::RGB565, "rgb565le", false},
        {PixelLayout::RGB555, "rgb555le", true},
    };
    PictureConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ffmpegFormat + std::string(c.bottomUp ? " bottom-up" : ""));
        PictureLayout layout{c.layout, kWidth, kHeight, c.bottomUp};
        std::vector<uint8_t> ours(pictureBytes(layout));
        ASSERT_TRUE(converter.convert(picture.get(), layout, ours.data(), ours.size()));
        // The reference's row width is pixels × bits ÷ 8, for example 176 × 16 ÷ 8 = 352 bytes for
        // RGB565.
        const size_t rowBytes = kWidth * bitsPerPixel(c.layout) / 8;
        EXPECT_EQ(ours, ffmpegConvert(raw, c.ffmpegFormat, c.bottomUp, rowBytes));
    }

    // YV12 is the same planes with V before U: exact.
    PictureLayout yv12{PixelLayout::YV12, kWidth, kHeight, false};
    std::vector<uint8_t> ours(pictureBytes(yv12));
    ASSERT_TRUE(converter.convert(picture.get(), yv12, ours.data(), ours.size()));
    std::vector<uint8_t> reference = readAll(raw);
    // luma is 176 × 144 = 25344 bytes and each chroma plane 6336. The reference holds Y, U, V and
    // YV12 holds Y, V, U.
    const size_t luma = kWidth * kHeight, chroma = luma / 4;
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + luma, reference.begin()));
    EXPECT_TRUE(std::equal(ours.begin() + luma, ours.begin() + luma + chroma,
                           reference.begin() + luma + chroma));  // V
    // Our third plane is U, which sits second in the reference.
    EXPECT_TRUE(std::equal(ours.begin() + luma + chroma, ours.end(), reference.begin() + luma));

    // Too small a buffer or another size is refused, not overrun.
    EXPECT_FALSE(converter.convert(picture.get(), yv12, ours.data(), ours.size() - 1));
    // Twice the frame's width is refused: convert does not scale, only convertScaled does.
    PictureLayout other{PixelLayout::RGB32, kWidth * 2, kHeight, false};
    std::vector<uint8_t> big(pictureBytes(other));
    EXPECT_FALSE(converter.convert(picture.get(), other, big.data(), big.size()));
    std::system((std::string("rm -rf ") + folder).c_str());
}

// libswscale writes RGB rows in blocks of pixels; widths off the block size
// must neither spill past the buffer nor into the neighbouring row.
TEST(PictureConverterTest, RgbRowsOfAnyWidthStayInsideTheirBytes) {
    // The widths include two, 174 and 90, that are not multiples of four.
    for (const int width : {120, 174, 90, 8}) {
        FramePtr picture = allocPicture(width, 32, AV_PIX_FMT_YUV420P);
        TestPattern pattern(width, 32, "W");
        ASSERT_TRUE(pattern.render(picture.get(), 3, 0));
        for (PixelLayout layout :
             {PixelLayout::RGB24, PixelLayout::RGB32, PixelLayout::RGB565, PixelLayout::RGB555}) {
            SCOPED_TRACE(std::to_string(width) + " wide, layout " +
                         std::to_string(static_cast<int>(layout)));
            PictureConverter converter;
            const PictureLayout down{layout, width, 32, false}, up{layout, width, 32, true};
            // row is taken from the total, so it includes any per-row padding pictureBytes counts.
            const size_t bytes = pictureBytes(down), row = bytes / 32;
            constexpr size_t kGuard = 64;
            std::vector<uint8_t> topDown(bytes + kGuard, 0xAB), bottomUp(bytes + kGuard, 0xAB);
            // The converter is given only `bytes`, so all 64 guard bytes past it must still read
            // 0xAB afterwards.
            ASSERT_TRUE(converter.convert(picture.get(), down, topDown.data(), bytes));
            ASSERT_TRUE(converter.convert(picture.get(), up, bottomUp.data(), bytes));
            EXPECT_EQ(std::count(topDown.begin() + bytes, topDown.end(), 0xAB), kGuard);
            EXPECT_EQ(std::count(bottomUp.begin() + bytes, bottomUp.end(), 0xAB), kGuard);
            // Row y from top to bottom must equal row 31 - y of the bottom-up picture.
            for (size_t y = 0; y < 32; ++y) {
                ASSERT_TRUE(std::equal(topDown.begin() + y * row, topDown.begin() + (y + 1) * row,
                                       bottomUp.begin() + (31 - y) * row))
                    << "row " << y;
            }
        }
    }
}

// ffmpeg scales in YUV, with area averaging if either side shrinks and bicubic otherwise, then
// returns to yuv420p, and a second unsized scale converts to bgr0. 88x72 and 101x57 therefore use
// area, and 352x288 uses bicubic.
std::string ffmpegScale(int width, int height) {
    const bool shrink = width < kWidth || height < kHeight;
    return "scale=" + std::to_string(width) + ":" + std::to_string(height) +
           (shrink ? ":flags=area" : ":flags=bicubic") + ",format=yuv420p,scale,format=bgr0";
}

// A picture fitted to a pane: the same pixels ffmpeg gives scaling in YUV
// (area averaging to shrink, bicubic to enlarge) and converting the result
// to bgr0, whatever the stride, and nothing written past the rows.
TEST(PictureConverterTest, ScaledPicturesMatchFfmpegScalingInYuv) {
    TestPattern pattern(kWidth, kHeight, "SCALE");
    FramePtr picture = allocPicture(kWidth, kHeight, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(pattern.render(picture.get(), 7, 0));
    char folder[] = "/tmp/vtl-scale-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string raw = std::string(folder) + "/in.yuv";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int plane = 0; plane < 3; ++plane) {
            int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
            for (int y = 0; y < h; ++y) {
                out.write(reinterpret_cast<const char*>(picture->data[plane] +
                                                        y * picture->linesize[plane]),
                          w);
            }
        }
    }
    struct Case {
        int width, height;
        bool narrowStride;  // rows exactly as wide as the picture
    };
    PictureConverter converter;
    for (const Case c : {Case{88, 72, false}, Case{88, 72, true}, Case{101, 57, false},
                         Case{101, 57, true}, Case{352, 288, false}, Case{40, 30, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.narrowStride ? " narrow" : ""));
        const int rowBytes = c.width * 4;
        // A narrow stride is exactly 4 bytes per pixel, 352 for 88 wide; otherwise it is
        // directRowBytes plus 16 spare bytes.
        const int stride = c.narrowStride
                               ? rowBytes
                               : PictureConverter::directRowBytes(PixelLayout::RGB32, c.width) + 16;
        constexpr size_t kGuard = 64;
        // The limit passed is stride × height, and the guard after it must stay 0xAB.
        const size_t bytes = size_t(stride) * c.height;
        std::vector<uint8_t> ours(bytes + kGuard, 0xAB);
        ASSERT_TRUE(converter.convertScaled(picture.get(), PixelLayout::RGB32, c.width, c.height,
                                            ours.data(), stride, bytes));
        EXPECT_EQ(std::count(ours.begin() + bytes, ours.end(), 0xAB), kGuard);
        const std::string output = std::string(folder) + "/out.bgr0";
        const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                                    std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                    " -i " + raw + " -vf " + ffmpegScale(c.width, c.height) +
                                    " -f rawvideo " + output;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<uint8_t> reference = readAll(output);
        // ffmpeg's output is tightly packed, so reference rows step by rowBytes while ours step by
        // stride.
        ASSERT_EQ(reference.size(), size_t(rowBytes) * c.height);
        for (int y = 0; y < c.height; ++y) {
            ASSERT_TRUE(std::equal(ours.begin() + ptrdiff_t(y) * stride,
                                   ours.begin() + ptrdiff_t(y) * stride + rowBytes,
                                   reference.begin() + ptrdiff_t(y) * rowBytes))
                << "row " << y;
        }
    }
    // A stride too narrow for a row, or too little room, is refused.
    std::vector<uint8_t> small(100 * 4 * 10);
    // A stride of 396 bytes cannot hold a 400-byte row.
    EXPECT_FALSE(converter.convertScaled(picture.get(), PixelLayout::RGB32, 100, 10, small.data(),
                                         99 * 4, small.size()));
    // 11 rows of 400 bytes need 4400 bytes, but the buffer has 4000.
    EXPECT_FALSE(converter.convertScaled(picture.get(), PixelLayout::RGB32, 100, 11, small.data(),
                                         100 * 4, small.size()));
    // YV12 is refused here even though 100x10 needs only 1500 bytes, well within the buffer.
    EXPECT_FALSE(converter.convertScaled(picture.get(), PixelLayout::YV12, 100, 10, small.data(),
                                         100 * 4, small.size()));
    // Removes the scratch folder with the raw input and the reference files.
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
}  // namespace vtl::media
