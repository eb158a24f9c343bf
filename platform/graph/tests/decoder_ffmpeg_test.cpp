// The graph's decoding against ffmpeg's on the same packets: Connect puts
// the decoder between a compressed source and a sink that asks for RGB32,
// and every picture must match what `ffmpeg -pix_fmt bgra` makes of the
// same MPEG-4 stream.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/graph/event_codes.h"
#include "platform/graph/tests/graph_test_support.h"

namespace vtl::graph::test {
namespace {

// Each RGB32 picture is 320 × 240 × 4 = 307200 bytes, so the reference file must hold 30 × 307200
// = 9216000 bytes.
constexpr int kWidth = 320, kHeight = 240, kFrames = 30;

TestSourceConfig mpeg4Source() {
    TestSourceConfig c;
    c.width = kWidth;
    c.height = kHeight;
    c.fourcc = fourcc("MP4S");
    c.frameCount = kFrames;
    c.gopSize = 12;
    c.maxBFrames = 2;               // reordering must come out in display order on both sides
    c.clockMs = 1'700'000'000'000;  // the same burned-in time, so both runs encode alike
    return c;
}

// With height 0 the pattern carries no format, so either orientation fits; a nonzero height sets
// only the height, and -1 asks for a top-down picture.
MediaType pattern(const Guid& subtype, int32_t height = 0) {
    MediaType type;
    type.majorType = major::kVideo;
    type.subtype = subtype;
    if (height) {
        VideoInfo info;
        info.height = height;
        type.format = info;
    }
    return type;
}

// Builds a new graph for every call, copies each grabbed sample's bytes in arrival order, and
// reports through decoderInserted whether a filter of the decoder class ended up in the graph; the
// first event must be completion.
std::vector<std::vector<uint8_t>> runToEnd(const MediaType& wanted, bool* decoderInserted) {
    std::vector<std::vector<uint8_t>> samples;
    ComPtr<Graph> graph = createGraph();
    ComPtr<Filter> source = addTestSource(graph.get(), mpeg4Source());
    ComPtr<Filter> grabber = addGrabber(graph.get(), wanted, [&](const GrabbedSample& s) {
        samples.emplace_back(s.data, s.data + s.length);
    });
    EXPECT_EQ(graph->Connect(pinOf(source.get(), 0).get(), pinOf(grabber.get(), 0).get()),
              com::S_OK);
    ComPtr<Filter> decoder;
    *decoderInserted = graph->FindFilterByClass(kVideoDecoderClsid, decoder.put()) == com::S_OK;
    EXPECT_EQ(graph->Run(), com::S_OK);
    GraphEvent event;
    EXPECT_EQ(graph->GetEvent(&event, 20000), com::S_OK);
    EXPECT_EQ(event.code(), event::kComplete);
    graph->Stop();
    return samples;
}

// Averages the squared byte differences over the three colour channels and turns that into
// decibels: if every colour byte differs by 1 the mean is 1 and the result is 10·log10(65025) ≈
// 48.1 dB, which already fails the 50 dB bound below.
double psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double squared = 0;
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t c = 0; c < 3; ++c) {  // B, G, R; the fourth byte is padding
            const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            squared += d * d;
        }
    }
    // Identical pictures would mean dividing by zero, so they get infinity.
    if (squared == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (squared / double(pixels * 3)));
}

TEST(Decoder, ConnectInsertsItAndItsPicturesEqualFfmpegs) {
    const std::string scratch =
        std::getenv("VANTREL_TEST_SCRATCH") ? std::getenv("VANTREL_TEST_SCRATCH") : "/tmp";
    const std::string stream = scratch + "/decoder_test.m4v";
    const std::string reference = scratch + "/decoder_test.bgra";

    bool inserted = false;
    // This sink takes MPEG-4 itself, so what it grabs are the compressed packets, one for each
    // frame.
    const auto packets = runToEnd(pattern(subtype::kMP4S), &inserted);
    EXPECT_FALSE(inserted) << "a sink taking MPEG-4 needs no decoder";
    ASSERT_EQ(packets.size(), size_t{kFrames});
    {
        // The packets are written back to back as a raw elementary stream; the scope closes the
        // file before ffmpeg reads it.
        std::ofstream out(stream, std::ios::binary | std::ios::trunc);
        for (const auto& p : packets)
            out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    }

    // Asking for top-down RGB32 leaves Connect no direct match, so a decoder has to be inserted.
    const auto pictures = runToEnd(pattern(subtype::kRGB32, -1), &inserted);
    EXPECT_TRUE(inserted) << "Connect puts the registered decoder in between";
    ASSERT_EQ(pictures.size(), size_t{kFrames});

    // The bgra pixel format writes bytes in the same B, G, R and padding order that psnr reads
    // from the grabbed RGB32 pictures.
    const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -f m4v -i '" + stream +
                                "' -pix_fmt bgra -f rawvideo '" + reference + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(reference, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    constexpr size_t kPictureBytes = size_t{kWidth} * kHeight * 4;
    ASSERT_EQ(expected.size(), kPictureBytes * kFrames);

    // Starts at infinity, so a run where every frame is identical keeps it there and is recorded
    // as exact.
    double worst = INFINITY;
    for (size_t f = 0; f < size_t{kFrames}; ++f) {
        ASSERT_EQ(pictures[f].size(), kPictureBytes);
        worst = std::min(worst, psnr(pictures[f].data(), expected.data() + f * kPictureBytes,
                                     size_t{kWidth} * kHeight));
    }
    EXPECT_GE(worst, 50.0) << "worst picture PSNR " << worst << " dB";
    RecordProperty("worst_psnr_db", std::isinf(worst) ? "exact" : std::to_string(worst));
}

}  // namespace
}  // namespace vtl::graph::test
