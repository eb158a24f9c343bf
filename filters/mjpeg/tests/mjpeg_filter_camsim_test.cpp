// The motion-JPEG source filter in graphs against the simulated cameras on
// loopback: decoded pictures, recordings through "AVI mux" and "File
// Writer" checked with ffprobe and ffmpeg, and many state changes.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/notification_codes.h"
#include "filters/audio/receive_interfaces.h"
#include "filters/mjpeg/mjpeg_pins.h"
#include "filters/mjpeg/mjpeg_source_filter.h"
#include "formats/avi/graph/avi_filters.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/os/testing/command.h"
#include "platform/os/testing/private_tmpfs.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::mjpeg {
namespace {

namespace fs = std::filesystem;
using camsim::testing::CamsimProcess;
using com::ComPtr;
using graph::Filter;
using graph::Graph;
using graph::Pin;
using os::testing::commandOutput;

// Builds a path under VANTREL_TEST_SCRATCH, or /tmp when that is unset, named after the running
// test so that tests do not share files. It creates the parent folder and removes anything left at
// the path, so each run starts with no file there.
fs::path scratch(const std::string& name) {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path path = fs::path(dir ? dir : "/tmp") / (std::string(test->name()) + "-" + name);
    fs::create_directories(path.parent_path());
    fs::remove(path);
    return path;
}

// Reads the whole file as raw bytes through a stream-buffer iterator, so nothing is skipped or
// translated.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary and is closed at the end of this statement, so the file is complete
// before the next command line reads it.
void writeFile(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A registry failure is a non-fatal expectation that prints the class id; the test then carries on
// with an empty pointer.
ComPtr<Filter> create(const Guid& clsid) {
    ComPtr<Filter> filter;
    EXPECT_EQ(com::Registry::instance().create(clsid, &filter), com::S_OK) << clsid.toString();
    return filter;
}

// The FindPin result is ignored, so a missing name gives an empty pointer.
ComPtr<Pin> pin(Filter* filter, const char* name) {
    ComPtr<Pin> p;
    filter->FindPin(name, p.put());
    return p;
}

// Pins by position: the mux tests use index 0 and 2 as inputs and index 1 as the output that feeds
// the writer.
ComPtr<Pin> pinAt(Filter* filter, int index) {
    ComPtr<Pin> p;
    filter->GetPin(index, p.put());
    return p;
}

// Asks for the interface by I::kIid. The sound test asserts that the result is non-empty before it
// uses it.
template <class I>
ComPtr<I> as(com::Unknown* object) {
    ComPtr<I> out;
    object->QueryInterface(I::kIid, reinterpret_cast<void**>(out.put()));
    return out;
}

// Counts the threads of this process as the entries of /proc/self/task whose names do not start
// with '.', which drops "." and "..". It gives 0 if the folder cannot be opened.
size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

struct Camera {
    // The simulator runs one camera whose spec is "cam" plus the keys, so ",size=1" becomes
    // "cam,size=1". The filter is pointed at the loopback port the process reports for "cam", with
    // a guest login and 25 frames a second.
    explicit Camera(const std::string& keys) : process({"--mjpeg", "cam" + keys}) {
        filter->SetSocketType(1);
        filter->SetAddress("127.0.0.1", process.port("cam"), 1);
        filter->SetLogin("guest", "guest");
        filter->SetFrameRate(25);
    }
    // Members are built in declaration order before the constructor body runs, and destroyed in
    // reverse. The graph and filter therefore go away before the simulator process they talk to.
    CamsimProcess process;
    ComPtr<MjpegSourceFilter> filter = com::makeObject<MjpegSourceFilter>();
    ComPtr<Graph> graph = graph::createGraph();
};

// Samples a grabber received, kept by the test.
struct Grabbed {
    // Guards samples, because the callback runs on the streaming thread while the test reads
    // counts during Run.
    std::mutex lock;
    std::vector<std::vector<uint8_t>> samples;
    // The lambda holds this, so the Grabbed must outlive every callback; the tests stop the graph
    // before reading samples without the lock.
    std::function<void(const graph::GrabbedSample&)> callback() {
        return [this](const graph::GrabbedSample& s) {
            std::lock_guard guard(lock);
            samples.emplace_back(s.data, s.data + s.length);
        };
    }
};

// The pattern limits the grabber to video of the given subtype, so a direct connection to a pin
// offering anything else is refused.
ComPtr<Filter> addGrabber(Graph* g, const Guid& subtype, Grabbed& into, const char* name) {
    ComPtr<Filter> grabber = create(graph::kSampleGrabberClsid);
    auto control = as<graph::SampleGrabber>(grabber.get());
    graph::MediaType pattern;
    pattern.majorType = graph::major::kVideo;
    pattern.subtype = subtype;
    control->SetAcceptedType(pattern);
    control->SetCallback(into.callback());
    g->AddFilter(grabber.get(), name);
    return grabber;
}

// Peak signal-to-noise ratio over bytes, 10·log10(255²·n / sum of squared differences); b must be
// at least as long as a. Identical input gives 99 in place of infinity. For example, 230400 bytes
// each off by one give a sum of 230400 and about 48.1 dB.
double psnr(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The JPEG of a "Capture" sample: the trailer ends with two names of known length.
std::vector<uint8_t> jpegOfCapture(const std::vector<uint8_t>& sample, size_t names) {
    // The trailer is a 32-byte header plus one four-byte length for each name plus the name bytes.
    // With "Lab" and "cam" (names = 6), 46 bytes are cut from the end.
    const size_t trailer = 32 + 8 + names;
    return {sample.begin(), sample.end() - ptrdiff_t(trailer)};
}

TEST(MjpegSourceCamsim, DecodedPicturesMatchImageMagicksAndCaptionsStayInTheirBoxes) {
    // Location "Lab" and camera name "cam" are three letters each, which is where the 3 + 3 below
    // comes from.
    Camera cam(",size=1,location=Lab,camera-name=cam");
    Graph* g = cam.graph.get();
    auto preview = as<IPreviewSettings>(pin(cam.filter.get(), "Preview").get());
    ASSERT_EQ(preview->SetOutputType(kOutputRgb24), com::S_OK);
    as<ICaptureSettings>(pin(cam.filter.get(), "Capture").get())->SetRateLimit(0);
    ASSERT_EQ(g->AddFilter(cam.filter.get(), "source"), com::S_OK);
    Grabbed pictures, jpegs;
    auto rgbSink = addGrabber(g, graph::subtype::kRGB24, pictures, "pictures");
    auto jpegSink = addGrabber(g, graph::subtype::kMJPG, jpegs, "jpegs");
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Preview").get(),
                               pinAt(rgbSink.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Capture").get(),
                               pinAt(jpegSink.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(g->Run(), com::S_OK);
    // Three seconds of plain pictures at 25 a second; more than 20 are required below.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Then captions on: the same loop of pictures, now with text.
    cam.filter->ToggleCaption(255);
    // Counted under the lock while the grabber still runs. Pictures up to this index are plain; a
    // few around it may be either, so the checks below keep clear of the boundary.
    size_t plainCount = 0;
    {
        std::lock_guard guard(pictures.lock);
        plainCount = pictures.samples.size();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(g->Stop(), com::S_OK);
    ASSERT_GT(plainCount, 20u);
    ASSERT_GT(pictures.samples.size(), plainCount + 10);

    // ImageMagick's decoding of each distinct JPEG the camera sent.
    std::map<std::vector<uint8_t>, std::vector<uint8_t>> decoded;
    const fs::path file = scratch("frame.jpg");
    for (const auto& sample : jpegs.samples) {
        auto jpeg = jpegOfCapture(sample, 3 + 3);
        if (decoded.count(jpeg)) continue;
        writeFile(file, jpeg);
        // Raw 8-bit BGR output, the same byte order as the Preview pin's RGB24 samples, so the two
        // compare byte for byte.
        commandOutput("convert '" + file.string() + "' -depth 8 'bgr:" + file.string() + ".bgr'");
        decoded[jpeg] = readFile(file.string() + ".bgr");
    }
    ASSERT_FALSE(decoded.empty());
    // Finds the decoded JPEG of the same byte length with the highest PSNR. It returns score 0 and
    // a null match when none has that length.
    auto best = [&](const std::vector<uint8_t>& picture) {
        const std::vector<uint8_t>* match = nullptr;
        double score = 0;
        for (const auto& [jpeg, bgr] : decoded) {
            if (bgr.size() != picture.size()) continue;
            const double s = psnr(picture, bgr);
            if (s > score) score = s, match = &bgr;
        }
        return std::make_pair(score, match);
    };
    size_t matched = 0;
    // Leaves out two pictures at the start and two before the caption switch.
    for (size_t i = 2; i < plainCount - 2; ++i) {
        const auto [score, match] = best(pictures.samples[i]);
        // A picture whose JPEG the capture pin happened to miss is skipped.
        if (score < 30) continue;
        // 30 dB separates a missed frame from a match; a real match must reach 45 dB.
        EXPECT_GE(score, 45.0) << "picture " << i;
        ++matched;
    }
    EXPECT_GT(matched, plainCount / 2);

    // With captions: pixels differ from the plain picture only inside the boxes.
    const CaptionLayout& at = captionLayout(1);
    const Point boxes[] = {at.location, at.time, at.camera, at.size, at.events, at.fps};
    size_t checked = 0;
    for (size_t i = plainCount + 5; i < pictures.samples.size(); ++i) {
        const auto& picture = pictures.samples[i];
        const auto [score, match] = best(picture);
        if (!match) continue;
        bool differs = false;
        // 320 × 240 is the picture size the simulator uses for size=1, matching the RGB24 sample
        // length checked by best.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const size_t p = (size_t(y) * 320 + size_t(x)) * 3;
                // Only the first byte of each pixel is compared, with a tolerance of 40 so that
                // JPEG noise does not count as a caption pixel.
                if (std::abs(int(picture[p]) - int((*match)[p])) < 40) continue;
                differs = true;
                const bool inside = std::any_of(std::begin(boxes), std::end(boxes), [&](Point b) {
                    // Each box is 20 characters of 8 pixels plus one wide and 18 rows tall. A box
                    // at x = 8 accepts x from 8 to 169.
                    return x >= b.x && x <= b.x + 20 * 8 + 1 && y >= b.y && y <= b.y + 17;
                });
                ASSERT_TRUE(inside) << "picture " << i << " at " << x << "," << y;
            }
        // Pictures with no changed pixel are not counted; more than five must show captions.
        checked += differs;
    }
    EXPECT_GT(checked, 5u);
}

TEST(MjpegSourceCamsim, HalfHeightPicturesWithEveryCaptionReadAsFullSize) {
    Camera cam(",size=2");
    Graph* g = cam.graph.get();
    auto preview = as<IPreviewSettings>(pin(cam.filter.get(), "Preview").get());
    // The arguments are height then width: a 640-wide, 240-tall picture.
    ASSERT_EQ(preview->SetPictureSize(240, 640), com::S_OK);
    ASSERT_EQ(preview->SetOutputType(kOutputRgb24), com::S_OK);
    cam.filter->ToggleCaption(255);
    ASSERT_EQ(g->AddFilter(cam.filter.get(), "source"), com::S_OK);
    Grabbed pictures;
    auto sink = addGrabber(g, graph::subtype::kRGB24, pictures, "pictures");
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Preview").get(), pinAt(sink.get(), 0).get(),
                               nullptr),
              com::S_OK);
    ASSERT_EQ(g->Run(), com::S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(g->Stop(), com::S_OK);
    ASSERT_FALSE(pictures.samples.empty());
    const auto& picture = pictures.samples.back();
    ASSERT_EQ(picture.size(), 640u * 240u * 3u);
    // The size caption, drawn again on a copy of the row band it occupies,
    // changes nothing: "640*480" is what is there.
    auto copy = picture;
    // Drawing the same shadowed text over itself leaves the bytes unchanged, while any other text
    // would alter them. An equal copy therefore shows the caption reads "640*480", which is the
    // full-height size, not 640*240.
    const Point at = captionLayout(2).size;
    drawShadowedText({copy.data(), 640, 240, 640 * 3}, at.x, at.y, "640*480",
                     kDefaultCaptionColour);
    EXPECT_EQ(copy, picture);
}

TEST(MjpegSourceCamsim, RecordsTenSecondsThatFfprobeAndFfmpegRead) {
    Camera cam(",size=1");
    Graph* g = cam.graph.get();
    const fs::path avi = scratch("recording.avi");
    const fs::path idx = scratch("recording.idx");
    auto capture = as<ICaptureSettings>(pin(cam.filter.get(), "Capture").get());
    capture->SetIndexPath(idx.c_str());
    ComPtr<Filter> mux = create(avi::kAviMuxClsid);
    ComPtr<Filter> writer = create(avi::kFileWriterClsid);
    ASSERT_EQ(as<graph::FileSinkFilter>(writer.get())->SetFileName(avi.c_str()), com::S_OK);
    g->AddFilter(cam.filter.get(), "source");
    g->AddFilter(mux.get(), "mux");
    g->AddFilter(writer.get(), "writer");
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Capture").get(), pinAt(mux.get(), 0).get(),
                               nullptr),
              com::S_OK);
    ASSERT_EQ(g->ConnectDirect(pinAt(mux.get(), 1).get(), pinAt(writer.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(g->Run(), com::S_OK);
    // Ten seconds at 25 frames a second is about 250 frames; more than 150 are required.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_EQ(g->Stop(), com::S_OK);

    EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height -of csv=p=0 '" +
                            avi.string() + "'"),
              "mjpeg,320,240");
    // -count_frames makes ffprobe decode the stream to count its frames instead of trusting the
    // header.
    const int frames = std::atoi(commandOutput("ffprobe -v error -count_frames -select_streams v:0 "
                                               "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                               avi.string() + "'")
                                     .c_str());
    const double duration = std::atof(commandOutput("ffprobe -v error -show_entries "
                                                    "format=duration -of csv=p=0 '" +
                                                    avi.string() + "'")
                                          .c_str());
    const auto index = readFile(idx);
    ASSERT_GE(index.size(), 33u);
    // The index holds its frame count as a little-endian 32-bit value at bytes 1 to 4; bytes FA 00
    // 00 00 read as 250.
    const int indexed = index[1] | index[2] << 8 | index[3] << 16 | index[4] << 24;
    EXPECT_GT(frames, 150);
    EXPECT_EQ(frames, indexed);
    EXPECT_NEAR(duration, 10.0, 1.0);
    // Decodes everything to the null muxer; any error text fails the test.
    EXPECT_EQ(commandOutput("ffmpeg -v error -i '" + avi.string() + "' -f null - 2>&1"), "");

    // Run again into the same name: the old recording stays as it was.
    const auto before = readFile(avi);
    // The second Run must fail. Stop follows with its result unchecked, and the file must match
    // its earlier bytes.
    EXPECT_TRUE(com::failed(g->Run()));
    g->Stop();
    EXPECT_EQ(readFile(avi), before);
}

// The camera's TrueSpeech from the audio receive filter's "Capture" into the
// mux's second input beside the pictures.
TEST(MjpegSourceCamsim, RecordsPicturesAndSoundInterleavedThatFfprobeReads) {
    Camera cam(",size=1,audio=truespeech");
    Graph* g = cam.graph.get();
    const fs::path avi = scratch("sound.avi");
    ComPtr<Filter> sound = create(audio::kReceiveAudioClsid);
    auto settings = as<audio::IAudioReceiveSettings>(sound.get());
    ASSERT_TRUE(settings);
    // The simulator reports a pair of audio ports for the camera; the receive filter uses the
    // first.
    settings->SetAddress("127.0.0.1", cam.process.audioPorts("cam").first);
    settings->SetSocketType(1);
    settings->SetLogin("guest", "guest");
    settings->SetAudioType(1);
    ComPtr<Filter> mux = create(avi::kAviMuxClsid);
    ComPtr<Filter> writer = create(avi::kFileWriterClsid);
    ASSERT_EQ(as<graph::FileSinkFilter>(writer.get())->SetFileName(avi.c_str()), com::S_OK);
    g->AddFilter(cam.filter.get(), "source");
    g->AddFilter(sound.get(), "sound");
    g->AddFilter(mux.get(), "mux");
    g->AddFilter(writer.get(), "writer");
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Capture").get(), pinAt(mux.get(), 0).get(),
                               nullptr),
              com::S_OK);
    // One video input only: the pictures' second input refuses more video.
    EXPECT_NE(g->ConnectDirect(pin(cam.filter.get(), "Preview").get(), pinAt(mux.get(), 2).get(),
                               nullptr),
              com::S_OK);
    ASSERT_EQ(
        g->ConnectDirect(pin(sound.get(), "Capture").get(), pinAt(mux.get(), 2).get(), nullptr),
        com::S_OK);
    ASSERT_EQ(g->ConnectDirect(pinAt(mux.get(), 1).get(), pinAt(writer.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(g->Run(), com::S_OK);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_EQ(g->Stop(), com::S_OK);

    // Quoted, with a leading space, so it can be appended to each command line.
    const std::string file = " '" + avi.string() + "'";
    // ffprobe prints the fields in its own order and only those a stream has. The video line
    // therefore carries no rate or channels, and the audio line no size.
    EXPECT_EQ(commandOutput("ffprobe -v error -show_entries stream=codec_type,codec_name,"
                            "sample_rate,channels,width,height -of csv=p=0" +
                            file),
              "mjpeg,video,320,240\ntruespeech,audio,8000,1");
    EXPECT_EQ(commandOutput("ffmpeg -v error -i" + file + " -f null - 2>&1"), "");
    // Ten seconds of sound, less the audio channel's login.
    const double soundSeconds =
        std::atof(commandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                "packet=pts_time -of csv=p=0" +
                                file + " | tail -1")
                      .c_str());
    EXPECT_GT(soundSeconds, 7.0);
    EXPECT_LT(soundSeconds, 11.0);

    // In file order, each stream's packets stay within a second and a half of
    // the other's: the streams are interleaved, not one after the other.
    std::istringstream packets(commandOutput(
        "ffprobe -v error -show_entries packet=stream_index,pts_time,pos -of csv=p=0" + file +
        " | sort -t, -k3 -n"));
    std::string line;
    // -1 marks a stream with no packet seen yet. The gap is measured only once both have one; a
    // video packet at 4.0 s after audio at 3.2 s gives 0.8.
    double latest[2] = {-1, -1};
    int counts[2] = {0, 0};
    double worst = 0;
    while (std::getline(packets, line)) {
        int stream = 0;
        double time = 0;
        // Lines that do not parse, and streams other than 0 and 1, are skipped.
        if (std::sscanf(line.c_str(), "%d,%lf", &stream, &time) != 2 || stream < 0 || stream > 1)
            continue;
        latest[stream] = time;
        ++counts[stream];
        if (latest[0] >= 0 && latest[1] >= 0)
            worst = std::max(worst, std::fabs(latest[0] - latest[1]));
    }
    EXPECT_GT(counts[0], 150);
    EXPECT_GT(counts[1], 20);
    EXPECT_LT(worst, 1.5);
}

TEST(MjpegSourceCamsim, ManyPauseStopCyclesLeaveNoThreadBehind) {
    Camera cam(",size=1");
    Graph* g = cam.graph.get();
    g->AddFilter(cam.filter.get(), "source");
    ComPtr<Filter> sink = create(graph::kNullRendererClsid);
    g->AddFilter(sink.get(), "sink");
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Preview").get(), pinAt(sink.get(), 0).get(),
                               nullptr),
              com::S_OK);
    // The baseline is taken after connecting and before any state change.
    const size_t threads = threadCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(g->Pause(), com::S_OK);
        // Every tenth cycle stays paused for 200 ms, so both quick and delayed stops are covered.
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(g->Stop(), com::S_OK);
    }
    // An equal count means each Stop ended every thread its Pause had started.
    EXPECT_EQ(threadCount(), threads);
}

// A camera at 25 frames a second; "Capture" into a grabber, counted over
// the seconds after the first.
TEST(MjpegSourceCamsim, SaveRateLimitsCaptureAndPreviewReportsItsRate) {
    Camera cam(",size=1");
    Graph* g = cam.graph.get();
    auto capture = as<ICaptureSettings>(pin(cam.filter.get(), "Capture").get());
    // The camera sends 25 frames a second; Capture is asked to pass 5.
    ASSERT_EQ(capture->SetSaveFrameRate(5), com::S_OK);
    g->AddFilter(cam.filter.get(), "source");
    Grabbed captured, previewed;
    auto captureSink = addGrabber(g, graph::subtype::kMJPG, captured, "capture");
    auto previewSink = addGrabber(g, graph::subtype::kMJPG, previewed, "preview");
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Capture").get(),
                               pinAt(captureSink.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(g->ConnectDirect(pin(cam.filter.get(), "Preview").get(),
                               pinAt(previewSink.get(), 0).get(), nullptr),
              com::S_OK);
    ASSERT_EQ(g->Run(), com::S_OK);
    // The first two seconds, which include connecting, are left out of the count.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    size_t before = 0;
    {
        std::lock_guard guard(captured.lock);
        before = captured.samples.size();
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    size_t after = 0;
    {
        std::lock_guard guard(captured.lock);
        after = captured.samples.size();
    }
    ASSERT_EQ(g->Stop(), com::S_OK);
    // For example, 20 samples over the 4 seconds give 5.0; the check allows 4 to 6.
    const double rate = double(after - before) / 4.0;
    EXPECT_GE(rate, 4.0);
    EXPECT_LE(rate, 6.0);
    // "Preview" took every frame, and said so when its count changed.
    std::vector<intptr_t> reported;
    graph::GraphEvent event;
    // A zero timeout drains only events already queued.
    while (g->GetEvent(&event, 0) == com::S_OK)
        if (event.code() == common::notify::kCameraFpsChanged) reported.push_back(event.p1());
    ASSERT_FALSE(reported.empty());
    for (size_t i = 1; i < reported.size(); ++i)
        EXPECT_NE(reported[i], reported[i - 1]) << "posted only when the count changes";
    // At least one report must be close to the camera's 25.
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(),
                            [](intptr_t n) { return n >= 20 && n <= 30; }));
}

// Only plain fields and a fixed character array, no pointers, so the value keeps its meaning once
// handed out of the child that filled it.
struct DiskFullOutcome {
    bool mounted = false;
    char why[160] = {};
    bool reported = false;
    int frames = 0;
    bool playable = false;
};

TEST(MjpegSourceCamsim, AFullDiskIsReportedAndLeavesAPlayableRecording) {
    const fs::path folder = scratch("full");
    fs::create_directories(folder);
    // The simulator and its graph live in the child, which owns the tmpfs.
    const auto result = os::testing::resultOfChild([&] {
        DiskFullOutcome out;
        std::string why;
        // A private 1 MB tmpfs on the folder. If the mount fails, its reason is copied into why
        // and the test is skipped below.
        if (!os::testing::mountPrivateTmpfs(folder, "1m", &why)) {
            std::snprintf(out.why, sizeof out.why, "%s", why.c_str());
            return out;
        }
        out.mounted = true;
        const fs::path avi = folder / "rec.avi";
        {
            Camera cam(",size=2");
            Graph* g = cam.graph.get();
            // The size=2 camera at 640 × 240 gives larger frames, so the small disk fills sooner.
            as<IPreviewSettings>(pin(cam.filter.get(), "Preview").get())->SetPictureSize(240, 640);
            ComPtr<Filter> mux = create(avi::kAviMuxClsid);
            ComPtr<Filter> writer = create(avi::kFileWriterClsid);
            as<graph::FileSinkFilter>(writer.get())->SetFileName(avi.c_str());
            g->AddFilter(cam.filter.get(), "source");
            g->AddFilter(mux.get(), "mux");
            g->AddFilter(writer.get(), "writer");
            g->ConnectDirect(pin(cam.filter.get(), "Capture").get(), pinAt(mux.get(), 0).get(),
                             nullptr);
            g->ConnectDirect(pinAt(mux.get(), 1).get(), pinAt(writer.get(), 0).get(), nullptr);
            // A failed Run returns with reported still false.
            if (g->Run() != com::S_OK) return out;
            graph::GraphEvent event;
            // Waits up to 20 seconds in 100 ms steps. Each GetEvent waits up to 100 ms, and
            // waiting ends once the disk-full result is seen.
            for (int waited = 0; waited < 20000 && !out.reported; waited += 100) {
                while (g->GetEvent(&event, 100) == com::S_OK) {
                    if (event.code() == common::notify::kDiskFull &&
                        event.p1() == common::notify::kDiskFullResult)
                        out.reported = true;
                }
            }
            // Stopped inside the block, so the graph, filter and simulator are gone before ffprobe
            // reads the file.
            g->Stop();
        }
        out.frames = std::atoi(commandOutput("ffprobe -v error -count_frames -select_streams v:0 "
                                             "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                             avi.string() + "'")
                                   .c_str());
        out.playable =
            commandOutput("ffmpeg -v error -i '" + avi.string() + "' -f null - 2>&1").empty();
        return out;
    });
    // The result is empty when the child ended without returning.
    ASSERT_TRUE(result) << "the recording child died";
    if (!result->mounted) GTEST_SKIP() << result->why;
    EXPECT_TRUE(result->reported) << "disk full (3) with 0x80070070";
    EXPECT_GT(result->frames, 10);
    EXPECT_TRUE(result->playable);
}

}  // namespace
}  // namespace vtl::mjpeg
