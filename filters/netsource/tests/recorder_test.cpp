/*
 * Tests the recorder, which takes frames pushed through an EventRouter and writes AVI files plus
 * optional index files, reporting trouble to a RecorderListener. SetUp encodes 60 test-pattern
 * frames with a group size of 10. push replays them by index, with sequence and timestamps derived
 * from that index. waitDrained polls the router's queued count, so file switches and stops come
 * after earlier frames were consumed. Output is judged by ffprobe frame counts, an ffmpeg decode
 * that must print nothing, and index file sizes.
 */
#include "filters/netsource/recorder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"
#include "platform/os/testing/command.h"
#include "platform/os/testing/private_tmpfs.h"

namespace vtl::netsource {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os::testing::commandOutput;

// One onRecordingFailed call, as the listener recorded it.
struct Failure {
    RecordingFailure reason;
    int error;
};

// Failures are kept under a mutex and diskFull is atomic because the test reads them while a
// recorder is running. snapshot returns a copy taken under the lock.
struct Listener : RecorderListener {
    void onRecordingFailed(RecordingFailure reason, int error) override {
        std::lock_guard lock(mutex);
        failures.push_back({reason, error});
    }
    void onDiskFull() override { ++diskFull; }
    std::vector<Failure> snapshot() {
        std::lock_guard lock(mutex);
        return failures;
    }
    std::mutex mutex;
    std::vector<Failure> failures;
    std::atomic<int> diskFull{0};
};

// Always offers a fixed 176×144 video stream at 25, and adds an 8 kHz mono audio stream only when
// the caller asks for audio.
struct Streams : RecorderStreamSource {
    std::optional<RecorderStreams> currentStreams(bool withAudio) override {
        RecorderStreams s;
        s.video = avi::StreamDescription::video(media::makeFourcc("DX50"), 25, 1'000'000, 176, 144);
        if (withAudio)
            s.audio = avi::StreamDescription::audio(media::makeFourcc("NPCM"), 1, 16, 8000);
        return s;
    }
};

// Decodes the first video stream and counts its frames. atoi turns any non-numeric output, such as
// an error message, into 0.
int ffprobeFrames(const fs::path& file) {
    return std::atoi(
        commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=nb_read_frames -of csv=p=0 " +
                      file.string())
            .c_str());
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. dir_
        // copies the result before the array goes out of scope.
        char folder[] = "/tmp/vtl-recorder-XXXXXX";
        dir_ = ::mkdtemp(folder);
        media::VideoEncoderConfig config;
        config.fourcc = media::makeFourcc("DX50");
        config.width = 176;
        config.height = 144;
        config.gopSize = 10;
        std::string error;
        auto encoder = media::VideoEncoder::create(config, &error);
        media::TestPattern pattern(176, 144, "REC");
        media::FramePtr picture = media::allocPicture(176, 144, AV_PIX_FMT_YUV420P);
        for (int i = 0; i < 60; ++i) {
            pattern.render(picture.get(), i, 0);
            encoder->encode(picture.get(), i, encoded_);
        }
        // flush appends any frames the encoder still held, so encoded_ can be longer than the 60
        // pictures rendered.
        encoder->flush(encoded_);
        // Puts the router back into a known state for each test.
        router_.configure({});
        router_.reset();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void push(size_t i, uint8_t eventByte = 0, const char* fourcc = "DX50") {
        // Indices beyond the encoded frames wrap around with the modulo.
        const media::EncodedFrame& e = encoded_[i % encoded_.size()];
        FrameBuffer* f = pool_.get(e.data.size());
        const uint32_t codec = media::makeFourcc(fourcc);
        // The fourcc is copied into the first four bytes of the format field in host byte order.
        std::memcpy(f->header.format.bytes.data(), &codec, 4);
        f->header.frameType = e.frameType;
        f->header.sequence = static_cast<uint32_t>(i);
        // Timestamps advance at 25 frames per second from second 1000. For i = 27 that gives 1001
        // s and 2 × 40000 = 80000 µs.
        f->header.seconds = static_cast<uint32_t>(1000 + i / 25);
        f->header.microseconds = static_cast<uint32_t>(i % 25) * 40000;
        f->header.eventByte = eventByte;
        f->length = static_cast<uint32_t>(e.data.size());
        std::memcpy(f->data(), e.data.data(), e.data.size());
        router_.pushVideo(f);
        pool_.release(f);
    }
    // Waits at most 300 × 5 ms, about 1.5 s. On timeout it returns without reporting anything.
    void waitDrained() {
        for (int i = 0; i < 300 && router_.videoQueued() > 0; ++i)
            std::this_thread::sleep_for(5ms);
    }

    fs::path dir_;
    std::vector<media::EncodedFrame> encoded_;
    FramePool pool_;
    // router_ is declared after pool_ because members are initialised in declaration order and the
    // router is built from the pool.
    EventRouter router_{pool_};
    Listener listener_;
    Streams streams_;
};

TEST_F(RecorderTest, FileSwitchGivesTwoCompleteFilesTheSecondFromAKeyFrame) {
    Recorder recorder(router_, listener_, streams_);
    recorder.setSaveIndex(true);
    ASSERT_TRUE(recorder.setRecordFile(dir_ / "first.tmp"));
    ASSERT_TRUE(recorder.start());
    for (size_t i = 0; i < 25; ++i)
        push(i, i >= 10 && i <= 12 ? 0xE0 : 0);
    waitDrained();
    // The switch is made after the first 25 frames have drained, so all of them belong to the
    // first file.
    ASSERT_TRUE(recorder.setRecordFile(dir_ / "second.tmp"));
    for (size_t i = 25; i < 60; ++i)
        push(i);
    waitDrained();
    recorder.stop();

    EXPECT_TRUE(listener_.snapshot().empty());
    EXPECT_EQ(ffprobeFrames(dir_ / "first.tmp"), 25);
    const int second = ffprobeFrames(dir_ / "second.tmp");
    // The second file begins at the first key frame after the switch, so fewer than all 35 later
    // frames may land in it.
    EXPECT_GT(second, 20);  // from the first key frame after the switch
    EXPECT_EQ(
        commandOutput("ffmpeg -v error -i " + (dir_ / "second.tmp").string() + " -f null - 2>&1"),
        "");
    // The first index holds the three motion frames; the second none.
    EXPECT_EQ(fs::file_size(dir_ / "first.idx"), 33u + 3 * 17);
    EXPECT_EQ(fs::file_size(dir_ / "second.idx"), 33u);
}

TEST_F(RecorderTest, StartFailuresAreReported) {
    struct Case {
        fs::path path;
        RecordingFailure reason;
        int error;
    };
    std::ofstream(dir_ / "exists.avi") << "old";
    // start accepts every one of these paths. The failure surfaces only once a frame arrives: an
    // empty path gives NoPath with error 0, an existing file gives EEXIST, and a missing folder
    // gives ENOENT.
    const Case cases[] = {
        {"", RecordingFailure::NoPath, 0},
        {dir_ / "exists.avi", RecordingFailure::CreateFailed, EEXIST},
        {dir_ / "missing" / "a.avi", RecordingFailure::CreateFailed, ENOENT},
    };
    for (const Case& c : cases) {
        Listener listener;
        Recorder recorder(router_, listener, streams_);
        recorder.setRecordFile(c.path);
        ASSERT_TRUE(recorder.start());
        push(0);
        // Polls for up to about a second for the recorder to stop by itself after reporting the
        // failure.
        for (int i = 0; i < 200 && recorder.running(); ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(recorder.running()) << c.path;
        auto failures = listener.snapshot();
        ASSERT_EQ(failures.size(), 1u) << c.path;
        EXPECT_EQ(failures[0].reason, c.reason);
        EXPECT_EQ(failures[0].error, c.error);
        // Each case pushes a frame, so the router is reset before the next recorder starts.
        router_.reset();
    }
    std::ifstream in(dir_ / "exists.avi");
    std::string text;
    in >> text;
    // The existing file still holds its original text.
    EXPECT_EQ(text, "old");  // never overwritten
}

TEST_F(RecorderTest, ACodecChangeStopsWritingAndSaysSo) {
    Recorder recorder(router_, listener_, streams_);
    recorder.setRecordFile(dir_ / "codec.avi");
    ASSERT_TRUE(recorder.start());
    for (size_t i = 0; i < 10; ++i)
        push(i);
    // Frames 10 to 19 claim another codec. A single OtherFailure is reported and the file keeps
    // only the first ten frames.
    for (size_t i = 10; i < 20; ++i)
        push(i, 0, "MP4S");
    waitDrained();
    recorder.stop();
    auto failures = listener_.snapshot();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].reason, RecordingFailure::OtherFailure);
    EXPECT_EQ(ffprobeFrames(dir_ / "codec.avi"), 10);
}

// The disk fills up under a running recorder: a 512 KiB tmpfs in a private
// namespace of a child process (skipped where the system refuses one).
TEST_F(RecorderTest, AFullDiskIsReportedAndTheFileStaysPlayable) {
    // Returned from the child process. The defaults describe a run where the mount was refused.
    struct Outcome {
        bool mounted = false;
        int diskFull = 0;
        int failures = 0;
        bool stopped = false;
    };
    const fs::path mountPoint = dir_ / "small";
    fs::create_directories(mountPoint);
    // resultOfChild runs the lambda in a child process, and the private mount exists only there.
    // The recording is therefore copied out to dir_ at the end, and an empty result means the
    // child did not finish.
    const auto result = os::testing::resultOfChild([&] {
        Outcome out;
        if (os::testing::mountPrivateTmpfs(mountPoint, "512k", nullptr)) {
            out.mounted = true;
            Recorder recorder(router_, listener_, streams_);
            recorder.setSaveIndex(true);
            recorder.setRecordFile(mountPoint / "full.avi");
            recorder.start();
            // Pushes until the recorder stops or 20000 frames have gone in. It waits for the
            // router to drain every 20 frames.
            for (size_t i = 0; i < 20000 && recorder.running(); ++i) {
                push(i);
                if (i % 20 == 0) waitDrained();
            }
            for (int i = 0; i < 200 && recorder.running(); ++i)
                std::this_thread::sleep_for(5ms);
            out.stopped = !recorder.running();
            recorder.stop();
            out.diskFull = listener_.diskFull;
            out.failures = static_cast<int>(listener_.snapshot().size());
            fs::copy_file(mountPoint / "full.avi", dir_ / "full.avi");
        }
        return out;
    });
    ASSERT_TRUE(result) << "the recording child died";
    const Outcome& out = *result;
    if (!out.mounted) GTEST_SKIP() << "no private tmpfs on this system";
    // The expected outcome is exactly one disk-full notice, no failure report, a recorder that
    // stopped itself, and a file that still decodes without error.
    EXPECT_EQ(out.diskFull, 1);
    EXPECT_EQ(out.failures, 0);
    EXPECT_TRUE(out.stopped);  // a full disk ends the recording
    EXPECT_GT(ffprobeFrames(dir_ / "full.avi"), 20);
    EXPECT_EQ(
        commandOutput("ffmpeg -v error -i " + (dir_ / "full.avi").string() + " -f null - 2>&1"),
        "");
}

}  // namespace
}  // namespace vtl::netsource
