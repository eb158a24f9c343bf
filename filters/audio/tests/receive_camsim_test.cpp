// The receive filter in a graph against the simulator's camera audio, over
// UDP and TCP.

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/notification_codes.h"
#include "filters/audio/receive_filter.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/graph/tests/graph_test_support.h"
#include "tools/camsim/testing/camsim_process.h"
#include "tools/camsim/testing/events_file.h"

namespace vtl::audio {
namespace {

namespace notify = common::notify;
using camsim::testing::CamsimProcess;
using camsim::testing::scratch;
using camsim::testing::waitForLine;
using graph::testing::FilterHarness;
using std::chrono::milliseconds;

// Counts the lines of the simulator's events file that start with `prefix`; it is used to count
// the logins and ACTRL kinds the camera saw.
size_t count(const std::string& path, const std::string& prefix) {
    return camsim::testing::countPrefix(camsim::testing::lines(path), prefix);
}

// The simulator's PCM tone, sample by sample.
int16_t tone(uint64_t n) {
    // Amplitude 8000 with a period of 20 samples.
    return int16_t(std::lround(8000 * std::sin(2 * M_PI * double(n % 20) / 20)));
}

// Every test runs twice, once over UDP and once over TCP, as set by INSTANTIATE_TEST_SUITE_P.
class ReceiveAgainstCamsim : public ::testing::TestWithParam<AudioTransport> {
  protected:
    // Starts simulator camera "cam1" with PCM audio and an events file; `extra` appends options
    // such as an audio script. A new receive filter is then pointed at the first audio port,
    // logged in as guest, and given the transport under test.
    void start(const std::string& extra = "", int audioType = 1) {
        events_ = scratch("events.txt");
        camsim_ = std::make_unique<CamsimProcess>(
            std::vector<std::string>{"--mjpeg", "cam1,audio=pcm,events-file=" + events_ + extra});
        // The second port of the pair is used later, when the address is switched.
        port_ = camsim_->audioPorts("cam1").first;
        ASSERT_NE(port_, 0);
        filter_ = com::makeObject<ReceiveAudioFilter>();
        ASSERT_EQ(filter_->SetAddress("127.0.0.1", port_), com::S_OK);
        ASSERT_EQ(filter_->SetSocketType(int(GetParam())), com::S_OK);
        ASSERT_EQ(filter_->SetLogin("guest", "guest"), com::S_OK);
        ASSERT_EQ(filter_->SetAudioType(audioType), com::S_OK);
        harness_ = std::make_unique<FilterHarness>(graph::ComPtr<graph::Filter>(filter_.get()));
    }
    // The next notification of `code`, skipping others.
    std::optional<graph::GraphEvent> waitEvent(int32_t code, milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        // Events with other codes are discarded; each wait gets only the time left before the
        // deadline.
        while (std::chrono::steady_clock::now() < until) {
            auto e = harness_->event(
                std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now()));
            if (e && e->code() == code) return e;
        }
        return std::nullopt;
    }
    // The harness is stopped before the filter is released, and the simulator goes last.
    void TearDown() override {
        if (harness_) harness_->stop();
        harness_.reset();
        filter_.reset();
        camsim_.reset();
    }

    std::string events_;
    std::unique_ptr<CamsimProcess> camsim_;
    uint16_t port_ = 0;
    graph::ComPtr<ReceiveAudioFilter> filter_;
    std::unique_ptr<FilterHarness> harness_;
};

TEST_P(ReceiveAgainstCamsim, LogsInStartsOnceKeepsAliveAndDeliversEveryBlockInOrder) {
    start();
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    // 4 s of audio: 256-byte messages as 32-byte samples, the tone unbroken.
    uint64_t n = 0;
    size_t samples = 0;
    bool first = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until) {
        auto s = harness_->pull(kAudioPinName, milliseconds(2000));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->data.size(), 32u);
        EXPECT_FALSE(s->hasTime);
        // Only the first sample delivered is a sync point.
        EXPECT_EQ(s->syncPoint, first);
        first = false;
        for (size_t i = 0; i < 32; i += 2, ++n)
            ASSERT_EQ(int16_t(s->data[i] | s->data[i + 1] << 8), tone(n)) << "sample " << n;
        ++samples;
    }
    EXPECT_EQ(harness_->dropped(kAudioPinName), 0u);
    EXPECT_GT(samples, 100u);
    // Exactly one guest login and one Start (kind 5); over 4 s there are at least three
    // keep-alives (kind 6).
    EXPECT_EQ(count(events_, "audio login 0 guest accepted"), 1u);
    EXPECT_EQ(count(events_, "audio actrl 5 "), 1u);
    // A keep-alive at least once a second.
    EXPECT_GE(count(events_, "audio actrl 6 "), 3u);
    harness_->stop();
    // Stopping sends DisconnectReceive, kind 2.
    EXPECT_TRUE(waitForLine(events_, "audio actrl 2 "));
}

TEST_P(ReceiveAgainstCamsim, CaptureAloneReceivesStampedSamplesAndFillsAJump) {
    // PCM content: 256-byte messages, 8 blocks of 240 ms a message.
    start(",audio-script=1:jump=3");
    ASSERT_EQ(harness_->capture(kCapturePinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    std::vector<graph::testing::CapturedSample> got;
    for (int i = 0; i < 6; ++i) {
        auto s = harness_->pull(kCapturePinName, milliseconds(3000));
        ASSERT_TRUE(s);
        got.push_back(*s);
    }
    // The first sample is a discontinuity; after that none is, and end times never go back.
    EXPECT_TRUE(got[0].discontinuity);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].data.size(), 480u);
        EXPECT_TRUE(got[i].hasTime);
        if (i) {
            EXPECT_FALSE(got[i].discontinuity);
            EXPECT_GE(got[i].end, got[i - 1].end);
        }
    }
    // 15 blocks of 30 ms a sample; the jump's two messages (16 blocks) are
    // filled in without camera time. Stamps move a message (240 ms) at a time.
    const int64_t spanMs = (got.back().end - got.front().end) / 10000;
    EXPECT_NEAR(double(spanMs), (5 * 15 - 16) * 30, 240);
}

TEST_P(ReceiveAgainstCamsim, RepliesBecomeNotifications) {
    // The script sends a volume reply at 0.3 s and a "full" reply at 0.6 s.
    start(",audio-script=0.3:volume=-7;0.6:full");
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    auto volume = waitEvent(notify::kAudioVolume, milliseconds(3000));
    ASSERT_TRUE(volume);
    // The volume arrives in p1 and is also stored as the sampling volume.
    EXPECT_EQ(volume->p1(), -7);
    int16_t stored = 0;
    filter_->GetSamplingVolume(&stored);
    EXPECT_EQ(stored, -7);
    EXPECT_TRUE(waitEvent(notify::kAudioMaxConnectFail, milliseconds(3000)));
}

TEST_P(ReceiveAgainstCamsim, RefusedLoginGivesLoginFail) {
    // The simulator refuses the guest login.
    start(",guest=0");
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    EXPECT_TRUE(waitEvent(notify::kAudioLoginFail, milliseconds(3000)));
}

TEST_P(ReceiveAgainstCamsim, SilenceGivesServerErrorAfterSevenSeconds) {
    start(",audio-script=0.5:silence");
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    // Audio must flow before the silence begins, so the timer measures only the silence.
    ASSERT_TRUE(harness_->pull(kAudioPinName, milliseconds(2000)));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitEvent(notify::kAudioServerError, milliseconds(12000)));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The window brackets seven seconds.
    EXPECT_GT(seconds, 5.5);
    EXPECT_LT(seconds, 9.0);
}

TEST_P(ReceiveAgainstCamsim, AClosedChannelEndsTheStream) {
    start(",audio-script=0.5:close");
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    // Over TCP the peer's close is seen, and the stream stops with the failure result.
    if (GetParam() == AudioTransport::Tcp) {
        const auto e = waitEvent(notify::kStreamStopped, milliseconds(3000));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->p1(), notify::kFailResult);
    } else {
        // A forgotten UDP peer hears nothing more: silence.
        EXPECT_TRUE(waitEvent(notify::kAudioServerError, milliseconds(10000)));
    }
}

TEST_P(ReceiveAgainstCamsim, SettersCloseSendAndRefuseWhileRunning) {
    start();
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    ASSERT_TRUE(harness_->pull(kAudioPinName, milliseconds(2000)));
    // The audio type is refused while running and stays 1, but the volume is accepted and sent as
    // kind 4 with its value.
    EXPECT_EQ(filter_->SetAudioType(2), com::E_FAIL);
    int32_t type = 0;
    filter_->GetAudioType(&type);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(filter_->SetSamplingVolume(300), com::S_OK);
    EXPECT_TRUE(waitForLine(events_, "audio actrl 4 300"));
    // Another address closes the channel at once; the fill opens the new one.
    const auto speaker = camsim_->audioPorts("cam1").second;
    EXPECT_EQ(filter_->SetAddress("127.0.0.1", speaker), com::S_OK);
    EXPECT_TRUE(waitForLine(events_, "audio actrl 2 ", 1, 2000));
    // A second accepted login appears within 3 s, on the new channel.
    EXPECT_TRUE(waitForLine(events_, "audio login 0 guest accepted", 2, 3000));
    EXPECT_TRUE(harness_->pull(kAudioPinName, milliseconds(2000)));
}

TEST_P(ReceiveAgainstCamsim, MalformedMessagesAreDroppedAndAudioGoesOn) {
    // The script injects one malformed message of each kind; more than 20 samples in 1.5 s shows
    // that audio continued.
    start(
        ",audio-script=0.2:length-beyond;0.3:length-over;0.4:length-partial;0.5:short;"
        "0.6:unknown-tag");
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    size_t samples = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        auto s = harness_->pull(kAudioPinName, milliseconds(1000));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->data.size(), 32u);
        ++samples;
    }
    EXPECT_GT(samples, 20u);
}

TEST_P(ReceiveAgainstCamsim, PauseStopCyclesLeaveNoThreadBehind) {
    start();
    ASSERT_EQ(harness_->capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness_->capture(kCapturePinName), com::S_OK);
    // After 100 pause/stop cycles, every tenth of which checks that audio flowed, the thread count
    // must be back where it started.
    const int before = graph::test::threadCount();
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(harness_->pause(), com::S_OK);
        if (cycle % 10 == 0) {
            EXPECT_TRUE(harness_->pull(kAudioPinName, milliseconds(2000)));
        }
        ASSERT_EQ(harness_->stop(), com::S_OK);
    }
    EXPECT_EQ(graph::test::threadCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, ReceiveAgainstCamsim,
                         ::testing::Values(AudioTransport::Udp, AudioTransport::Tcp),
                         [](const auto& info) {
                             // Names the two instantiations after their transport.
                             return info.param == AudioTransport::Udp ? "Udp" : "Tcp";
                         });

// Opening failures, without a simulator.
TEST(ReceiveChannelOpen, RefusedPortAndUnresolvedNameGiveSocketError) {
    // Records each notification code the channel raises.
    struct Sink : ChannelSink {
        std::vector<int32_t> codes;
        void notify(int32_t code, intptr_t, intptr_t) override { codes.push_back(code); }
    } sink;
    ReceiveChannel channel(sink, common::CameraCipher::keyFromText("quokkas"),
                           {"127.0.0.1", "guest", "guest"});
    // A port nobody listens on: bind one, learn its number, close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding loopback with port 0 lets the kernel pick a free port; getsockname reads it and
    // close frees it, so a connect there is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    channel.setAddress("127.0.0.1", ntohs(a.sin_port));
    channel.setSocketType(int(AudioTransport::Tcp));
    ReceivedAudio out;
    std::stop_source stop;
    // startRun is called before receive.
    channel.startRun();
    EXPECT_EQ(channel.receive(stop.get_token(), &out), ReceiveChannel::Outcome::Failed);
    channel.setAddress("camera.example", 1853);
    // The injected resolver fails every lookup with EAI_NONAME, so no real name lookup happens.
    channel.setResolver(
        [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    EXPECT_EQ(channel.receive(stop.get_token(), &out), ReceiveChannel::Outcome::Failed);
    // Each failure raises exactly one kAudioSocketError.
    EXPECT_EQ(sink.codes,
              (std::vector<int32_t>{notify::kAudioSocketError, notify::kAudioSocketError}));
}

}  // namespace
}  // namespace vtl::audio
