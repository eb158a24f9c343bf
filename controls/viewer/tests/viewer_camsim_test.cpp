// The controller with the real network source against the simulator:
// recordings ffprobe reads, the picture kept when a recording ends, the
// login refusal path, still pictures of the real stream.

#include <gmock/gmock.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "controls/viewer/tests/viewer_fakes.h"
#include "controls/viewer/tests/viewer_test_support.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::viewer::testing {
namespace {
namespace notify = common::notify;
using namespace std::chrono_literals;
using camsim::testing::CamsimProcess;

// Runs `command` through the shell and returns everything it wrote to standard output, read in
// 256-byte pieces. The command's exit status is not looked at, and an empty string comes back when
// the pipe cannot be opened.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    std::array<char, 256> chunk;
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        text += chunk.data();
    ::pclose(pipe);
    return text;
}

// Builds a path inside the directory named by the test scratch environment variable, so recordings
// and stills are written there.
std::string scratch(const std::string& name) {
    return std::string(std::getenv("VANTREL_TEST_SCRATCH")) + "/" + name;
}

class ViewerCamsimTest : public ::testing::Test {
  protected:
    // Registers the fake renderers once for the whole suite, so the real network source feeds a
    // FakeVideoRenderer whose frame count the tests poll.
    static void SetUpTestSuite() {
        useLoopbackDefaults();
        com::Registry::instance();
        registerFakeRenderers();  // until the suite's own renderers are in every build
    }
    void SetUp() override {
        // Each test gets a fresh controller with the event log advised before the window exists,
        // so no event raised while building is missed.
        controller_ = std::make_unique<ViewerController>();
        controller_->events().advise(events_.get());
        ASSERT_TRUE(controller_->createWindow(poster_, &surface_));
        controller_->putProperty(prop::CaptionData, int16_t{0x29});
    }
    void TearDown() override {
        // The controller goes first, then the poster runs whatever it queued while shutting down,
        // so no posted work is left for the next test.
        controller_.reset();
        poster_->runPending();
    }
    // Runs the host's thread until `done` or the time is up.
    template <class Done>
    bool runUntil(Done done, std::chrono::milliseconds timeout = 10s) {
        // Between checks the poster runs queued work for up to 20 ms, so the controller's messages
        // are handled on this thread. Returns false once the deadline passes without `done`.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            poster_->runPending(20ms);
        }
        return true;
    }
    bool connect(uint16_t port) {
        return controller_->PutAddress("127.0.0.1", port, "") &&
               controller_->PutAccount("admin", "admin");
    }
    int32_t state() const { return controller_->properties().OCXState; }
    int64_t frames() {
        // Counts only while the controller still holds a video renderer; after a build without a
        // picture, the last renderer's old count would otherwise look like live frames.
        auto* r = FakeVideoRenderer::last();
        return r && controller_->videoRenderer() ? r->frames() : 0;
    }
    // ffprobe's count of video frames in `file`, or -1 when it cannot read it.
    static int probeFrames(const std::string& file) {
        const std::string text = output(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,nb_read_frames -of csv=p=0 '" +
            file + "' 2>&1");
        int count = -1;
        char codec[32] = {};
        // ffprobe prints one "codec,count" line. Anything else, or a codec other than mpeg4,
        // counts as unreadable.
        if (std::sscanf(text.c_str(), "%31[^,],%d", codec, &count) != 2) return -1;
        return std::string(codec) == "mpeg4" ? count : -1;
    }

    std::shared_ptr<com::ManualPoster> poster_ = std::make_shared<com::ManualPoster>();
    com::ComPtr<EventLog> events_ = com::makeObject<EventLog>();
    FakeSurface surface_;
    std::unique_ptr<ViewerController> controller_;
};

TEST_F(ViewerCamsimTest, PreviewCaptureAndCaptureWriteFilesFfprobeReads) {
    CamsimProcess camsim({"--streamer", "cam,audio=none"});
    ASSERT_TRUE(connect(camsim.port("cam")));
    const std::string shown = scratch("shown.avi");
    const std::string hidden = scratch("hidden.avi");
    std::filesystem::remove(shown);
    std::filesystem::remove(hidden);

    ASSERT_TRUE(controller_->PreviewCapture(shown));
    // Thirty frames shown prove the graph runs; the state word is printed on failure to show where
    // it stopped.
    ASSERT_TRUE(runUntil([&] { return frames() >= 30; }, 20s)) << "state " << state();
    EXPECT_EQ(state(), 0x8003);
    EXPECT_TRUE(controller_->properties().EnableInternalCodec);  // no outside decoders here
    ASSERT_TRUE(controller_->Capture(hidden));  // state 3 → Stop, build without a picture
    EXPECT_EQ(state(), 0x8002);
    EXPECT_EQ(controller_->videoRenderer(), nullptr);
    // Two seconds of stream let the hidden recording gather frames before Stop closes it.
    std::this_thread::sleep_for(2s);
    poster_->runPending();
    ASSERT_TRUE(controller_->Stop());

    EXPECT_GT(probeFrames(shown), 10);
    EXPECT_GT(probeFrames(hidden), 10);
}

TEST_F(ViewerCamsimTest, PreviewWhileRecordingEndsTheFileAndKeepsThePicture) {
    CamsimProcess camsim({"--streamer", "cam,audio=none"});
    ASSERT_TRUE(connect(camsim.port("cam")));
    const std::string file = scratch("ended.avi");
    std::filesystem::remove(file);
    ASSERT_TRUE(controller_->PreviewCapture(file));
    ASSERT_TRUE(runUntil([&] { return frames() >= 25; }, 20s));

    // Preview from the recording state ends the file without rebuilding the graph, which the size
    // check below relies on.
    ASSERT_TRUE(controller_->Preview());
    EXPECT_EQ(state(), 0x8001);
    // The recording is closed: complete for ffprobe while the stream goes on.
    ASSERT_TRUE(runUntil([&] { return probeFrames(file) > 10; }, 5s));
    const auto sizeAfterEnd = std::filesystem::file_size(file);
    const int64_t before = frames();
    // 25 more frames with an unchanged file size show the source stopped writing while the picture
    // went on.
    ASSERT_TRUE(runUntil([&] { return frames() >= before + 25; }, 10s));
    EXPECT_EQ(std::filesystem::file_size(file), sizeAfterEnd);
    EXPECT_EQ(state(), 0x8001);

    // The picture is the stream's: a still ImageMagick reads at its size.
    const std::string still = scratch("camsim.bmp");
    ASSERT_TRUE(controller_->FileSnapShot(still));
    // identify prints width and height with no newline, so the whole output must equal "352 288".
    EXPECT_EQ(output("identify -format '%w %h' '" + still + "'"), "352 288");
    EXPECT_THAT(surface_.last.text, ::testing::MatchesRegex("/[0-9]+/cam/352x288"));
}

TEST_F(ViewerCamsimTest, RefusedLoginStopsWithLoginFailThenStreamStopped) {
    CamsimProcess camsim({"--streamer", "cam,refuse=AUTH"});
    ASSERT_TRUE(connect(camsim.port("cam")));
    // With the login refused, the start only writes state 1 and waits for the connection test.
    ASSERT_TRUE(controller_->Preview());
    EXPECT_EQ(state(), 1);
    std::vector<FiredEvent> seen;
    // Takes events on each pass and stops at the first non-empty batch, so both expected events
    // must have arrived by then.
    ASSERT_TRUE(runUntil([&] {
        for (auto& e : events_->take())
            seen.push_back(e);
        return !seen.empty();
    }));
    EXPECT_THAT(seen, ::testing::ElementsAre(FiredEvent{event::LoginFail, {int16_t{2}}},
                                             FiredEvent{event::StreamStopped, {}}));
    EXPECT_EQ(state(), 0);
    // The failed test leaves the probe pending, so the next start tests the connection again.
    EXPECT_TRUE(controller_->probeNeeded());
}

}  // namespace
}  // namespace vtl::viewer::testing
