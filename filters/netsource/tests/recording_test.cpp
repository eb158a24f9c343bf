// Recording through the source's recorder interface, against the simulator;
// what it writes is checked with ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/notification_codes.h"
#include "filters/netsource/net_source_interfaces.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/os/testing/command.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::netsource {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using camsim::testing::CamsimProcess;
using os::testing::commandOutput;

// The index starts with a 5-byte header whose bytes 1 to 4 hold a little-endian 32-bit frame
// count. A missing or shorter file counts as 0.
uint32_t indexFrameCount(const fs::path& idx) {
    FILE* f = std::fopen(idx.c_str(), "rb");
    if (!f) return 0;
    uint8_t header[5] = {};
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    return n == 5 ? uint32_t(header[1]) | uint32_t(header[2]) << 8 | uint32_t(header[3]) << 16 |
                        uint32_t(header[4]) << 24
                  : 0;
}

// Learns the stream's format the way the view control does before it builds
// a graph: a change of audio format would otherwise end the stream.
class Probe final : public com::ComObject<com::MessageTarget> {
  public:
    // Keeps only wparam, as the latest notification code.
    void postMessage(uint32_t, intptr_t wparam, intptr_t) override {
        code_ = static_cast<int32_t>(wparam);
    }
    // Polls for up to 500 × 10 ms, about 5 s. Any code ends the wait, but only kTestLoggedIn
    // counts as success.
    bool waitLoggedIn() {
        for (int i = 0; i < 500 && code_ == 0; ++i)
            std::this_thread::sleep_for(10ms);
        return code_ == common::notify::kTestLoggedIn;
    }

  private:
    std::atomic<int32_t> code_{0};
};

class Recording {
  public:
    // The connection test must log in before the recorder settings are made and the filter joins
    // the graph. The caller then runs the graph.
    Recording(uint16_t port, const fs::path& file, bool audio) {
        graph_ = graph::createGraph();
        com::Registry::instance().create(kNetSourceClsid, &source_);
        auto settings = source_.as<INetSourceSettings>();
        settings->SetServer("127.0.0.1", port, nullptr);
        settings->SetAccount("admin", "admin");
        settings->SetResolution(352, 288);
        auto probe = com::makeObject<Probe>();
        settings->StartConnectionTest(probe.get());
        EXPECT_TRUE(probe->waitLoggedIn());
        recorder_ = source_.as<INetSourceRecorder>();
        recorder_->SetSaveIndex(1);
        recorder_->SetRecordAudio(audio ? 1 : 0);
        recorder_->SetRecordFile(file.c_str());
        recorder_->SetCapture(1);
        graph_->AddFilter(source_.get(), "source");
    }
    // Stopping the graph here is what ends a recording when a test's scope closes, before the
    // files are inspected.
    ~Recording() { graph_->Stop(); }

    graph::ComPtr<graph::Graph> graph_;
    graph::ComPtr<graph::Filter> source_;
    graph::ComPtr<INetSourceRecorder> recorder_;
};

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/vtl-record-XXXXXX";
        dir_ = ::mkdtemp(folder);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(RecordingTest, EveryAudioFormatRecordsPlayableFiles) {
    CamsimProcess camsim({"--streamer", "none,audio=none", "--streamer", "npcm,audio=NPCM",
                          "--streamer", "ipcm,audio=IPCM", "--streamer", "mpcm,audio=MPCM"});
    struct Case {
        const char* camera;
        const char* audioTag;  // ffprobe's codec_tag_string of the audio stream
    };
    const Case cases[] = {{"none", ""},
                          {"npcm", "[1][0][0][0]"},
                          {"ipcm", "[17][0][0][0]"},
                          {"mpcm", "[2][0][0][0]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        const fs::path file = dir_ / (std::string(c.camera) + ".avi");
        {
            // Audio recording is switched on only for cameras with an expected audio tag. For
            // "none", ffprobe then prints nothing for the audio stream.
            Recording r(camsim.port(c.camera), file, c.audioTag[0] != '\0');
            ASSERT_EQ(r.graph_->Run(), com::S_OK);
            std::this_thread::sleep_for(2500ms);
        }
        ASSERT_TRUE(fs::exists(file));
        const std::string video = commandOutput(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_tag_string,nb_read_frames -of csv=p=0 " +
            file.string());
        // The index's frame count must match the number of frames ffprobe decodes, and it must
        // exceed 20.
        const uint32_t frames = indexFrameCount(dir_ / (std::string(c.camera) + ".idx"));
        EXPECT_GT(frames, 20u);
        EXPECT_EQ(video, "MP4S," + std::to_string(frames));
        const std::string audio = commandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries "
            "stream=codec_tag_string -of csv=p=0 " +
            file.string());
        EXPECT_EQ(audio, c.audioTag);
        EXPECT_EQ(commandOutput("ffmpeg -v error -i " + file.string() + " -f null - 2>&1"), "");
    }
}

TEST_F(RecordingTest, SwitchingFilesWhileRecordingGivesTwoCompleteFiles) {
    CamsimProcess camsim({"--streamer", "cam,audio=none,gop=10"});
    const fs::path first = dir_ / "first.tmp", second = dir_ / "second.tmp";
    {
        Recording r(camsim.port("cam"), first, false);
        ASSERT_EQ(r.graph_->Run(), com::S_OK);
        std::this_thread::sleep_for(1500ms);
        // The switch happens while the graph is running, and GetRecordFile must already report the
        // new name.
        ASSERT_EQ(r.recorder_->SetRecordFile(second.c_str()), com::S_OK);
        char name[300] = {};
        r.recorder_->GetRecordFile(name, sizeof name);
        EXPECT_EQ(second, name);
        std::this_thread::sleep_for(1500ms);
    }
    for (const fs::path& file : {first, second}) {
        const std::string frames = commandOutput(
            "ffprobe -v error -count_frames -select_streams v:0 "
            "-show_entries stream=nb_read_frames -of csv=p=0 " +
            file.string());
        EXPECT_GT(std::atoi(frames.c_str()), 10) << file;
        EXPECT_EQ(commandOutput("ffmpeg -v error -i " + file.string() + " -f null - 2>&1"), "")
            << file;
    }
    // The second file starts with a key frame.
    EXPECT_EQ(commandOutput(
                  "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 "
                  "-read_intervals %+#1 " +
                  second.string()),
              "I");
}

TEST_F(RecordingTest, AnExistingFileIsNeverOverwritten) {
    CamsimProcess camsim({"--streamer", "cam,audio=none"});
    const fs::path file = dir_ / "exists.avi";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("old", f);
        std::fclose(f);
    }
    Recording r(camsim.port("cam"), file, false);
    ASSERT_EQ(r.graph_->Run(), com::S_OK);
    bool reported = false;
    // Reads graph events for up to 5 s, each GetEvent waiting 100 ms. It stops at a
    // kRecordingFailed event whose p1 is 2 and whose p2 is EEXIST.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!reported && std::chrono::steady_clock::now() < deadline) {
        graph::GraphEvent e;
        if (r.graph_->GetEvent(&e, 100) != com::S_OK) continue;
        reported = e.code() == common::notify::kRecordingFailed && e.p1() == 2 && e.p2() == EEXIST;
    }
    EXPECT_TRUE(reported);
    // The file is still 3 bytes long, holding only its original "old".
    EXPECT_EQ(fs::file_size(file), 3u);
}

}  // namespace
}  // namespace vtl::netsource
