// The receiver control with the suite's filters and renderers against the
// camera simulator on loopback: pictures, the camera's events and caption
// texts, refused logins, commands the camera receives, recordings ffprobe
// reads, still pictures, and teardown while running.

#include <gmock/gmock.h>

#include <QApplication>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "controls/receiver/tests/receiver_test_support.h"
#include "platform/graph/renderers.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::receiver::testing {
namespace {
using namespace std::chrono_literals;
using camsim::testing::CamsimProcess;

// Runs the command through the shell and returns everything it writes to standard output; callers
// append 2>&1, so error text lands in the result too. If popen fails, the result is empty.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    std::array<char, 256> chunk;
    // Each fgets call reads at most 255 characters or up to a newline, so long output arrives in
    // several chunks that are appended in order.
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        text += chunk.data();
    ::pclose(pipe);
    return text;
}

std::string scratch(const std::string& name) {
    // The scratch folder comes from VANTREL_TEST_SCRATCH, which the test environment has to set;
    // every file these tests write or delete lives there.
    return std::string(std::getenv("VANTREL_TEST_SCRATCH")) + "/" + name;
}

std::string fileText(const std::string& path) {
    // Reads the whole file as text. A missing file gives an empty string, so polling a file the
    // camera has not written yet just keeps waiting.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReceiverCamsimTest : public ::testing::Test {
  protected:
    // Runs once for the suite and creates at most one QApplication per process.
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and to the argv pointers, so both are static and
        // outlive it.
        static int argc = 1;
        static char name[] = "receiver_camsim_tests";
        static char* argv[] = {name, nullptr};
        // The video renderer posts its repaints to the Qt thread.
        if (!QApplication::instance()) new QApplication(argc, argv);
        // Touches the registry singleton so it exists before any controller is built.
        com::Registry::instance();
    }
    void SetUp() override {
        // Each test gets a fresh controller whose events go into events_; a failed construction
        // stops the test at once.
        controller_ = std::make_unique<ReceiverController>();
        ASSERT_FALSE(controller_->failed());
        controller_->events().advise(events_.get());
        // Hidden: the renderer keeps every picture without a widget to draw in.
        ASSERT_TRUE(controller_->createWindow(poster_, nullptr));
    }
    // The controller goes first, so anything it posts while being destroyed still finds the
    // poster, and runPending then drains that work.
    void TearDown() override {
        controller_.reset();
        poster_->runPending();
    }
    // Loopback first, then the camera's ports and account.
    void aimAt(const CamsimProcess& camsim, const std::string& camera) {
        c().putProperty(prop::IPAddress, std::string("127.0.0.1"));
        // Only the first of the camera's audio ports is used.
        c().putProperty(prop::AudioPort, int32_t{camsim.audioPorts(camera).first});
        ASSERT_TRUE(c().PutAddress("127.0.0.1", camsim.port(camera), 1));
        ASSERT_TRUE(c().PutLogin("admin", "admin"));
    }
    template <class Done>
    bool runUntil(Done done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            poster_->runPending(20ms);
            QApplication::processEvents();
            for (auto& e : events_->take())
                seen_.push_back(std::move(e));
        }
        return true;
    }
    // Looks through every event collected so far, in any order.
    bool saw(int32_t dispid) const {
        for (const auto& e : seen_) {
            if (e.dispid == dispid) return true;
        }
        return false;
    }
    int32_t state() { return c().property(prop::GraphState).toInt32(); }
    // False when the graph has no video renderer, as in a capture-only graph.
    bool hasPicture() {
        auto* renderer = c().videoRenderer();
        if (!renderer) return false;
        auto window = com::ComPtr<graph::Filter>(renderer).as<graph::VideoWindow>();
        int32_t size = 0;
        // Asking with a null buffer reports only the image size; a size above zero means the
        // renderer holds a picture.
        return window && window->GetCurrentImage(&size, nullptr) == com::S_OK && size > 0;
    }
    ReceiverController& c() { return *controller_; }

    std::shared_ptr<com::ManualPoster> poster_ = std::make_shared<com::ManualPoster>();
    com::ComPtr<EventLog> events_ = com::makeObject<EventLog>();
    std::unique_ptr<ReceiverController> controller_;
    std::vector<FiredEvent> seen_;
};

TEST_F(ReceiverCamsimTest, PreviewShowsPicturesWithTheCamerasEventsAndCaption) {
    // The camera's script starts motion at 1 s, ends it at 2.5 s, and raises and lowers the input
    // at 3 s and 4 s, so DIOEnd is the last scripted event.
    CamsimProcess camsim({"--mjpeg",
                          "cam,camera-name=Hall,location=Lobby,audio=none,"
                          "script=1:motion=1;2.5:motion=0;3:input=1;4:input=0"});
    aimAt(camsim, "cam");
    c().PutOutputType(2);
    c().putProperty(prop::CaptionData, int16_t{0x1D});
    ASSERT_TRUE(c().Preview());
    // Preview with a window: compare the windowless controller test, where the same start reads 1.
    EXPECT_EQ(state(), static_cast<int32_t>(0x80000001u));

    bool motionShown = false;
    ASSERT_TRUE(runUntil(
        [&] {
            // The caption is checked inside the loop because "/M" shows only while motion lasts;
            // by the end the motion has stopped and the final caption has no M.
            if (c().caption().text.find("/M") != std::string::npos) motionShown = true;
            return saw(event::DIOEnd) && hasPicture();
        },
        20s))
        << "state " << std::hex << state();
    EXPECT_TRUE(motionShown);
    EXPECT_TRUE(saw(event::MotionStart));
    EXPECT_TRUE(saw(event::MotionEnd));
    EXPECT_TRUE(saw(event::DIOStart));
    EXPECT_THAT(seen_, ::testing::Contains(ev(event::CameraName, {std::string("Hall")})));
    EXPECT_THAT(seen_, ::testing::Contains(ev(event::LocationName, {std::string("Lobby")})));
    // Both names come from the camera's events, and CIF appears with the resolution left at its
    // initial value.
    EXPECT_EQ(c().caption().text, "/Hall/Lobby/CIF/");
    EXPECT_FALSE(saw(event::StreamStoped));
}

TEST_F(ReceiverCamsimTest, RefusedLoginGivesLoginFailThenStreamStoped) {
    // refuse=1 makes the camera reject the login.
    CamsimProcess camsim({"--mjpeg", "cam,refuse=1,audio=none"});
    aimAt(camsim, "cam");
    c().PutOutputType(2);
    ASSERT_TRUE(c().Preview());
    ASSERT_TRUE(runUntil([&] { return saw(event::StreamStoped); }));
    std::vector<int32_t> order;
    for (const auto& e : seen_) {
        if (e.dispid == event::LoginFail || e.dispid == event::StreamStoped)
            order.push_back(e.dispid);
    }
    // Only these two events are kept, so the check is on their order alone.
    EXPECT_THAT(order, ::testing::ElementsAre(event::LoginFail, event::StreamStoped));
    // The failed login leaves the graph closed.
    EXPECT_EQ(state(), 0);
}

TEST_F(ReceiverCamsimTest, RefusedAudioLoginRaisesAudioLoginFailWhileVideoGoesOn) {
    // The audio script refuses the audio login at time 0, while video is served normally.
    CamsimProcess camsim({"--mjpeg", "cam,audio=truespeech,audio-script=0:refuse"});
    aimAt(camsim, "cam");
    c().PutOutputType(1);
    c().putProperty(prop::EnableAudio, true);
    ASSERT_TRUE(c().Preview());
    // Enabling audio adds 0x100 to the state word.
    EXPECT_EQ(state(), static_cast<int32_t>(0x80000101u));
    ASSERT_TRUE(runUntil([&] { return saw(event::AudioLoginFail) && hasPicture(); }, 20s));
    // The audio failure neither changes the state word nor stops the stream.
    EXPECT_EQ(state(), static_cast<int32_t>(0x80000101u));
    EXPECT_FALSE(saw(event::StreamStoped));
}

TEST_F(ReceiverCamsimTest, ChannelAndFrameRateReachTheCamera) {
    const std::string events = scratch("channel-events.txt");
    // Removing the events file first keeps records from an earlier run from satisfying the wait.
    std::filesystem::remove(events);
    CamsimProcess camsim({"--mjpeg", "cam,audio=none,events-file=" + events});
    aimAt(camsim, "cam");
    c().PutOutputType(2);
    ASSERT_TRUE(c().Preview());
    ASSERT_TRUE(runUntil([&] { return hasPicture(); }, 20s));
    c().putProperty(prop::Channel, int32_t{2});
    c().putProperty(prop::FPS, int32_t{5});
    // Polls the camera's events file until a "block 3 " record appears.
    ASSERT_TRUE(runUntil([&] { return fileText(events).find("block 3 ") != std::string::npos; }));
    const std::string text = fileText(events);
    // The search for "block 9 " starts at the last "block 7 " record, so it passes only if the
    // camera logged block 9 after that record.
    const size_t seven = text.rfind("block 7 ");
    ASSERT_NE(seven, std::string::npos) << text;
    EXPECT_NE(text.find("block 9 ", seven), std::string::npos) << text;
}

TEST_F(ReceiverCamsimTest, PreviewCaptureRecordsMjpegRefusesAnExistingFileAndTakesStills) {
    CamsimProcess camsim({"--mjpeg", "cam,audio=none"});
    aimAt(camsim, "cam");
    c().PutOutputType(2);
    const std::string file = scratch("receiver.avi");
    // The recording and its index are removed first because PreviewCapture refuses an existing
    // file, as the end of this test shows.
    std::filesystem::remove(file);
    std::filesystem::remove(scratch("receiver.idx"));
    ASSERT_TRUE(c().PreviewCapture(file));
    // A low byte of 3 marks preview with capture, against 1 for Preview and 2 for Capture.
    EXPECT_EQ(state(), static_cast<int32_t>(0x80000003u));
    ASSERT_TRUE(runUntil([&] { return hasPicture(); }, 20s));

    const std::string jpeg = scratch("still.jpg");
    const std::string bmp = scratch("still.bmp");
    std::filesystem::remove(jpeg);
    std::filesystem::remove(bmp);
    // Type 1 writes JPEG and type 2 writes BMP, as identify confirms below.
    ASSERT_TRUE(c().PutSnapShot(jpeg, 1));
    ASSERT_TRUE(c().PutSnapShot(bmp, 2));
    // Pumps the poster and Qt for three seconds. The predicate never holds and the assertion
    // passes either way, so this only lets time pass before the graph closes.
    ASSERT_TRUE(runUntil([&] { return false; }, 3s) || true);
    ASSERT_TRUE(c().CloseGraph());
    EXPECT_EQ(state(), 0);

    // 320 by 240 is the picture size of the initial resolution 1.
    EXPECT_EQ(output("identify -format '%m %w %h' '" + jpeg + "' 2>&1"), "JPEG 320 240");
    EXPECT_EQ(output("identify -format '%m %w %h' '" + bmp + "' 2>&1"), "BMP3 320 240");
    const std::string probe = output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames -of csv=p=0 '" +
        file + "' 2>&1");
    int frames = 0;
    char codec[32] = {};
    // ffprobe prints "codec,frames", and both fields must parse.
    ASSERT_EQ(std::sscanf(probe.c_str(), "%31[^,],%d", codec, &frames), 2) << probe;
    EXPECT_STREQ(codec, "mjpeg");
    EXPECT_GT(frames, 10);
    // Decoding the whole file to a null sink prints nothing unless ffmpeg meets an error.
    EXPECT_EQ(output("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
    // The index header counts the frames the recording holds.
    std::ifstream index(scratch("receiver.idx"), std::ios::binary);
    uint8_t header[5] = {};
    ASSERT_TRUE(index.read(reinterpret_cast<char*>(header), sizeof header));
    // Byte 0 is skipped, and bytes 1 to 4 hold a little-endian count: bytes 2C 01 00 00 read as
    // 300.
    const int indexed = header[1] | header[2] << 8 | header[3] << 16 | header[4] << 24;
    EXPECT_EQ(indexed, frames);

    // A start on an existing file refuses and leaves it as it was.
    const auto size = std::filesystem::file_size(file);
    const auto written = std::filesystem::last_write_time(file);
    EXPECT_FALSE(c().PreviewCapture(file));
    // The refused start leaves no graph behind.
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
}

// With sound the recording holds the camera's TrueSpeech beside the pictures,
// both lasting the recorded time.
TEST_F(ReceiverCamsimTest, PreviewCaptureWithAudioRecordsTheCamerasSoundBesideThePictures) {
    CamsimProcess camsim({"--mjpeg", "cam,audio=truespeech"});
    aimAt(camsim, "cam");
    c().PutOutputType(2);
    c().putProperty(prop::EnableAudio, true);
    const std::string file = scratch("receiver-audio.avi");
    std::filesystem::remove(file);
    std::filesystem::remove(scratch("receiver-audio.idx"));
    ASSERT_TRUE(c().PreviewCapture(file));
    ASSERT_TRUE(runUntil([&] { return hasPicture(); }, 20s));
    // Records about ten more seconds, so the video lasts past the 8 s checked below.
    runUntil([] { return false; }, 10s);
    ASSERT_TRUE(c().CloseGraph());

    const std::string streams = output(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,sample_rate,channels,nb_read_frames -of csv=p=0 '" +
        file + "' 2>&1");
    EXPECT_NE(streams.find("mjpeg"), std::string::npos) << streams;
    // The audio stream must be TrueSpeech at 8000 Hz with one channel.
    EXPECT_NE(streams.find("truespeech,8000,1"), std::string::npos) << streams;
    // Takes the last packet of the chosen stream and adds its duration to its timestamp; if
    // nothing parses, the result is 0.
    const auto duration = [&](const char* stream) {
        // The last packet's end, as ffprobe reads the file.
        const std::string text =
            output(std::string("ffprobe -v error -select_streams ") + stream +
                   " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file +
                   "' 2>&1 | tail -1");
        double pts = 0, length = 0;
        std::sscanf(text.c_str(), "%lf,%lf", &pts, &length);
        return pts + length;
    };
    const double video = duration("v:0");
    const double audio = duration("a:0");
    EXPECT_GT(video, 8.0);
    // Audio and video must end within half a second of each other.
    EXPECT_NEAR(audio, video, 0.5);
    EXPECT_EQ(output("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
}

TEST_F(ReceiverCamsimTest, CaptureWhilePreviewingBuildsANewGraphWithoutAPicture) {
    CamsimProcess camsim({"--mjpeg", "cam,audio=none"});
    aimAt(camsim, "cam");
    c().PutOutputType(2);
    ASSERT_TRUE(c().Preview());
    ASSERT_TRUE(runUntil([&] { return hasPicture(); }, 20s));
    const std::string file = scratch("hidden.avi");
    std::filesystem::remove(file);
    // Capture closes the running preview and builds a graph that only records.
    ASSERT_TRUE(c().Capture(file));
    EXPECT_EQ(state(), static_cast<int32_t>(0x80000002u));
    // A capture-only graph has no video renderer, so hasPicture would stay false here.
    EXPECT_EQ(c().videoRenderer(), nullptr);
    // Waits until the file passes 50000 bytes, showing frames are being written.
    ASSERT_TRUE(runUntil([&] { return std::filesystem::file_size(file) > 50000; }, 20s));
    // Destroyed while running: the graph stops and the file is complete.
    controller_.reset();
    EXPECT_EQ(output("ffmpeg -v error -i '" + file + "' -f null - 2>&1"), "");
}

}  // namespace
}  // namespace vtl::receiver::testing
