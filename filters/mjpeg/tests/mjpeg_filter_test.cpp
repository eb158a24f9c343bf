// The motion-JPEG source filter alone: its types and interface rules, and
// what its pins deliver for frames handed to its session as if a camera had
// sent them (the receive loop finds no camera and ends at once).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/notification_codes.h"
#include "filters/mjpeg/captions.h"
#include "filters/mjpeg/mjpeg_pins.h"
#include "filters/mjpeg/mjpeg_source_filter.h"
#include "filters/mjpeg/no_signal.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/media/jpeg_decoder.h"
#include "platform/os/testing/command.h"

namespace vtl::mjpeg {
namespace {

namespace fs = std::filesystem;
using com::ComPtr;
using graph::testing::FilterHarness;
using os::testing::commandOutput;

// The file name carries the suite and test names. Any '/' in them is replaced, so the file stays
// directly in the scratch folder.
fs::path scratch(const std::string& name) {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(prefix.begin(), prefix.end(), '/', '-');
    const fs::path path = fs::path(dir ? dir : "/tmp") / (prefix + "-" + name);
    fs::create_directories(path.parent_path());
    fs::remove(path);
    return path;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A picture with something in every part of it.
std::vector<uint8_t> pattern(int width, int height, int seed = 0) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(x * 255 / width + seed);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x + y) * 2);
        }
    return rgb;
}

std::vector<uint8_t> jpegOf(int width, int height, int seed = 0) {
    // Encoded at quality 90; the optional result is dereferenced without a check.
    return *media::encodeJpeg(pattern(width, height, seed), width, height, 90);
}

// Decodes into a BGR buffer of exactly width × height × 3 bytes. A decode failure is a non-fatal
// expectation that leaves the buffer zeroed.
std::vector<uint8_t> bgrOf(const std::vector<uint8_t>& jpeg, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    media::JpegDecoder d;
    EXPECT_EQ(
        d.decode(jpeg, {out.data(), out.size(), width, height, width * 3, media::PixelOrder::Bgr}),
        media::kJpegOk);
    return out;
}

// One camera message: the JPEG payload and the header fields the tests vary.
struct Sent {
    std::vector<uint8_t> jpeg;
    int code = 1;
    uint32_t seconds = 1700000000;
    uint32_t microseconds = 0;
    uint8_t events = 0;
    uint8_t status = 0;
    int16_t channel = 1;
};

std::vector<uint8_t> message(const Sent& s) {
    // A header of kMediaHeaderSize bytes with the payload length set from the JPEG and a fixed
    // quality of 60, followed by the JPEG bytes.
    std::vector<uint8_t> m(kMediaHeaderSize);
    MediaHeader h;
    h.resolutionCode = int16_t(s.code);
    h.channel = s.channel;
    h.quality = 60;
    h.payloadLength = uint32_t(s.jpeg.size());
    h.seconds = s.seconds;
    h.microseconds = s.microseconds;
    h.events = s.events;
    h.status = s.status;
    buildMediaHeader(std::span<uint8_t, kMediaHeaderSize>(m.data(), kMediaHeaderSize), h);
    m.insert(m.end(), s.jpeg.begin(), s.jpeg.end());
    return m;
}

template <class I>
ComPtr<I> pinInterface(graph::Filter* filter, const char* name) {
    ComPtr<graph::Pin> pin;
    if (filter->FindPin(name, pin.put()) != com::S_OK) return {};
    ComPtr<I> out;
    pin->QueryInterface(I::kIid, reinterpret_cast<void**>(out.put()));
    return out;
}

// The receive loop finds no camera and ends: from then on nothing but the
// test touches the latest frame.
void waitForLoopEnd(FilterHarness& h) {
    // Reads events while the harness yields them. Running out before kStreamStopped fails the
    // test.
    for (auto e = h.event(); e; e = h.event()) {
        if (e->code() == common::notify::kStreamStopped) return;
    }
    FAIL() << "the receive loop did not end";
}

class Source : public ::testing::Test {
  protected:
    Source() {
        // No camera there: the receive loop ends at its first connection.
        filter->SetSocketType(1);
        // Port 1 on loopback, where nothing listens.
        filter->SetAddress("127.0.0.1", 1, 1);
    }
    void size(int code) {
        const auto s = pictureSizeOf(code);
        // The setter takes height then width.
        ASSERT_EQ(preview->SetPictureSize(s->height, s->width), com::S_OK);
    }
    void run(FilterHarness& h) {
        ASSERT_EQ(h.run(), com::S_OK);
        // Waiting for the loop to end before any send keeps the receive loop and the test from
        // both writing the latest frame.
        waitForLoopEnd(h);
    }
    // Hands the session a frame; each gets a new key.
    void send(Sent s) {
        // The first frame gets 1000 µs, the next 2000, so no two frames look alike; a repeated key
        // is not delivered again, as the preview test shows.
        s.microseconds = uint32_t(++frames_ * 1000);
        // A Sent with code 0 and no JPEG is not handed over at all.
        if (s.code != 0 || !s.jpeg.empty()) filter->session().handleMessageForTest(message(s));
    }

    ComPtr<MjpegSourceFilter> filter = com::makeObject<MjpegSourceFilter>();
    ComPtr<IPreviewSettings> preview = pinInterface<IPreviewSettings>(filter.get(), "Preview");
    ComPtr<ICaptureSettings> capture = pinInterface<ICaptureSettings>(filter.get(), "Capture");
    uint32_t frames_ = 0;
};

// ---- types and interface rules -----------------------------------------------------

TEST_F(Source, EachPinAcceptsOnlyTheTypeOfTheOutputTypeAndSize) {
    ComPtr<graph::Pin> previewPin, capturePin;
    filter->FindPin("Preview", previewPin.put());
    filter->FindPin("Capture", capturePin.put());
    for (int32_t output : {kOutputMjpg, kOutputRgb24}) {
        ASSERT_EQ(preview->SetOutputType(output), com::S_OK);
        // 640 x 240 and 640 x 480 share a width: a change between them waits
        // for the camera, so the sizes come in an order that never does that.
        for (int code : {0, 3, 1, 2}) {
            size(code);
            for (int index = 0; index < 8; ++index) {
                SCOPED_TRACE("output " + std::to_string(output) + " code " + std::to_string(code) +
                             " type " + std::to_string(index));
                const graph::MediaType type = *previewType(index);
                // Indexes 0 to 3 are the MJPG types for size codes 0 to 3, and 4 to 7 the RGB24
                // ones. RGB24 at code 2 is index 6. Capture takes only the MJPG type of the
                // current code, whatever the preview output.
                const bool previewTakes = index == (output == kOutputMjpg ? code : 4 + code);
                EXPECT_EQ(previewPin->QueryAccept(type) == com::S_OK, previewTakes);
                EXPECT_EQ(capturePin->QueryAccept(type) == com::S_OK, index == code);
            }
        }
    }
    const auto rgb = *previewType(6);
    // After the loop the size code is 2, and a negative height marks top-down rows.
    EXPECT_EQ(rgb.video()->height, -240);
    EXPECT_EQ(rgb.sampleSize, 640u * 240u * 3u);
    EXPECT_EQ(previewType(2)->sampleSize, 41852u);
}

TEST_F(Source, OutputTypeChangesOnlyWhileNothingIsConnected) {
    // 3 and 0 are not output types.
    EXPECT_EQ(preview->SetOutputType(3), com::E_INVALIDARG);
    EXPECT_EQ(preview->SetOutputType(0), com::E_INVALIDARG);
    FilterHarness h(ComPtr<graph::Filter>(filter.get()));
    ASSERT_EQ(h.capture("Preview"), com::S_OK);
    // Accepted while Preview is connected, yet the stored type stays MJPG.
    EXPECT_EQ(preview->SetOutputType(kOutputRgb24), com::S_OK);
    int32_t type = 0;
    ASSERT_EQ(preview->GetOutputType(&type), com::S_OK);
    EXPECT_EQ(type, kOutputMjpg);
}

TEST_F(Source, CaptureSettingsCheckTheirArguments) {
    // The save rate must lie from 1 to 100.
    EXPECT_EQ(capture->SetSaveFrameRate(0), com::E_INVALIDARG);
    EXPECT_EQ(capture->SetSaveFrameRate(101), com::E_INVALIDARG);
    EXPECT_EQ(capture->SetSaveFrameRate(100), com::S_OK);
    EXPECT_EQ(capture->SetSaveFrameRate(1), com::S_OK);
    int32_t value = 0;
    EXPECT_EQ(capture->GetSaveFrameRate(&value), com::S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(capture->GetSaveFrameRate(nullptr), com::E_POINTER);
    EXPECT_EQ(capture->GetMotionEvent(nullptr), com::E_POINTER);
    EXPECT_EQ(capture->GetInputEvent(nullptr), com::E_POINTER);
    EXPECT_EQ(capture->GetRateLimit(nullptr), com::E_POINTER);
    EXPECT_EQ(capture->GetRecordNoSignal(nullptr), com::E_POINTER);
    EXPECT_EQ(capture->GetPostRecordSeconds(nullptr, &value), com::E_POINTER);
    EXPECT_EQ(capture->GetIndexPath(nullptr, 10), com::E_POINTER);
    EXPECT_EQ(capture->GetIndexEnabled(nullptr), com::E_POINTER);
    // The event mask keeps its two bits apart.
    capture->SetMotionEvent(1);
    capture->SetInputEvent(1);
    capture->SetMotionEvent(0);
    EXPECT_EQ(capture->GetInputEvent(&value), com::S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(capture->GetMotionEvent(&value), com::S_OK);
    EXPECT_EQ(value, 0);
}

TEST_F(Source, ToggleCaptionFlipsSharedBitsAndAllAtOnce) {
    struct Step {
        int32_t bit;
        Result result;
        uint8_t flags;
    };
    const Step steps[] = {
        {0, com::E_FAIL, 0},     {255, com::S_OK, 0x3F},  {255, com::S_OK, 0},
        {0x01, com::S_OK, 0x01}, {0x03, com::S_OK, 0x00},  // shares bit 0: taken away
        {0x06, com::S_OK, 0x06}, {0x04, com::S_OK, 0x02},  // shares nothing, then bit 2
        {0x21, com::S_OK, 0x23}, {255, com::S_OK, 0x00},   // any flag set: all cleared
        {0x12, com::S_OK, 0x12}, {0x12, com::S_OK, 0x00},
    };
    // Flags carry over from step to step, so the table's order matters; a bit of 0 is refused and
    // leaves the flags as they were.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bit);
        EXPECT_EQ(filter->ToggleCaption(s.bit), s.result);
        EXPECT_EQ(filter->settings().captionFlags, s.flags);
    }
}

TEST_F(Source, PageListsAndColour) {
    std::vector<Guid> pages;
    ASSERT_EQ(filter->GetPages(&pages), com::S_OK);
    EXPECT_EQ(pages, (std::vector<Guid>{kCameraIpPage, kCameraControlPage, kVideoControlPage,
                                        kEffectControlPage, kCaptionPage}));
    ComPtr<com::SpecifyPropertyPages> capturePages =
        pinInterface<com::SpecifyPropertyPages>(filter.get(), "Capture");
    ASSERT_TRUE(capturePages);
    ASSERT_EQ(capturePages->GetPages(&pages), com::S_OK);
    EXPECT_EQ(pages, std::vector<Guid>{kCaptureControlPage});
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(filter->GetCaptionColor(&r, &g, &b), com::S_OK);
    EXPECT_EQ((Colour{r, g, b}), kDefaultCaptionColour);
}

// ---- trailer and captions -----------------------------------------------------------

TEST(CaptureTrailer, FollowsTheLastEndOfImageWithHeaderAndNames) {
    // The 6 bytes through FF D9 are the image; the trailer must replace the two padding bytes.
    std::vector<uint8_t> frame = {0xFF, 0xD8, 1, 2, 0xFF, 0xD9, 0, 0};  // padding after EOI
    std::vector<uint8_t> header(32);
    for (size_t i = 0; i < 32; ++i)
        header[i] = uint8_t(100 + i);
    std::vector<uint8_t> out(kJpegSampleBytes + kMaxTrailerBytes);
    for (const auto& [location, camera] :
         {std::pair<std::string, std::string>{"Hall", "Door 1"}, {"", ""}}) {
        const auto length = buildCaptureSample(out, frame, header, location, camera);
        ASSERT_TRUE(length);
        // For "Hall" and "Door 1": 6 + 32 + 4 + 4 + 4 + 6 = 56 bytes.
        EXPECT_EQ(*length, 6 + 32 + 4 + location.size() + 4 + camera.size());
        EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 6, out.begin()));
        EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin() + 6));
        // 38 is the 6 image bytes plus the 32 header bytes; only the low byte of each four-byte
        // length is checked.
        const uint8_t* p = out.data() + 38;
        EXPECT_EQ(p[0], location.size());
        EXPECT_EQ(std::string(p + 4, p + 4 + location.size()), location);
        p += 4 + location.size();
        EXPECT_EQ(p[0], camera.size());
        EXPECT_EQ(std::string(p + 4, p + 4 + camera.size()), camera);
    }
    // The longest frame with the longest names still fits.
    std::vector<uint8_t> longest(kJpegSampleBytes, 0x11);
    longest.back() = 0xD9;
    EXPECT_TRUE(
        buildCaptureSample(out, longest, header, std::string(32, 'L'), std::string(32, 'C')));
    // Sixty-four bytes with no FF D9 anywhere produce no sample.
    EXPECT_FALSE(buildCaptureSample(out, std::vector<uint8_t>(64, 0x11), header, "", ""));
}

TEST(Captions, TextStaysInsideItsBoxesAndThePicture) {
    for (int code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        const auto s = *pictureSizeOf(code);
        const std::vector<uint8_t> before(size_t(s.width) * size_t(s.height) * 3, 77);
        // Guard bytes on either side catch a write outside the picture.
        std::vector<uint8_t> buffer(before.size() + 2 * 4096, 0x5C);
        std::copy(before.begin(), before.end(), buffer.begin() + 4096);
        CaptionValues v;
        v.flags = kCaptionAll;
        v.location = std::string(32, 'W');
        v.camera = std::string(32, 'W');
        v.seconds = 1700000000;
        v.events = kEventMotion | kEventInput;
        v.framesPerSecond = 25;
        v.resolutionCode = code;
        drawCaptions({buffer.data() + 4096, s.width, s.height, s.width * 3}, v);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 4096,
                                [](uint8_t b) { return b == 0x5C; }));
        EXPECT_TRUE(
            std::all_of(buffer.end() - 4096, buffer.end(), [](uint8_t b) { return b == 0x5C; }));
        const CaptionLayout& at = captionLayout(code);
        // Each box is a corner and a length in characters; the last is three characters 40 pixels
        // right of the events box.
        const std::pair<Point, size_t> boxes[] = {{at.location, 32},
                                                  {at.time, 19},
                                                  {at.camera, 32},
                                                  {at.size, 7},
                                                  {at.events, 8},
                                                  {at.fps, 6},
                                                  {{at.events.x + 40, at.events.y}, 3}};
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const size_t i = 4096 + (size_t(y) * size_t(s.width) + size_t(x)) * 3;
                if (buffer[i] == 77 && buffer[i + 1] == 77 && buffer[i + 2] == 77) continue;
                const bool inside = std::any_of(std::begin(boxes), std::end(boxes), [&](auto& b) {
                    // A box spans 8 pixels per character plus one, and 17 rows; the 19-character
                    // time box reaches 152 pixels right of its corner.
                    return x >= b.first.x && x <= b.first.x + int(b.second) * 8 && y >= b.first.y &&
                           y <= b.first.y + 16;
                });
                ASSERT_TRUE(inside) << x << "," << y;
            }
    }
    // A 640 × 240 picture is captioned at its full height.
    EXPECT_EQ(captionSize(640, 240), "640*480");
    EXPECT_EQ(captionSize(320, 240), "320*240");
    EXPECT_EQ(captionTime(1700000000), "2023/11/14 22:13:20");
}

TEST(Captions, EventMarksOnlyOnChannelOneInRed) {
    for (int channel : {1, 2}) {
        std::vector<uint8_t> picture(320 * 240 * 3, 0);
        CaptionValues v;
        v.flags = kCaptionEvents;
        v.events = kEventMotion;
        v.channel = channel;
        drawCaptions({picture.data(), 320, 240, 320 * 3}, v);
        size_t red = 0;
        for (size_t i = 0; i < picture.size(); i += 3)
            red += picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 255;
        EXPECT_EQ(red > 0, channel == 1) << "channel " << channel;
    }
}

TEST(NoSignal, PicturesForTheThreeSmallerSizesShowLightText) {
    for (int code = 0; code < 4; ++code) {
        // Code 3 has no picture and gives an empty result.
        const auto jpeg = noSignalPicture(code);
        if (code == 3) {
            EXPECT_TRUE(jpeg.empty());
            continue;
        }
        const auto s = *pictureSizeOf(code);
        const auto bgr = bgrOf({jpeg.begin(), jpeg.end()}, s.width, s.height);
        size_t light = 0, dark = 0;
        for (uint8_t b : bgr) {
            if (b > 150) ++light;
            if (b < 30) ++dark;
        }
        EXPECT_GT(light, 100u) << code;
        // More than three quarters of the bytes are dark, with over 100 light ones for the text.
        EXPECT_GT(dark, bgr.size() * 3 / 4) << code;
    }
}

// ---- what the pins deliver ------------------------------------------------------------

TEST_F(Source, PreviewDecodesIntoTheSampleOrFillsMidGrey) {
    // Code 1 is 320 × 240.
    size(1);
    ASSERT_EQ(preview->SetOutputType(kOutputRgb24), com::S_OK);
    FilterHarness h(ComPtr<graph::Filter>(filter.get()));
    ASSERT_EQ(h.capture("Preview"), com::S_OK);
    run(h);

    const auto good = jpegOf(320, 240);
    send({good});
    auto first = h.pull("Preview");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, bgrOf(good, 320, 240));
    EXPECT_TRUE(first->syncPoint);
    EXPECT_FALSE(first->hasTime);

    // Undecodable, and decodable but of another size: grey throughout.
    auto broken = good;
    // Half the bytes do not decode; the 160 × 120 JPEG decodes but has the wrong size.
    broken.resize(broken.size() / 2);
    for (const auto& jpeg : {broken, jpegOf(160, 120)}) {
        send({jpeg});
        auto s = h.pull("Preview");
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->syncPoint);
        EXPECT_EQ(s->data.size(), 320u * 240u * 3u);
        EXPECT_TRUE(
            std::all_of(s->data.begin(), s->data.end(), [](uint8_t b) { return b == 127; }));
    }
    EXPECT_EQ(h.stop(), com::S_OK);
}

TEST_F(Source, PreviewCopiesTheJpegAndDeliversOnlyNewFrames) {
    FilterHarness h(ComPtr<graph::Filter>(filter.get()));
    ASSERT_EQ(h.capture("Preview"), com::S_OK);
    run(h);
    const auto jpeg = jpegOf(320, 240);
    send({jpeg});
    auto s = h.pull("Preview");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data, jpeg);
    // The same frame is not delivered twice, so a second pull times out after 200 ms.
    EXPECT_FALSE(h.pull("Preview", std::chrono::milliseconds(200)));
    EXPECT_EQ(h.stop(), com::S_OK);
}

TEST_F(Source, NoSignalFramesShowThePictureBelowTheTopSize) {
    for (int code : {0, 3}) {
        size(code);
        FilterHarness h(ComPtr<graph::Filter>(filter.get()));
        ASSERT_EQ(h.capture("Preview"), com::S_OK);
        run(h);
        const auto s = *pictureSizeOf(code);
        const auto jpeg = jpegOf(s.width, s.height);
        send({jpeg, code});
        ASSERT_TRUE(h.pull("Preview"));
        // After a normal frame, the same JPEG with the no-signal status. Code 0 shows the stored
        // no-signal picture; code 3 has none, so the camera's JPEG passes through.
        send({jpeg, code, 1700000000, 0, 0, kStatusNoSignal});
        auto shown = h.pull("Preview");
        ASSERT_TRUE(shown);
        if (code == 3) {
            EXPECT_EQ(shown->data, jpeg);
        } else {
            const auto expected = noSignalPicture(code);
            EXPECT_EQ(shown->data, std::vector<uint8_t>(expected.begin(), expected.end()));
        }
        EXPECT_EQ(h.stop(), com::S_OK);
    }
}

TEST_F(Source, CaptureAppendsTheTrailerAndCountsTheIndex) {
    const fs::path index = scratch("capture.idx");
    ASSERT_EQ(capture->SetIndexPath(index.c_str()), com::S_OK);
    ASSERT_EQ(capture->SetRateLimit(0), com::S_OK);
    FilterHarness h(ComPtr<graph::Filter>(filter.get()));
    ASSERT_EQ(h.capture("Capture"), com::S_OK);
    run(h);
    const auto jpeg = jpegOf(320, 240);
    const uint8_t events[] = {0, kEventInput, kEventMotion, kEventInput | kEventMotion, 0};
    char location[64], camera[64];
    filter->GetLocationName(location, sizeof location);
    filter->GetCameraName(camera, sizeof camera);
    const size_t names = strlen(location) + strlen(camera);
    graph::ReferenceTime lastEnd = -1;
    for (uint8_t e : events) {
        send({jpeg, 1, 1700000000, 0, e});
        auto s = h.pull("Capture");
        ASSERT_TRUE(s);
        // The JPEG, the 32-byte header, two four-byte lengths and the filter's two names.
        ASSERT_EQ(s->data.size(), jpeg.size() + 32 + 4 + 4 + names);
        EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), s->data.begin()));
        EXPECT_EQ(s->data[jpeg.size() + 28], e) << "the header's events byte";
        EXPECT_TRUE(s->hasTime && s->syncPoint);
        EXPECT_GE(s->end, lastEnd);
        // The start is the end less 320000, clamped at zero, and ends never go back.
        EXPECT_EQ(s->start, std::max<graph::ReferenceTime>(0, s->end - 320000));
        lastEnd = s->end;
    }
    EXPECT_EQ(h.stop(), com::S_OK);
    const auto bytes = readFile(index);
    // A 33-byte header, then one 17-byte record for each frame with events: 3 of the 5.
    ASSERT_EQ(bytes.size(), 33u + 3u * 17u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 5) << "every delivered frame counts";
    // Each record's first byte is its number and its fifth byte the frame's events: input, motion,
    // both.
    const uint8_t expected[][2] = {{1, 1}, {2, 16}, {3, 17}};
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(bytes[33 + 17 * r], expected[r][0]);
        EXPECT_EQ(bytes[33 + 17 * r + 4], expected[r][1]);
    }
}

TEST_F(Source, IndexWithoutEventsIsTheHeaderWithTheCount) {
    const fs::path index = scratch("quiet.idx");
    capture->SetIndexPath(index.c_str());
    capture->SetRateLimit(0);
    FilterHarness h(ComPtr<graph::Filter>(filter.get()));
    ASSERT_EQ(h.capture("Capture"), com::S_OK);
    run(h);
    for (int i = 0; i < 3; ++i) {
        send({jpegOf(320, 240)});
        ASSERT_TRUE(h.pull("Capture"));
    }
    EXPECT_EQ(h.stop(), com::S_OK);
    const auto bytes = readFile(index);
    // With no events the index is the bare header, still counting all three frames.
    ASSERT_EQ(bytes.size(), 33u);
    EXPECT_EQ(bytes[1], 3);
}

TEST_F(Source, CaptureSkipsNoSignalFramesWhenAsked) {
    capture->SetRateLimit(0);
    capture->SetRecordNoSignal(0);
    size(3);  // the slot keeps the camera's own picture at this size
    FilterHarness h(ComPtr<graph::Filter>(filter.get()));
    ASSERT_EQ(h.capture("Capture"), com::S_OK);
    run(h);
    const auto jpeg = jpegOf(640, 480);
    send({jpeg, 3, 1700000000, 0, 0, kStatusNoSignal});
    // The no-signal frame is held back for 200 ms; the same picture without that status gets
    // through.
    EXPECT_FALSE(h.pull("Capture", std::chrono::milliseconds(200)));
    send({jpeg, 3});
    EXPECT_TRUE(h.pull("Capture"));
    EXPECT_EQ(h.stop(), com::S_OK);
}

// Frames every 100 ms with input events in frames 2 and 20; what "Capture"
// lets through.
std::vector<bool> eventWindowRun(MjpegSourceFilter* filter, ICaptureSettings* capture,
                                 int postSeconds, int frames, std::function<void(Sent)> send) {
    capture->SetRateLimit(0);
    capture->SetInputEvent(1);
    capture->SetPostRecordSeconds(postSeconds, 0);
    FilterHarness h{ComPtr<graph::Filter>(filter)};
    EXPECT_EQ(h.capture("Capture"), com::S_OK);
    EXPECT_EQ(h.run(), com::S_OK);
    waitForLoopEnd(h);
    std::vector<bool> delivered;
    const auto jpeg = jpegOf(320, 240);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // Each frame is sent at a fixed offset from the start, so delays do not add up. The 90 ms
        // pull ties each result to its own frame.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
        send({jpeg, 1, 1700000000, 0, uint8_t(i == 2 || i == 20 ? kEventInput : 0)});
        delivered.push_back(h.pull("Capture", std::chrono::milliseconds(90)).has_value());
    }
    h.stop();
    return delivered;
}

TEST_F(Source, InputEventsOpenAWindowOfThePostRecordSeconds) {
    // 1 s after the event at frame 2: frames 2 to about 11 (100 ms apart).
    const auto delivered =
        eventWindowRun(filter.get(), capture.get(), 1, 24, [this](Sent s) { send(s); });
    EXPECT_FALSE(delivered[0] || delivered[1]);
    EXPECT_TRUE(delivered[2] && delivered[3] && delivered[9]);
    // Frames 15 and 19 are 1.3 and 1.7 s after the event, past the one-second window; frame 20
    // carries a new event.
    EXPECT_FALSE(delivered[15] || delivered[19]);
    EXPECT_TRUE(delivered[20] && delivered[21]);
}

TEST_F(Source, ZeroPostRecordSecondsRecordsTheEventFramesAlone) {
    const auto delivered =
        eventWindowRun(filter.get(), capture.get(), 0, 24, [this](Sent s) { send(s); });
    for (size_t i = 0; i < delivered.size(); ++i)
        EXPECT_EQ(delivered[i], i == 2 || i == 20) << "frame " << i;
}

TEST_F(Source, AnEventAtOneFilterOpensNoOther) {
    ComPtr<MjpegSourceFilter> other = com::makeObject<MjpegSourceFilter>();
    other->SetSocketType(1);
    other->SetAddress("127.0.0.1", 1, 1);
    auto otherCapture = pinInterface<ICaptureSettings>(other.get(), "Capture");
    otherCapture->SetRateLimit(0);
    otherCapture->SetInputEvent(1);
    // A long window on the other filter, so that a window opened by this filter's event would show
    // there.
    otherCapture->SetPostRecordSeconds(10, 10);
    FilterHarness quiet(ComPtr<graph::Filter>(other.get()));
    ASSERT_EQ(quiet.capture("Capture"), com::S_OK);
    ASSERT_EQ(quiet.run(), com::S_OK);
    waitForLoopEnd(quiet);
    uint32_t key = 0;
    auto sendOther = [&](uint8_t events) {
        // Its own key counter, apart from frames_, for the other filter's session.
        Sent s{jpegOf(320, 240), 1, 1700000000, ++key * 1000, events};
        other->session().handleMessageForTest(message(s));
    };
    // This filter sees an event; the other one's frames carry none.
    send({jpegOf(320, 240), 1, 1700000000, 0, kEventInput});
    sendOther(0);
    // Nothing comes through until the other filter's own event.
    EXPECT_FALSE(quiet.pull("Capture", std::chrono::milliseconds(200)));
    sendOther(kEventInput);
    EXPECT_TRUE(quiet.pull("Capture"));
    quiet.stop();
}

// ---- snapshots -------------------------------------------------------------------------

TEST_F(Source, SnapshotsWriteTheSlotAsJpegOrTopDownBmp) {
    const fs::path jpegFile = scratch("shot.jpg");
    const fs::path bmpFile = scratch("shot.bmp");
    // Nothing received yet: no file.
    EXPECT_EQ(capture->SaveSnapshot(jpegFile.c_str(), kSnapshotJpeg), com::E_FAIL);
    EXPECT_FALSE(fs::exists(jpegFile));
    EXPECT_EQ(capture->SaveSnapshot(nullptr, kSnapshotJpeg), com::E_POINTER);

    for (int code : {1, 2}) {
        SCOPED_TRACE(code);
        size(code);
        const auto s = *pictureSizeOf(code);
        const auto jpeg = jpegOf(s.width, s.height, code);
        send({jpeg, code});
        ASSERT_EQ(capture->SaveSnapshot(jpegFile.c_str(), kSnapshotJpeg), com::S_OK);
        EXPECT_EQ(readFile(jpegFile), jpeg);
        ASSERT_EQ(capture->SaveSnapshot(bmpFile.c_str(), kSnapshotBmp), com::S_OK);
        // At code 2 the BMP is 480 rows tall, each decoded row appearing twice.
        const int shownHeight = code == 2 ? 480 : s.height;
        // The format type, width, height and bit depth per channel.
        EXPECT_EQ(commandOutput("identify -format '%m %w %h %z' '" + bmpFile.string() + "'"),
                  "BMP3 " + std::to_string(s.width) + " " + std::to_string(shownHeight) + " 8");
        // ImageMagick's pixels are the decoded ones, rows repeated for 640 x 240.
        const fs::path raw = bmpFile.string() + ".bgr";
        commandOutput("convert '" + bmpFile.string() + "' -depth 8 'bgr:" + raw.string() + "'");
        const auto pixels = readFile(raw);
        const auto decoded = bgrOf(jpeg, s.width, s.height);
        ASSERT_EQ(pixels.size(), size_t(s.width) * size_t(shownHeight) * 3);
        const size_t row = size_t(s.width) * 3;
        for (int y = 0; y < shownHeight; ++y) {
            // At code 2 BMP row 5 comes from decoded row 2.
            const int from = code == 2 ? y / 2 : y;
            ASSERT_TRUE(std::equal(decoded.begin() + ptrdiff_t(row * size_t(from)),
                                   decoded.begin() + ptrdiff_t(row * size_t(from + 1)),
                                   pixels.begin() + ptrdiff_t(row * size_t(y))))
                << "row " << y;
        }
    }
    // A bad kind leaves the old file as it was.
    const auto before = readFile(jpegFile);
    // 3 is neither snapshot kind.
    EXPECT_EQ(capture->SaveSnapshot(jpegFile.c_str(), 3), com::E_INVALIDARG);
    EXPECT_EQ(readFile(jpegFile), before);
    // So does a picture that does not decode.
    auto broken = jpegOf(640, 240);
    // Two hundred bytes of a 640 × 240 JPEG do not decode, so the BMP snapshot fails.
    broken.resize(200);
    send({broken, 2});
    const auto bmpBefore = readFile(bmpFile);
    EXPECT_EQ(capture->SaveSnapshot(bmpFile.c_str(), kSnapshotBmp), com::E_FAIL);
    EXPECT_EQ(readFile(bmpFile), bmpBefore);
}

}  // namespace
}  // namespace vtl::mjpeg
