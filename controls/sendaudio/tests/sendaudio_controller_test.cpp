// The send-audio control end to end: SDL's disk capture of a tone made by
// ffmpeg, our TrueSpeech compressor and the send filter, against the
// simulator; what the camera received is decoded by ffmpeg. Then the
// control's rules: GraphState, a missing send filter, events, persistence,
// and many runs in a row.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "controls/sendaudio/sendaudio_controller.h"
#include "filters/audio/truespeech/truespeech_wav.h"
#include "platform/com/control_window.h"
#include "platform/com/host_thread.h"
#include "platform/com/registry.h"
#include "platform/graph/sdl/testing/tone_file.h"
#include "platform/os/testing/command.h"
#include "tools/camsim/testing/camsim_process.h"
#include "tools/camsim/testing/events_file.h"

namespace vtl::sendaudio {
namespace {

using camsim::testing::CamsimProcess;
using camsim::testing::scratch;
using camsim::testing::waitForLine;
using std::chrono::milliseconds;

// Records each fired dispid in order and keeps the argument of the last GetAudioVolume.
class Recorder final : public com::ComObject<com::EventSink> {
  public:
    void fire(int32_t dispid, std::span<const com::Variant> args) override {
        fired.push_back(dispid);
        if (dispid == event::GetAudioVolume && !args.empty()) volume = args[0].as<int16_t>();
    }
    std::vector<int32_t> fired;
    int16_t volume = 0;
};

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the polling loops read as nothing
    // received yet.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        // Each entry of /proc/self/task is one thread of this process; the "." and ".." entries
        // are skipped. If the directory cannot be opened, the count is 0.
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class SendAudioControl : public ::testing::Test {
  protected:
    void SetUp() override {
        tone_ = graph::sdl::tones::makeToneFile(scratch("tone"), 440, 30);
        ASSERT_FALSE(tone_.empty()) << "ffmpeg made no tone";
        // SDL's disk audio driver reads its input from the file named by this variable, so the
        // capture device plays the tone.
        setenv("SDL_DISKAUDIOFILEIN", tone_.c_str(), 1);
    }
    void start(const std::string& extra = "") {
        events_ = scratch("events.txt");
        received_ = scratch("received.ts");
        camsim_ = std::make_unique<CamsimProcess>(std::vector<std::string>{
            "--mjpeg", "cam1,events-file=" + events_ + ",audio-received=" + received_ + extra});
        // The first port of the camera's audio pair is the one the control sends to; 0 means the
        // simulator offered none.
        port_ = camsim_->audioPorts("cam1").first;
        ASSERT_NE(port_, 0);
        make();
        // Address and port go through the dispatch map, so the on-set action runs, just as it does
        // for a host.
        put(prop::IPAddress, com::Variant(std::string("127.0.0.1")));
        put(prop::Port, com::Variant(int32_t(port_)));
    }
    void make() {
        control_ = std::make_unique<SendAudioController>();
        map_ = std::make_unique<com::DispatchMap>(control_->dispatchMap());
        recorder_ = com::makeObject<Recorder>();
        control_->events().advise(recorder_.get());
        // The ManualPoster runs nothing by itself: notifications wait until the test calls
        // runPending, which gives the test control over when events fire.
        ASSERT_TRUE(control_->createWindow(poster_, nullptr));
    }
    void put(int32_t dispid, const com::Variant& value) {
        ASSERT_EQ(map_->invoke(dispid, com::DispatchKind::Put, {&value, 1}, nullptr), com::S_OK);
    }
    // Runs the control's thread until `count` events were fired or `timeout` passed.
    void pump(size_t count, milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (recorder_->fired.size() < count && std::chrono::steady_clock::now() < until)
            poster_->runPending(milliseconds(50));
    }
    void TearDown() override {
        // The dispatch map refers to the controller, so it goes first. The controller stops its
        // graph before the simulator it sends to is gone.
        map_.reset();
        control_.reset();
        camsim_.reset();
    }

    std::string tone_, events_, received_;
    std::unique_ptr<CamsimProcess> camsim_;
    uint16_t port_ = 0;
    std::shared_ptr<com::ManualPoster> poster_ = std::make_shared<com::ManualPoster>();
    std::unique_ptr<SendAudioController> control_;
    std::unique_ptr<com::DispatchMap> map_;
    com::ComPtr<Recorder> recorder_;
};

TEST_F(SendAudioControl, DiskCaptureOfAToneReachesTheCameraAsTrueSpeech) {
    start();
    // Writing GraphState 1 runs the graph through graphStateSet, as a host would.
    put(prop::GraphState, com::Variant(int32_t(1)));
    EXPECT_EQ(control_->properties().GraphState, 1);
    ASSERT_TRUE(waitForLine(events_, "audio login 1 guest accepted"));
    // Over a second of talk; a sanitizer build on a busy machine codes slower.
    for (int waited = 0; waited < 20000 && fileBytes(received_).size() < 40u * 32; waited += 100)
        std::this_thread::sleep_for(milliseconds(100));
    put(prop::GraphState, com::Variant(int32_t(0)));
    EXPECT_EQ(control_->properties().GraphState, 0);
    // The simulator logs the stop request; after it, no event may be raised, because StopGraph
    // discards what the stop left queued.
    EXPECT_TRUE(waitForLine(events_, "audio actrl 3 "));
    pump(1, milliseconds(100));
    EXPECT_EQ(recorder_->fired, std::vector<int32_t>{});

    const auto blocks = fileBytes(received_);
    ASSERT_GE(blocks.size(), 40u * 32) << "over a second of talk";
    // The simulator stores only whole 32-byte blocks.
    ASSERT_EQ(blocks.size() % 32, 0u);
    EXPECT_EQ(
        camsim::testing::countPrefix(camsim::testing::lines(events_), "audio first sequence 1"),
        1u);
    EXPECT_EQ(camsim::testing::countPrefix(camsim::testing::lines(events_), "audio gap"), 0u);

    // ffmpeg decodes what the camera got; the tone is there at its pitch.
    const std::string wav = scratch("received.wav"), pcm = scratch("decoded.raw");
    {
        // The sample count follows from the block count; for example, 50 blocks give 50 × 240 =
        // 12000 samples.
        const auto file = truespeech::trueSpeechWav(blocks, uint32_t(blocks.size() / 32 * 240));
        std::ofstream(wav, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    ASSERT_EQ(os::testing::commandOutput("ffmpeg -nostdin -y -v error -i '" + wav +
                                         "' -f s16le -c:a pcm_s16le '" + pcm + "' && echo ok"),
              "ok");
    const auto decoded = graph::sdl::tones::readSamples(pcm);
    ASSERT_GT(decoded.size(), 8000u);
    // Past the coder's start-up: zero crossings a second and the level.
    const std::span<const int16_t> steady(decoded.data() + 2000, decoded.size() - 2000);
    size_t rising = 0;
    double energy = 0;
    for (size_t i = 1; i < steady.size(); ++i) {
        rising += steady[i - 1] < 0 && steady[i] >= 0;
        energy += double(steady[i]) * steady[i];
    }
    // Rising zero crossings per sample times 8000 gives Hz. For example, 440 crossings in 8000
    // samples give 440, and 3 % allows ±13.2 Hz.
    const double hz = double(rising) * 8000 / double(steady.size());
    EXPECT_NEAR(hz, 440, 440 * 0.03);
    // The RMS level must exceed 1000, so near-silence that happens to cross zero at the right rate
    // still fails.
    EXPECT_GT(std::sqrt(energy / double(steady.size())), 1000) << "audible, not silence";
}

TEST_F(SendAudioControl, ARefusedLoginRaisesItsEventsAndStopsTheGraph) {
    start(",guest=0");
    EXPECT_TRUE(control_->RunGraph());
    // The refusal arrives as notifications, which only reach the recorder while the poster is
    // pumped.
    pump(2, milliseconds(3000));
    EXPECT_EQ(recorder_->fired,
              (std::vector<int32_t>{event::AudioLoginFail, event::StreamStopped}));
    EXPECT_EQ(control_->properties().GraphState, 0);
    // The refused login stops the graph but does not release it, so RunGraph can be called again.
    EXPECT_FALSE(control_->graph() == nullptr);
}

TEST_F(SendAudioControl, AVolumeReportUpdatesServerVolumeAndIsRaised) {
    start();
    ASSERT_TRUE(control_->RunGraph());
    // The put leads to serverVolumeSet, which sets the volume and requests status; the simulator
    // logs both, and its reply comes back as the volume event.
    put(prop::ServerVolume, com::Variant(int16_t(300)));
    EXPECT_TRUE(waitForLine(events_, "audio actrl 7 300"));
    EXPECT_TRUE(waitForLine(events_, "audio actrl 5 "));
    pump(1, milliseconds(2000));
    EXPECT_EQ(recorder_->fired, (std::vector<int32_t>{event::GetAudioVolume}));
    EXPECT_EQ(recorder_->volume, 300);
    EXPECT_EQ(control_->properties().ServerVolume, 300);
    EXPECT_TRUE(control_->StopGraph());
}

TEST_F(SendAudioControl, WithoutASendFilterLoginIsRefusedAndTheAddressStillStored) {
    // Without the send filter class in the registry, fromCategory finds nothing, and buildGraph
    // stops after adding the compressor.
    com::Registry::instance().removeClass(audio::kSendAudioClsid);
    make();
    EXPECT_FALSE(control_->PutLogin("admin", "secret"));
    EXPECT_EQ(control_->properties().ID, "guest");
    // The refused PutLogin left the member table's initial values unchanged.
    EXPECT_EQ(control_->properties().Password, "guest");
    EXPECT_FALSE(control_->PutAddress("127.0.0.1", 4000));
    EXPECT_EQ(control_->properties().IPAddress, "127.0.0.1");
    EXPECT_EQ(control_->properties().Port, 4000);
    // graph_ exists from the partial build, so RunGraph does not rebuild; with no settings_, it
    // sets GraphState to 0 and fails.
    EXPECT_FALSE(control_->RunGraph());
    EXPECT_EQ(control_->properties().GraphState, 0);
    // A graph without its chain is not reported as running.
    put(prop::GraphState, com::Variant(int32_t(1)));
    // graphStateSet returns before acting when settings_ is null, so the written 1 stays.
    EXPECT_EQ(control_->properties().GraphState, 1) << "no action without the send filter";
}

TEST_F(SendAudioControl, PersistenceNeverHoldsTheTypedPassword) {
    // No simulator is needed: PutLogin only talks to the filter.
    make();
    ASSERT_TRUE(control_->PutLogin("admin", "secret"));
    EXPECT_NE(control_->properties().Password, "secret");
    const auto saved = control_->saveProperties();
    std::string password;
    for (const auto& v : saved) {
        EXPECT_EQ(v.value.toText().find("secret"), std::string::npos) << v.name;
        if (v.name == "Password") password = v.value.toText();
    }
    // The stored Password must have exactly this length: the length of the filter's stored form.
    EXPECT_EQ(password.size(), 44u);

    // Loaded into another control, the filter gets the same login.
    control_.reset();
    make();
    // Loading goes through loginSet, which sends the stored form. The filter then reports the same
    // user and stored form, so the login survives a save and load without the typed text.
    control_->loadProperties(saved);
    char user[32], stored[64];
    ASSERT_EQ(control_->sendSettings()->GetLogin(user, sizeof user, stored, sizeof stored),
              com::S_OK);
    EXPECT_STREQ(user, "admin");
    EXPECT_EQ(std::string(stored), password);
}

TEST_F(SendAudioControl, AHundredRunsAndStopsLeaveNoThread) {
    start();
    ASSERT_TRUE(control_->RunGraph());
    // The baseline is taken after one full cycle, so threads started by the first run are counted
    // in it.
    ASSERT_TRUE(control_->StopGraph());
    const size_t before = threadCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(control_->RunGraph()) << "run " << i;
        ASSERT_TRUE(control_->StopGraph()) << "run " << i;
    }
    poster_->runPending();
    EXPECT_EQ(recorder_->fired, std::vector<int32_t>{});
    EXPECT_LE(threadCount(), before);
    EXPECT_EQ(camsim::testing::countPrefix(camsim::testing::lines(events_),
                                           "audio login 1 guest accepted"),
              101u);
}

TEST_F(SendAudioControl, TheModuleOffersTheControlByClassIdThroughItsDispatchInterface) {
    com::ComPtr<com::Dispatch> dispatch;
    // Creating through the registry by class id exercises the module's class table, not the
    // controller directly.
    ASSERT_EQ(com::Registry::instance().create(kSendAudioCtrlClsid, &dispatch), com::S_OK);
    com::ComPtr<com::Dispatch> own;
    EXPECT_EQ(dispatch->QueryInterface(kSendAudioDispatchIid, own.putVoid()), com::S_OK);
    EXPECT_TRUE(dispatch.as<com::PersistProperties>());
    SendAudioProxy proxy(dispatch);
    EXPECT_EQ(proxy.ID(), "guest");
    EXPECT_EQ(proxy.Password(), "guest");
    EXPECT_EQ(proxy.Port(), 1853);
    // The expected values are the initial values from the member table.
    EXPECT_EQ(proxy.GraphState(), 0);
    EXPECT_EQ(proxy.IPAddress(), "");
    // CreateHidden gives the control its window through the poster, without a widget.
    ASSERT_EQ(dispatch.as<com::ControlWindow>()->CreateHidden(poster_), com::S_OK);
    EXPECT_TRUE(proxy.PutAddress("127.0.0.1", 1854));
    EXPECT_TRUE(proxy.PutLogin("guest", "guest"));
    // StopGraph succeeds on a graph that was built but never run, because it only needs graph_ to
    // exist.
    EXPECT_TRUE(proxy.StopGraph());
}

}  // namespace
}  // namespace vtl::sendaudio
