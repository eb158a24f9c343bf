// The send filter in a graph against the simulator's camera audio: the
// login, the blocks in order, switching sending off and on, every failure
// the channel reports, and the camera's replies.

#include <gtest/gtest.h>
#include <netdb.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/notification_codes.h"
#include "filters/audio/send_filter.h"
#include "filters/audio/truespeech/truespeech_encoder.h"
#include "platform/graph/testing/filter_harness.h"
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

// The number of lines in the simulator's events file that begin with prefix; the tests use it to
// check what the camera logged.
size_t count(const std::string& path, const std::string& prefix) {
    return camsim::testing::countPrefix(camsim::testing::lines(path), prefix);
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream reads nothing and
// the result is empty, which the tests treat as "nothing received".
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `blocks` TrueSpeech blocks of a 440 Hz tone, made by our encoder.
std::vector<uint8_t> toneBlocks(int blocks) {
    // A single encoder runs over every block, so its state carries from one block to the next,
    // just as in a real stream.
    truespeech::Encoder encoder;
    std::vector<uint8_t> out;
    std::array<int16_t, truespeech::kFrameSamples> pcm{};
    // n keeps counting across blocks, so the sine keeps its phase instead of restarting in each
    // block (8000 samples a second, amplitude 10000).
    int64_t n = 0;
    for (int b = 0; b < blocks; ++b) {
        for (auto& s : pcm)
            s = int16_t(std::lround(10000 * std::sin(2 * M_PI * 440 * double(n++) / 8000)));
        const auto block = encoder.encode(pcm);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Each test calls start() before it touches the filter or harness. start() launches the simulator
// with camera cam1, points the send filter at that camera's audio port and feeds the filter's In
// pin with the TrueSpeech type.
class SendAgainstCamsim : public ::testing::Test {
  protected:
    void start(const std::string& extra = "") {
        events_ = scratch("events.txt");
        received_ = scratch("received.ts");
        camsim_ = std::make_unique<CamsimProcess>(std::vector<std::string>{
            "--mjpeg", "cam1,events-file=" + events_ + ",audio-received=" + received_ + extra});
        port_ = camsim_->audioPorts("cam1").first;
        ASSERT_NE(port_, 0);
        // The filter gets the loopback address, the port found above and the guest login before it
        // is wrapped in the harness.
        filter_ = com::makeObject<SendAudioFilter>();
        ASSERT_EQ(filter_->SetAddress("127.0.0.1", port_), com::S_OK);
        ASSERT_EQ(filter_->SetLogin("guest", "guest"), com::S_OK);
        harness_ = std::make_unique<FilterHarness>(graph::ComPtr<graph::Filter>(filter_.get()));
        ASSERT_EQ(harness_->feed("In", graph::trueSpeechAudioType()), com::S_OK);
    }
    // Pushes `bytes` in samples of `blocks` blocks at the pace they play.
    void pushPaced(const std::vector<uint8_t>& bytes, size_t blocks = 4) {
        // step is a whole number of blocks in bytes. The sleep is 30 ms per block pushed, so the
        // default 4 blocks take 120 ms. A short last piece sleeps only for the whole blocks it
        // holds.
        const size_t step = blocks * kTrueSpeechBlock;
        for (size_t at = 0; at < bytes.size(); at += step) {
            const size_t n = std::min(step, bytes.size() - at);
            ASSERT_TRUE(com::succeeded(harness_->push("In", {bytes.data() + at, n})));
            std::this_thread::sleep_for(milliseconds(30 * int(n / kTrueSpeechBlock)));
        }
    }
    // The codes of the notifications that arrive within `timeout`.
    std::vector<int32_t> codes(milliseconds timeout, size_t stopAfter = 100) {
        // The time left is worked out again on each pass, so the whole call waits at most timeout,
        // however many events arrive.
        std::vector<int32_t> out;
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (out.size() < stopAfter) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            auto e = harness_->event(left);
            if (!e) break;
            out.push_back(e->code());
            // A volume notification carries the level in p1. It is kept as int16_t, so a negative
            // level such as -5 comes through with its sign.
            if (e->code() == notify::kAudioVolume) volume_ = int16_t(e->p1());
        }
        return out;
    }
    // The harness is stopped before anything is released, then the filter, and the simulator
    // process last. Because harness_ is checked first, an explicit call between cases followed by
    // gtest's own call does no harm.
    void TearDown() override {
        if (harness_) harness_->stop();
        harness_.reset();
        filter_.reset();
        camsim_.reset();
    }

    std::string events_, received_;
    std::unique_ptr<CamsimProcess> camsim_;
    uint16_t port_ = 0;
    int16_t volume_ = 0;
    graph::ComPtr<SendAudioFilter> filter_;
    std::unique_ptr<FilterHarness> harness_;
};

// Sixty blocks are pushed in 15 paced samples of 4. The test then polls every 50 ms, for up to 3
// s, until the received file is at least as long as what was sent.
TEST_F(SendAgainstCamsim, LogsInAndSendsEveryBlockInOrderWithoutAGap) {
    start();
    ASSERT_EQ(harness_->run(), com::S_OK);
    ASSERT_TRUE(waitForLine(events_, "audio login 1 guest accepted"));
    const auto blocks = toneBlocks(60);
    pushPaced(blocks);
    // The ring drains one block every 29 ms.
    for (int waited = 0; waited < 3000 && fileBytes(received_).size() < blocks.size(); waited += 50)
        std::this_thread::sleep_for(milliseconds(50));
    // An exact byte match proves that every block arrived, in order, with nothing added.
    EXPECT_EQ(fileBytes(received_), blocks);
    EXPECT_EQ(count(events_, "audio first sequence 1"), 1u);
    EXPECT_EQ(count(events_, "audio gap"), 0u);
    // The channel numbers blocks from 1, so after 60 blocks its last sequence number is 60.
    EXPECT_EQ(filter_->channel().sequence(), 60u);
    EXPECT_GE(count(events_, "audio actrl 6 "), 1u) << "a keep-alive a second";
    // A clean send must post no notification at all.
    EXPECT_TRUE(codes(milliseconds(200)).empty());
    harness_->stop();
    // Stopping the graph makes the filter send the camera an actrl 3.
    EXPECT_TRUE(waitForLine(events_, "audio actrl 3 "));
}

// 80 blocks at 30 ms each take about 2.4 s. Over that time keep-alives must continue (at least
// two), while no block is sent and no sequence number is used.
TEST_F(SendAgainstCamsim, StoppedSendingTakesBlocksSendsNoneAndKeepsAlive) {
    start();
    ASSERT_EQ(harness_->run(), com::S_OK);
    ASSERT_TRUE(waitForLine(events_, "audio login 1 guest accepted"));
    ASSERT_EQ(filter_->StopSending(), com::S_OK);
    pushPaced(toneBlocks(80));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(fileBytes(received_).empty());
    EXPECT_GE(count(events_, "audio actrl 6 "), 2u);
    // Blocks accepted while sending is off do not advance the sequence, so it stays 0.
    EXPECT_EQ(filter_->channel().sequence(), 0u);

    // Switched on again: the ring was drained meanwhile, so only new blocks go,
    // numbered on from where sending stopped.
    ASSERT_EQ(filter_->StartSending(), com::S_OK);
    const auto more = toneBlocks(8);
    pushPaced(more);
    // Since the sequence was still 0, the first block sent after restarting carries number 1.
    EXPECT_TRUE(waitForLine(events_, "audio first sequence 1"));
    for (int waited = 0; waited < 2000 && fileBytes(received_).size() < more.size(); waited += 50)
        std::this_thread::sleep_for(milliseconds(50));
    // Only the 8 new blocks may reach the camera; none of the 80 taken while sending was off.
    EXPECT_EQ(fileBytes(received_), more);
    EXPECT_EQ(count(events_, "audio gap"), 0u);
}

// Each case starts a fresh simulator with its own options. It then expects exactly two
// notifications, the case's failure followed by stream stopped, within 4.5 s. That window is
// longer than the 3 s login wait of the silent case.
TEST_F(SendAgainstCamsim, EveryLoginFailureIsReportedThenTheStreamError) {
    struct Case {
        const char* options;
        int32_t code;
        size_t logins;  // events-file lines of the send login
        const char* loginLine;
    };
    const Case cases[] = {
        {",audio-login=full", notify::kAudioMaxConnectFail, 1, "audio login 1 guest unanswered"},
        {",guest=0", notify::kAudioLoginFail, 1, "audio login 1 guest refused"},
        // Another reply four times: four logins, then the server error.
        {",audio-login=other", notify::kAudioServerError, 4, "audio login 1 guest unanswered"},
        // No reply within the 3 s wait.
        {",audio-login=silent", notify::kAudioServerError, 1, "audio login 1 guest unanswered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        start(c.options);
        ASSERT_EQ(harness_->run(), com::S_OK);
        // Only the first 2 codes are collected, and their order is part of what is checked.
        EXPECT_EQ(codes(milliseconds(4500), 2),
                  (std::vector<int32_t>{c.code, notify::kStreamStopped}));
        // In the "other" case, the four login lines show how many attempts were made before the
        // server error was reported.
        EXPECT_EQ(count(events_, c.loginLine), c.logins);
        EXPECT_FALSE(filter_->channel().streaming());
        // Samples of a run that does not stream go nowhere.
        EXPECT_EQ(harness_->push("In", toneBlocks(1)), com::S_FALSE);
        // Releases this case's harness, filter and simulator so that the next start() builds new
        // ones.
        TearDown();
    }
}

TEST_F(SendAgainstCamsim, ANameThatDoesNotResolveIsASocketError) {
    start();
    // The replaced resolver fails every lookup, so the host and port set next never reach the
    // network.
    filter_->channel().setResolver(
        [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    ASSERT_EQ(filter_->SetAddress("camera.invalid", 1853), com::S_OK);
    ASSERT_EQ(harness_->run(), com::S_OK);
    // The resolve failure must come out as a socket error and then stream stopped, within 1 s.
    EXPECT_EQ(codes(milliseconds(1000)),
              (std::vector<int32_t>{notify::kAudioSocketError, notify::kStreamStopped}));
}

TEST_F(SendAgainstCamsim, TenSecondsWithoutAcknowledgementIsReportedOnce) {
    // The camera goes silent half a second after the login; no samples
    // arrive, so the timer is the path that notices.
    start(",audio-script=0.5:silence");
    ASSERT_EQ(harness_->run(), com::S_OK);
    ASSERT_TRUE(waitForLine(events_, "audio login 1 guest accepted"));
    // Timing starts at the accepted login. The camera goes silent 0.5 s later, so a ten-second
    // rule fires around 10.5 s after this point, which fits inside the 12.5 s window.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(codes(milliseconds(12500), 2),
              (std::vector<int32_t>{notify::kAudioSocketError, notify::kStreamStopped}));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Reporting before about 9.5 s would mean the loss was detected too early.
    EXPECT_GT(seconds, 9.5);
    // Samples now find the camera lost too, but nothing is posted again.
    EXPECT_EQ(harness_->push("In", toneBlocks(1)), com::S_FALSE);
    EXPECT_TRUE(codes(milliseconds(1500)).empty());
}

TEST_F(SendAgainstCamsim, VolumeReportsAndStatusRequests) {
    // The simulator reports volume -5 0.3 s after the audio connection starts.
    start(",audio-script=0.3:volume=-5");
    ASSERT_EQ(filter_->SetServerVolume(100), com::S_OK) << "nothing sent without a channel";
    ASSERT_EQ(harness_->run(), com::S_OK);
    EXPECT_EQ(codes(milliseconds(1500), 1), (std::vector<int32_t>{notify::kAudioVolume}));
    // volume_ is set inside codes() from the notification's p1.
    EXPECT_EQ(volume_, -5);
    // The camera answers the server volume with a report read at offset 7.
    ASSERT_EQ(filter_->SetServerVolume(300), com::S_OK);
    // The camera logs the server volume it received as actrl 7 with the value.
    EXPECT_TRUE(waitForLine(events_, "audio actrl 7 300"));
    EXPECT_EQ(codes(milliseconds(1500), 1), (std::vector<int32_t>{notify::kAudioVolume}));
    EXPECT_EQ(volume_, 300);
    ASSERT_EQ(filter_->RequestStatus(), com::S_OK);
    // A status request reaches the camera as actrl 5.
    EXPECT_TRUE(waitForLine(events_, "audio actrl 5 "));
}

// The pin accepts only the exact camera type. PCM, a different samples-per-block value in the
// extra bytes, or a 16000 Hz rate are all refused. The filter also names exactly one property
// page.
TEST(SendAudioFilter, TakesOnlyTheCamerasTrueSpeechType) {
    auto filter = com::makeObject<SendAudioFilter>();
    graph::ComPtr<graph::Pin> in;
    ASSERT_EQ(filter->FindPin("In", in.put()), com::S_OK);
    EXPECT_EQ(in->QueryAccept(graph::trueSpeechAudioType()), com::S_OK);
    EXPECT_NE(in->QueryAccept(graph::pcmAudioType(1, 8000, 16)), com::S_OK);
    graph::MediaType other = graph::trueSpeechAudioType();
    other.audio()->extra[2] = 1;  // 1 sample a block instead of 240
    EXPECT_NE(in->QueryAccept(other), com::S_OK);
    other = graph::trueSpeechAudioType();
    other.audio()->samplesPerSecond = 16000;
    EXPECT_NE(in->QueryAccept(other), com::S_OK);

    graph::ComPtr<com::SpecifyPropertyPages> pages;
    ASSERT_EQ(filter->QueryInterface(com::SpecifyPropertyPages::kIid, pages.putVoid()), com::S_OK);
    std::vector<com::Guid> ids;
    ASSERT_EQ(pages->GetPages(&ids), com::S_OK);
    EXPECT_EQ(ids, std::vector<com::Guid>{kSendAudioPropertyPageClsid});
}

TEST(SendAudioFilter, AddressAndLoginFollowTheSendColumn) {
    auto filter = com::makeObject<SendAudioFilter>();
    char host[256], user[32], password[64];
    int32_t port = 0;
    ASSERT_EQ(filter->SetAddress("127.0.0.1", 5000), com::S_OK);
    // A missing part leaves both as they were, and still succeeds.
    EXPECT_EQ(filter->SetAddress("", 6000), com::S_OK);
    EXPECT_EQ(filter->SetAddress("::1", 0), com::S_OK);
    ASSERT_EQ(filter->GetAddress(host, sizeof host, &port), com::S_OK);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, 5000);
    // The guest's password text is stored as it is and read back as it is.
    ASSERT_EQ(filter->SetLogin("guest", "guest2"), com::S_OK);
    ASSERT_EQ(filter->GetLogin(user, sizeof user, password, sizeof password), com::S_OK);
    EXPECT_STREQ(password, "guest2");
    // For any user other than guest, the password read back is a 44-character hexadecimal string
    // rather than the text that was set.
    ASSERT_EQ(filter->SetLogin("admin", "secret"), com::S_OK);
    ASSERT_EQ(filter->GetLogin(user, sizeof user, password, sizeof password), com::S_OK);
    EXPECT_STREQ(user, "admin");
    EXPECT_EQ(std::strlen(password), 44u) << "the hexadecimal form, never the text";
    // A user name that contains a space is refused.
    EXPECT_EQ(filter->SetLogin("a b", "x"), com::E_FAIL);
}

}  // namespace
}  // namespace vtl::audio
