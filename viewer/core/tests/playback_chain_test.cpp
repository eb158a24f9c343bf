// The player's chain without a window: the AVI source, the stock decoder and
// a grabber standing in for the renderer. Pictures after a seek are checked
// against ffmpeg's accurate seek on the same file.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include <unistd.h>

#include "formats/avi/source/avi_source.h"
#include "formats/avi/tests/test_media.h"
#include "platform/com/registry.h"
#include "platform/graph/event_codes.h"
#include "platform/graph/file_source_filter.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;
using graph::kUnitsPerSecond;

// Decoded RGB32 pictures must be kWidth * kHeight * 4 bytes, 176 * 144 * 4 = 101376, which the
// seek test asserts before comparing them.
constexpr int kWidth = 176, kHeight = 144;  // the fixture's picture size

// Filled by the grabber's callback and read by the test thread. The three vectors grow together,
// one entry per sample, so index i in each describes the same sample.
struct Grabbed {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pictures;  // guarded by mutex
    std::vector<graph::ReferenceTime> starts;    // guarded by mutex
    std::vector<bool> keys;                      // guarded by mutex
    // Takes the lock so the test can poll while the callback appends.
    size_t count() {
        std::lock_guard lock(mutex);
        return pictures.size();
    }
};

// Source → (decoder) → grabber; `decode` false grabs the compressed samples.
struct Chain {
    // Each Chain builds its own graph, so a test that makes one Chain per case starts each case
    // from a fresh state and position.
    com::ComPtr<graph::Graph> graph = graph::createGraph();
    com::ComPtr<graph::Filter> source, grabber;
    com::ComPtr<graph::MediaSeeking> seeking;
    // Held by shared_ptr because the callback captures its own copy, which keeps the Grabbed alive
    // for as long as the grabber holds that callback.
    std::shared_ptr<Grabbed> grabbed = std::make_shared<Grabbed>();

    // Each step is checked with EXPECT, so a failed step is recorded and construction carries on.
    // The accepted type is set before Connect, so the connection is made against it: any video for
    // compressed samples, or RGB32 video when decoding.
    Chain(const fs::path& file, bool decode, bool sync) {
        auto& registry = com::Registry::instance();
        EXPECT_EQ(registry.create(avi::kAviSourceClsid, &source), com::S_OK);
        EXPECT_EQ(source.as<graph::FileSourceFilter>()->Load(file.c_str()), com::S_OK);
        EXPECT_EQ(graph->AddFilter(source.get(), avi::kAviSourceName), com::S_OK);
        EXPECT_EQ(registry.create(graph::kSampleGrabberClsid, &grabber), com::S_OK);
        auto control = grabber.as<graph::SampleGrabber>();
        graph::MediaType pattern;
        pattern.majorType = graph::major::kVideo;
        // RGB32 is not what the source sends, so with decode the chain goes through the stock
        // decoder.
        if (decode) {
            pattern.subtype = graph::subtype::kRGB32;
            graph::VideoInfo info;
            info.height = -1;
            pattern.format = info;
        }
        control->SetAcceptedType(pattern);
        // Timing tests pass true so that pictures follow the graph clock. The seek tests pass
        // false so that nothing waits on the clock.
        control->SetSyncToClock(sync);
        // Copies each sample's bytes, start time and sync-point flag under the mutex, which keeps
        // the three vectors the same length.
        control->SetCallback([g = grabbed](const graph::GrabbedSample& s) {
            std::lock_guard lock(g->mutex);
            g->pictures.emplace_back(s.data, s.data + s.length);
            g->starts.push_back(s.start);
            g->keys.push_back(s.syncPoint);
        });
        EXPECT_EQ(graph->AddFilter(grabber.get(), "grabber"), com::S_OK);
        com::ComPtr<graph::Pin> out, in;
        // Pin 0 on each side is the source's first output and the grabber's input.
        source->GetPin(0, out.put());
        grabber->GetPin(0, in.put());
        EXPECT_EQ(graph->Connect(out.get(), in.get()), com::S_OK);
        // Position, rate and frame queries in every test go through the graph's seeking interface.
        seeking = graph.as<graph::MediaSeeking>();
        EXPECT_TRUE(seeking);
    }
    // Stops the graph in the body, before the members are destroyed in reverse order: grabbed,
    // seeking, grabber, source, then graph.
    ~Chain() { graph->Stop(); }

    // Polls every 5 ms, ms / 5 times. The default 10000 gives 2000 polls, about ten seconds plus
    // locking time. Returns true as soon as at least `pictures` samples have been grabbed, and
    // false on timeout.
    bool waitFor(size_t pictures, int ms = 10000) {
        for (int i = 0; i < ms / 5; ++i) {
            if (grabbed->count() >= pictures) return true;
            usleep(5000);
        }
        return false;
    }
    // The result code is ignored. p keeps -1 if the call does not write it, and no test expects -1
    // as a position.
    int64_t position() {
        int64_t p = -1;
        seeking->GetCurrentPosition(&p);
        return p;
    }
};

// ffmpeg seeks with -ss before -i and writes one raw BGRA picture to reference.bgra beside the
// recording, replacing it on each call (-y). The whole file is then read back. The time is printed
// to milliseconds: frame 13 gives 1.3, printed as "1.300". A failed run is reported through
// EXPECT.
std::vector<uint8_t> ffmpegPicture(const fs::path& file, double seconds) {
    const fs::path out = file.parent_path() / "reference.bgra";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    const auto result = avi::test::run(
        "ffmpeg -nostdin -v error -y -threads 1 -ss " + std::string(at) + " -i " +
        avi::test::quote(file) + " -frames:v 1 -pix_fmt bgra -f rawvideo " + avi::test::quote(out));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Peak signal-to-noise ratio over the first three bytes of each 4-byte pixel; the fourth BGRA byte
// is left out, and n counts only the compared bytes. Different sizes or empty input give 0, which
// fails the >= 50 check, and identical pictures give infinity. Example: if every compared byte is
// off by 1, the mean square is 1 and the result is 10 * log10(65025) ≈ 48.1 dB, just under 50.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squared = 0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c, ++n) {
            const double d = double(a[i + c]) - double(b[i + c]);
            squared += d * d;
        }
    }
    return squared == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (squared / double(n)));
}

class PlaybackChainTest : public ::testing::Test {
  protected:
    // Recording times are fixed in the plans, and UTC keeps any local-time conversion of them the
    // same on every machine.
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    // Named after the running test, so each test writes its own tree.
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};

    // fps is fixed at 10, so frame f starts at f * kUnitsPerSecond / 10 in every test below. A
    // different channel gives a different recording in the same tree.
    fs::path recording(const char* codec, int frames, int gop, int channel = 1, int bFrames = 0) {
        test::RecordingPlan plan;
        plan.channel = channel;
        plan.bFrames = bFrames;
        plan.codec = codec;
        plan.frames = frames;
        plan.fps = 10;
        plan.gop = gop;
        return tree.add(plan);
    }
};

// 60 frames at 10 fps give a duration of 6 s and put frame 25 at 2.5 s. The position is 0 before
// anything runs.
TEST_F(PlaybackChainTest, DurationAndFramesComeFromTheFile) {
    Chain chain(recording("MP4S", 60, 10), true, false);
    int64_t duration = 0, frames = 0, time = 0;
    ASSERT_EQ(chain.seeking->GetDuration(&duration), com::S_OK);
    EXPECT_EQ(duration, 6 * kUnitsPerSecond);
    ASSERT_EQ(chain.seeking->GetFrameCount(&frames), com::S_OK);
    EXPECT_EQ(frames, 60);
    ASSERT_EQ(chain.seeking->FrameToTime(25, &time), com::S_OK);
    EXPECT_EQ(time, 25 * kUnitsPerSecond / 10);
    EXPECT_EQ(chain.position(), 0);
}

// The first picture after a seek is the one ffmpeg shows for the same time:
// on key frames and between them, in MPEG-4 and motion JPEG.
TEST_F(PlaybackChainTest, SeekShowsThePictureAtTheTarget) {
    struct Case {
        const char* codec;
        int bFrames;
    };
    int channel = 0;
    // The channel is raised for each codec, so the MPEG-4 and motion JPEG recordings are separate
    // files.
    for (const Case c : {Case{"MP4S", 0}, Case{"MJPG", 0}}) {
        const char* codec = c.codec;
        const fs::path file = recording(codec, 60, 10, ++channel, c.bFrames);
        // With gop 10, frames 0 and 10 are key frames, while 13, 29 and 57 lie between key frames.
        // For target 13, the first grabbed picture must match frame 13 itself, not key frame 10
        // before it.
        for (int frame : {0, 10, 13, 29, 57}) {
            SCOPED_TRACE(std::string(codec) + " B frames " + std::to_string(c.bFrames) + " frame " +
                         std::to_string(frame));
            // A fresh chain for each target, so no earlier seek or grabbed picture carries over.
            Chain chain(file, true, false);
            const int64_t target = frame * kUnitsPerSecond / 10;
            // The seek is set before Pause. Pause then has to deliver the picture at the target,
            // and waitFor(1) waits for it.
            ASSERT_EQ(chain.seeking->SetPositions(&target, nullptr), com::S_OK);
            ASSERT_EQ(chain.graph->Pause(), com::S_OK);
            ASSERT_TRUE(chain.waitFor(1));
            std::vector<uint8_t> shown;
            {
                std::lock_guard lock(chain.grabbed->mutex);
                // Copied under the lock, since the callback may still be appending.
                shown = chain.grabbed->pictures.front();
                // Stream time 0 is the target; a picture held back behind B
                // pictures starts up to a frame later.
                EXPECT_GE(chain.grabbed->starts.front(), 0);
                EXPECT_LE(chain.grabbed->starts.front(), kUnitsPerSecond / 10);
            }
            ASSERT_EQ(shown.size(), size_t{kWidth} * kHeight * 4);
            // frame / 10.0 is the same time in seconds; 57 gives 5.7.
            EXPECT_GE(psnr(shown, ffmpegPicture(file, frame / 10.0)), 50.0);
            // After delivery, the reported position is still exactly the target.
            EXPECT_EQ(chain.position(), target);
        }
    }
}

// A paused graph shows the picture at a new position at once, and only that one.
TEST_F(PlaybackChainTest, PausedSeekShowsOnePicture) {
    // With sync true, Pause alone shows the first picture, so the seek below must bring the count
    // to exactly 2.
    Chain chain(recording("MP4S", 60, 10), true, true);
    ASSERT_EQ(chain.graph->Pause(), com::S_OK);
    ASSERT_TRUE(chain.waitFor(1));
    const int64_t target = 3 * kUnitsPerSecond;
    ASSERT_EQ(chain.seeking->SetPositions(&target, nullptr), com::S_OK);
    ASSERT_TRUE(chain.waitFor(2));
    // Waits 300 ms so that any further picture from the paused graph would arrive and be counted.
    usleep(300'000);
    EXPECT_EQ(chain.grabbed->count(), 2u);
    EXPECT_EQ(chain.position(), target);
}

// Rate 0 stops the clock: nothing more is shown and the position stands.
TEST_F(PlaybackChainTest, RateZeroFreezesPlayback) {
    // Runs against the clock and lets three pictures through before setting rate 0.
    Chain chain(recording("MP4S", 60, 10), true, true);
    ASSERT_EQ(chain.graph->Run(), com::S_OK);
    ASSERT_TRUE(chain.waitFor(3));
    ASSERT_EQ(chain.seeking->SetRate(0), com::S_OK);
    // 150 ms lets the rate change settle before the count and position are taken as the frozen
    // reference.
    usleep(150'000);
    const size_t shown = chain.grabbed->count();
    const int64_t at = chain.position();
    // 500 ms is five frame times at 10 fps; at rate 1 it would add about five pictures.
    usleep(500'000);
    EXPECT_LE(chain.grabbed->count(), shown + 1) << "at most the picture already due";
    EXPECT_EQ(chain.position(), at);
    // Back at rate 1, three more pictures must come, and the position must move past the frozen
    // one.
    ASSERT_EQ(chain.seeking->SetRate(1), com::S_OK);
    ASSERT_TRUE(chain.waitFor(shown + 3));
    EXPECT_GT(chain.position(), at);
}

// Pause and Run carry on in stream time: no picture is shown twice or skipped.
TEST_F(PlaybackChainTest, PauseAndRunContinueWhereTheyStood) {
    // 30 frames at 10 fps make three seconds of pictures, five of which are shown before the
    // pause.
    Chain chain(recording("MP4S", 30, 10), true, true);
    ASSERT_EQ(chain.graph->Run(), com::S_OK);
    ASSERT_TRUE(chain.waitFor(5));
    ASSERT_EQ(chain.graph->Pause(), com::S_OK);
    const int64_t at = chain.position();
    // The position must not move during 400 ms of pause.
    usleep(400'000);
    EXPECT_EQ(chain.position(), at);
    ASSERT_EQ(chain.graph->Run(), com::S_OK);
    graph::GraphEvent event;
    // Waits up to 10000 ms for the next event, which must be the end of the stream.
    ASSERT_EQ(chain.graph->GetEvent(&event, 10000), com::S_OK);
    EXPECT_EQ(event.code(), graph::event::kComplete);
    // The lock_guard is destroyed before chain, so the lock is released before the destructor
    // stops the graph.
    std::lock_guard lock(chain.grabbed->mutex);
    // Requires exactly 30 samples, with sample i starting at i * kUnitsPerSecond / 10; sample 5
    // starts at 0.5 s. A repeated or skipped picture around the pause breaks this sequence.
    ASSERT_EQ(chain.grabbed->starts.size(), 30u);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(chain.grabbed->starts[i], graph::ReferenceTime(i) * kUnitsPerSecond / 10);
}

// From 8× on only key frames leave the source; at 4× every frame does.
TEST_F(PlaybackChainTest, FastRatesDeliverKeyFramesOnly) {
    // One recording of 60 frames with gop 10 serves all three rates.
    const fs::path file = recording("MP4S", 60, 10);
    for (double rate : {4.0, 8.0, 16.0}) {
        SCOPED_TRACE(rate);
        // With decode false, keys records the source's own sync-point flags. With sync false, each
        // run finishes without waiting on the clock.
        Chain chain(file, false, false);
        ASSERT_EQ(chain.seeking->SetRate(rate), com::S_OK);
        ASSERT_EQ(chain.graph->Run(), com::S_OK);
        graph::GraphEvent event;
        ASSERT_EQ(chain.graph->GetEvent(&event, 10000), com::S_OK);
        EXPECT_EQ(event.code(), graph::event::kComplete);
        std::lock_guard lock(chain.grabbed->mutex);
        // Below the source's threshold, all 60 samples arrive. At or above it, only 6 arrive,
        // every one a key frame, one per gop of 10.
        if (rate < avi::kKeyFramesOnlyRate) {
            EXPECT_EQ(chain.grabbed->keys.size(), 60u);
        } else {
            EXPECT_EQ(chain.grabbed->keys.size(), 6u);
            for (bool key : chain.grabbed->keys)
                EXPECT_TRUE(key);
        }
    }
}

// Loading a missing file must fail and leave the source without any pin.
TEST_F(PlaybackChainTest, ANameThatIsNoRecordingDoesNotLoad) {
    com::ComPtr<graph::Filter> source;
    ASSERT_EQ(com::Registry::instance().create(avi::kAviSourceClsid, &source), com::S_OK);
    const fs::path missing = tree.drive() / "missing.avi";
    EXPECT_NE(source.as<graph::FileSourceFilter>()->Load(missing.c_str()), com::S_OK);
    EXPECT_EQ(source->PinCount(), 0);
}

}  // namespace
}  // namespace vtl::viewer
