// The JPEG decoder against files made by libjpeg-turbo's own tools and
// decoded independently by ImageMagick.
//
// Recipe (run by the test, in its scratch folder):
//   convert rose: -resize 96x64! src.ppm       ImageMagick's built-in picture
//   cjpeg -sample 2x2 src.ppm > s420.jpg        4:2:0 (2x1: 4:2:2, 1x1: 4:4:4)
//   cjpeg -grayscale / -progressive             grey, progressive
//   cjpeg -arithmetic / -sample 4x1             refused: arithmetic, 4:1:1
//   convert src.ppm -colorspace CMYK cmyk.jpg   refused: four components
//   the 4:2:0 file with its SOF0 marker turned into SOF1, and cut in half

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/media/jpeg_decoder.h"
#include "platform/os/testing/command.h"

namespace vtl::media {
namespace {

namespace fs = std::filesystem;
using os::testing::commandOutput;

// Files made in the folder stay between runs, which is what lets make() skip the ones that already
// exist.
fs::path scratch() {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    const fs::path path = fs::path(dir ? dir : "/tmp") / "jpeg";
    fs::create_directories(path);
    return path;
}

// A missing file gives an empty vector, which the callers assert against.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Makes `name` from the source picture with `command` (the file names are
// filled in), once per run.
fs::path make(const std::string& name, const std::string& command) {
    // Every case is built from one shared source, ImageMagick's built-in rose. The "!" in the
    // command forces it to exactly 96x64.
    const fs::path dir = scratch();
    const fs::path source = dir / "src.ppm";
    if (!fs::exists(source))
        commandOutput("convert rose: -resize 96x64! '" + source.string() + "'");
    const fs::path out = dir / name;
    // An existing output is reused, so a changed command has no effect until the scratch folder is
    // cleared.
    if (!fs::exists(out)) {
        std::string c = command;
        // Each SRC and OUT becomes the quoted path, so "cjpeg SRC > OUT" runs cjpeg on
        // '<dir>/src.ppm' and writes '<dir>/<name>'.
        for (size_t at; (at = c.find("SRC")) != std::string::npos;)
            c.replace(at, 3, "'" + source.string() + "'");
        for (size_t at; (at = c.find("OUT")) != std::string::npos;)
            c.replace(at, 3, "'" + out.string() + "'");
        commandOutput(c);
    }
    return out;
}

// This is PSNR in dB over byte pairs. Unequal or empty inputs give 0, which fails every threshold,
// and identical inputs give 99. A mean squared error of 1 gives 10·log10(65025) ≈ 48.1 dB, which
// clears the 45 dB bar below.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

struct Accepted {
    const char* name;
    const char* command;
};

class JpegAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(JpegAccepted, DecodesLikeImageMagickInBothOrders) {
    const fs::path file = make(GetParam().name, GetParam().command);
    std::vector<uint8_t> jpeg = readFile(file);
    ASSERT_FALSE(jpeg.empty()) << "could not make " << file;
    // Only the first FF C0 pair is rewritten. The file is written back so that ImageMagick's
    // reference is made from the same bytes the decoder reads.
    if (std::string(GetParam().name) == "sof1.jpg") {
        // The baseline file announced as extended sequential.
        for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                jpeg[i + 1] = 0xC1;
                break;
            }
        }
        writeFile(file, jpeg);
    }
    JpegInfo info;
    ASSERT_EQ(inspectJpeg(jpeg, &info), kJpegOk);
    ASSERT_EQ(info.width, 96);
    ASSERT_EQ(info.height, 64);

    const fs::path raw = file.string() + ".rgb";
    // ImageMagick decodes the file on its own to packed 8-bit RGB, and that is the reference.
    commandOutput("convert '" + file.string() + "' -depth 8 'rgb:" + raw.string() + "'");
    const std::vector<uint8_t> expected = readFile(raw);
    ASSERT_EQ(expected.size(), 96u * 64u * 3u);

    // Rows wider than the picture: the decoder keeps to the stride.
    const int stride = 96 * 3 + 8;
    // Both buffers are filled with 0xEE, so the 8 spare bytes after each 288-byte row show any
    // write past the picture.
    std::vector<uint8_t> rgb(size_t(stride) * 64, 0xEE), bgr(rgb.size(), 0xEE);
    JpegDecoder decoder;
    ASSERT_EQ(decoder.decode(jpeg, {rgb.data(), rgb.size(), 96, 64, stride, PixelOrder::Rgb}),
              kJpegOk);
    ASSERT_EQ(decoder.decode(jpeg, {bgr.data(), bgr.size(), 96, 64, stride, PixelOrder::Bgr}),
              kJpegOk);
    std::vector<uint8_t> packed, swapped;
    // Only the picture bytes of each row are gathered, and the BGR output is swapped back to RGB
    // so the two orders can be compared exactly.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            const uint8_t* p = &rgb[size_t(y * stride + x * 3)];
            const uint8_t* q = &bgr[size_t(y * stride + x * 3)];
            packed.insert(packed.end(), p, p + 3);
            swapped.insert(swapped.end(), {q[2], q[1], q[0]});
        }
        EXPECT_EQ(rgb[size_t(y * stride + 96 * 3)], 0xEE) << "row " << y << " ran over";
    }
    // 45 dB leaves room for small rounding differences between this decoder and ImageMagick's.
    EXPECT_GE(psnr(packed, expected), 45.0);
    EXPECT_EQ(packed, swapped);
    // A grey picture must come out with equal R, G and B in every pixel.
    if (info.components == 1) {
        for (size_t i = 0; i < packed.size(); i += 3)
            ASSERT_TRUE(packed[i] == packed[i + 1] && packed[i] == packed[i + 2]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegAccepted,
    ::testing::Values(Accepted{"s420.jpg", "cjpeg -sample 2x2 -quality 90 SRC > OUT"},
                      Accepted{"s422.jpg", "cjpeg -sample 2x1 -quality 90 SRC > OUT"},
                      Accepted{"s444.jpg", "cjpeg -sample 1x1 -quality 90 SRC > OUT"},
                      Accepted{"grey.jpg", "cjpeg -grayscale SRC > OUT"},
                      Accepted{"progressive.jpg", "cjpeg -progressive SRC > OUT"},
                      Accepted{"sof1.jpg", "cjpeg -sample 2x2 SRC > OUT"}),
    [](const auto& info) {
        // The test name is the file name up to its dot, for example "s420".
        std::string n = info.param.name;
        return n.substr(0, n.find('.'));
    });

TEST(JpegRefused, ArithmeticSubsampled411CmykTruncatedAndWrongSize) {
    struct Case {
        const char* name;
        const char* command;
    };
    const Case cases[] = {
        {"arithmetic.jpg", "cjpeg -arithmetic SRC > OUT"},
        {"s411.jpg", "cjpeg -sample 4x1 SRC > OUT"},
        {"cmyk.jpg", "convert SRC -colorspace CMYK OUT"},
    };
    JpegDecoder decoder;
    std::vector<uint8_t> out(96 * 64 * 3);
    // One target is reused for every file; any negative code counts as a refusal.
    const JpegDecoder::Target target{out.data(), out.size(), 96, 64, 96 * 3, PixelOrder::Bgr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = readFile(make(c.name, c.command));
        ASSERT_FALSE(jpeg.empty());
        EXPECT_LT(decoder.decode(jpeg, target), 0);
    }
    const auto whole = readFile(make("s420.jpg", "cjpeg -sample 2x2 -quality 90 SRC > OUT"));
    // The intact 4:2:0 file decodes, so the refusals that follow come from the cuts alone.
    ASSERT_EQ(decoder.decode(whole, target), kJpegOk);
    // Cut anywhere in the scan or before it.
    for (size_t keep : {whole.size() / 2, whole.size() - 3, size_t{100}, size_t{3}}) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(keep));
        EXPECT_LT(decoder.decode(cut, target), 0) << keep << " bytes";
    }
    // A picture of another size never lands in the caller's rows.
    const JpegDecoder::Target smaller{out.data(), out.size(), 48, 32, 48 * 3, PixelOrder::Bgr};
    EXPECT_EQ(decoder.decode(whole, smaller), kJpegWrongSize);
    const JpegDecoder::Target shortBuffer{out.data(), out.size() - 1, 96,
                                          64,         96 * 3,         PixelOrder::Bgr};
    // The size matches, but the buffer is one byte short of 96 × 64 × 3.
    EXPECT_EQ(decoder.decode(whole, shortBuffer), kJpegSmallBuffer);
    // And the decoder still works afterwards.
    EXPECT_EQ(decoder.decode(whole, target), kJpegOk);
}

TEST(JpegEncode, MakesABaselinePictureTheDecoderReadsBack) {
    std::vector<uint8_t> rgb(64 * 48 * 3);
    // i / 3 is the pixel index and % 64 its column, so every row is the same horizontal ramp from
    // 0 to 252 in steps of 4, equal in all three channels.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t((i / 3 % 64) * 4);
    const auto jpeg = encodeJpeg(rgb, 64, 48, 95);
    ASSERT_TRUE(jpeg);
    JpegInfo info;
    ASSERT_EQ(inspectJpeg(*jpeg, &info), kJpegOk);
    // 0xC0 is the SOF0 marker of baseline sequential JPEG.
    EXPECT_EQ(info.frameMarker, 0xC0);
    std::vector<uint8_t> back(rgb.size());
    JpegDecoder decoder;
    ASSERT_EQ(decoder.decode(*jpeg, {back.data(), back.size(), 64, 48, 64 * 3, PixelOrder::Rgb}),
              kJpegOk);
    // The bar is lower than the 45 dB above because this is a round trip through lossy encoding at
    // quality 95.
    EXPECT_GE(psnr(back, rgb), 35.0);
}

}  // namespace
}  // namespace vtl::media
