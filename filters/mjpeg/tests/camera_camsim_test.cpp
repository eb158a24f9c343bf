// The camera session against the real simulator process, over TCP and UDP.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/notification_codes.h"
#include "filters/mjpeg/camera_session.h"
#include "filters/mjpeg/tests/recording_sink.h"
#include "tools/camsim/testing/camsim_process.h"
#include "tools/camsim/testing/events_file.h"

namespace vtl::mjpeg {
namespace {

namespace notify = common::notify;
using camsim::testing::CamsimProcess;
using camsim::testing::countPrefix;
using camsim::testing::lines;
using camsim::testing::scratch;
using camsim::testing::waitForLine;
using testing::Note;
using testing::RecordingSink;

// One session with its receive loop on a thread of the test's own.
class Running {
  public:
    // Sets the transport, the address with channel 1 and the login before any loop runs;
    // guest/guest is the default login.
    Running(CameraTransport transport, const std::string& host, uint16_t port,
            std::string_view user = "guest", std::string_view password = "guest") {
        session.setTransport(int(transport));
        session.setAddress(host, port, 1);
        session.setLogin(user, password);
    }
    // The destructor stops and joins the loop before the session and sink that the loop uses are
    // destroyed.
    ~Running() { stopLoop(); }
    void start() {
        // stop_ is cleared first so a loop can be started again after stopLoop, as the command
        // test does after changing the port.
        stop_ = false;
        thread_ = std::thread([this] { session.receiveLoop(stop_); });
    }
    void stopLoop() {
        stop_ = true;
        // The flag is set before wake(), so the woken loop finds it set; join then waits for
        // receiveLoop to return.
        session.wake();
        if (thread_.joinable()) thread_.join();
    }
    // Waits until `frames` more frames were stored.
    bool frames(int count, int timeoutMs = 8000) {
        // Counts from the current sequence: at sequence 5, frames(3) waits for 8. It polls every
        // 10 ms, so the default 8000 ms allows 800 polls.
        const uint64_t target = sequence() + uint64_t(count);
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (sequence() >= target) return true;
            usleep(10000);
        }
        return false;
    }
    uint64_t sequence() {
        // Read under previewLock, the same lock that guards the latest frame the loop stores.
        std::lock_guard lock(session.latestFrame().previewLock);
        return session.latestFrame().sequence;
    }

    // sink is declared before session because session is built with a reference to it, and members
    // are built in declaration order.
    RecordingSink sink;
    CameraSession session{sink, common::CameraCipher::keyFromText("quokkas")};

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<int32_t> codes(const std::vector<Note>& notes) {
    // Keeps only the notification codes, in their original order.
    std::vector<int32_t> out;
    for (const auto& n : notes)
        out.push_back(n.code);
    return out;
}

class CameraAgainstCamsim : public ::testing::TestWithParam<CameraTransport> {
  protected:
    CameraTransport transport() const { return GetParam(); }
    bool udp() const { return GetParam() == CameraTransport::Udp; }
};

TEST_P(CameraAgainstCamsim, GuestAndEncipheredLoginsStreamAndFillTheControlTable) {
    const std::string events = scratch("logins.txt");
    CamsimProcess camsim(
        {"--mjpeg", "cam,user=admin,password=secret,location=Hall,events-file=" + events});
    {
        // The guest session lives in this block, so its loop is stopped and joined before the
        // admin session connects.
        Running guest(transport(), "127.0.0.1", camsim.port("cam"));
        guest.start();
        ASSERT_TRUE(guest.frames(3));
        EXPECT_TRUE(waitForLine(events, "login guest accepted"));
        // The location comes with the control-property announcement, which
        // asks for the index list at once.
        ASSERT_TRUE(guest.sink.waitFor(notify::kCameraControlIndex));
        // Three controls are in the table, and the name and location are cam and Hall, taken from
        // the simulator's options.
        EXPECT_EQ(guest.session.getControlCount(), 3);
        EXPECT_EQ(guest.session.storedCameraName(), "cam");
        EXPECT_EQ(guest.session.storedLocationName(), "Hall");
        const auto got = codes(guest.sink.all());
        for (int32_t code : {notify::kCameraCameraName, notify::kCameraLocationName,
                             notify::kCameraPropertyProtocol, notify::kCameraQualityChanged})
            EXPECT_NE(std::find(got.begin(), got.end(), code), got.end()) << std::hex << code;
        // No stop notification may appear while the session streams.
        EXPECT_EQ(std::find(got.begin(), got.end(), notify::kStreamStopped), got.end());
        const auto all = lines(events);
        // Login, select 0, select 1, completion, then rate requests.
        const auto at = std::find(all.begin(), all.end(), "login guest accepted");
        // Requires at least four lines from the accepted login on. This also fails when the login
        // line is missing and at equals end.
        ASSERT_GE(all.end() - at, 4);
        EXPECT_EQ(at[1], "block 9 09ffffff010001000000ffff");
        EXPECT_EQ(at[2], "block 9 09ffffff010001000100ffff");
        EXPECT_EQ(at[3], "block 1 01ffffff0100010000000000");
    }
    Running admin(transport(), "127.0.0.1", camsim.port("cam"), "admin", "secret");
    admin.start();
    ASSERT_TRUE(admin.frames(3));
    EXPECT_TRUE(waitForLine(events, "login admin accepted"));
}

TEST_P(CameraAgainstCamsim, RefusedLoginPostsLoginFailThenStreamStopped) {
    CamsimProcess camsim({"--mjpeg", "cam,user=admin,password=secret"});
    Running wrong(transport(), "127.0.0.1", camsim.port("cam"), "admin", "wrong");
    wrong.start();
    ASSERT_TRUE(wrong.sink.waitFor(notify::kStreamStopped));
    const auto notes = wrong.sink.all();
    // The note right after the login failure must be the stop, carrying the refused-login
    // parameter.
    const auto at = std::find_if(notes.begin(), notes.end(),
                                 [](const Note& n) { return n.code == notify::kCameraLoginFail; });
    ASSERT_NE(at + 1, notes.end());
    EXPECT_EQ(at[1], (Note{notify::kStreamStopped, notify::kLoginRefusedParam}));
}

TEST_P(CameraAgainstCamsim, CommandsReachTheCameraAsBlocks) {
    const std::string events = scratch("commands.txt");
    const std::string other = scratch("other.txt");
    CamsimProcess camsim(
        {"--mjpeg", "cam,events-file=" + events, "--mjpeg", "next,events-file=" + other});
    Running r(transport(), "127.0.0.1", camsim.port("cam"));
    r.start();
    ASSERT_TRUE(r.frames(2));
    CameraSession& s = r.session;
    struct Case {
        const char* name;
        std::function<com::Result()> call;
        com::Result result;
        const char* line;  // the block the camera logs, or nothing
    };
    // Each case gives the expected result and the block the camera should log. Rates 0 and 121 are
    // refused and rates 1 and 120 are accepted, with 120 showing as 78, its hex value.
    const Case cases[] = {
        {"rate 0", [&] { return s.setFrameRate(0); }, com::E_INVALIDARG, nullptr},
        {"rate 121", [&] { return s.setFrameRate(121); }, com::E_INVALIDARG, nullptr},
        {"rate 1", [&] { return s.setFrameRate(1); }, com::S_OK,
         "block 3 0301ffff0100010000000000"},
        {"rate 120", [&] { return s.setFrameRate(120); }, com::S_OK,
         "block 3 0378ffff0100010000000000"},
        {"same width", [&] { return s.setPictureSize(320, 240); }, com::S_OK, nullptr},
        {"not a size", [&] { return s.setPictureSize(320, 200); }, com::E_FAIL, nullptr},
        {"quality", [&] { return s.setQuality(40); }, com::S_OK,
         "block 5 05ff28000100010000000000"},
        {"pan right", [&] { return s.cameraControl(0x100B, 255); }, com::S_OK,
         "block 6 06ffffff010001000b10ff00"},
        {"output on", [&] { return s.setDigitalOutput(true); }, com::S_OK,
         "block 10 0affffff01000100ffff0200"},
        {"channel only", [&] { return s.setAddress("127.0.0.1", s.getAddress().port, 2); },
         com::S_OK, "block 7 07ffffff0100020000000000"},
    };
    for (const auto& c : cases) {
        // Searching from the line count taken before the call makes sure the block came from this
        // call, not from an earlier identical one.
        const size_t before = lines(events).size();
        EXPECT_EQ(c.call(), c.result) << c.name;
        if (!c.line) continue;
        ASSERT_TRUE(waitForLine(events, c.line)) << c.name;
        const auto all = lines(events);
        EXPECT_NE(std::find(all.begin() + long(before), all.end(), c.line), all.end()) << c.name;
    }
    // The channel-only change selects the new channel on the same connection.
    ASSERT_TRUE(waitForLine(events, "block 9 09ffffff020002000200ffff"));
    // A single login in the file shows that the channel change caused no reconnect.
    EXPECT_EQ(countPrefix(lines(events), "login"), 1u);
    // 640 x 480 goes out as code 2; the camera's next frame brings the size,
    // which is posted and ends the loop.
    ASSERT_EQ(s.setPictureSize(640, 480), com::S_OK);
    EXPECT_TRUE(waitForLine(events, "block 5 0502ffff0200020000000000"));
    ASSERT_TRUE(r.sink.waitFor(notify::kVideoSizeChanged));
    int width = 0, height = 0;
    // getPictureSize takes height first, then width.
    s.getPictureSize(&height, &width);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    for (const auto& n : r.sink.all()) {
        if (n.code == notify::kVideoSizeChanged) {
            // Height is in the upper 16 bits and width in the lower 16: 480 << 16 | 640 is
            // 31457920.
            EXPECT_EQ(n.p1, 480 << 16 | 640);
        }
    }
    r.stopLoop();

    // A new port closes the connection and the next loop logs in anew there
    // (at the size that camera sends, stored while unconnected).
    ASSERT_EQ(s.setAddress("127.0.0.1", camsim.port("next"), 1), com::S_OK);
    EXPECT_FALSE(s.connected());
    ASSERT_EQ(s.setPictureSize(320, 240), com::S_OK);
    r.start();
    ASSERT_TRUE(r.frames(2));
    EXPECT_TRUE(waitForLine(other, "login guest accepted"));
}

TEST_P(CameraAgainstCamsim, FramesReportEventsQualityAndAdjustments) {
    CamsimProcess camsim({"--mjpeg",
                          "cam,script=0.3:motion=1;0.3:input=1;0.6:quality=30;0.9:other-channel;"
                          "1.0:unknown-code;1.1:form-b;1.2:motion=0;1.2:input=0"});
    Running r(transport(), "127.0.0.1", camsim.port("cam"));
    r.start();
    // Waiting for the motion end, one of the last scripted events, comes before waiting for three
    // more stored frames.
    ASSERT_TRUE(r.sink.waitFor(notify::kCameraMotionEnd));
    ASSERT_TRUE(r.frames(3));
    auto got = codes(r.sink.take());
    // Counts how often a code occurs among the notes taken.
    auto has = [&](int32_t code) { return std::count(got.begin(), got.end(), code); };
    EXPECT_EQ(has(notify::kCameraMotionStart), 1);
    EXPECT_EQ(has(notify::kCameraDioStart), 1);
    EXPECT_EQ(has(notify::kCameraDioEnd), 1);
    EXPECT_EQ(has(notify::kCameraQualityChanged), 2);  // 60, then 30
    EXPECT_EQ(r.session.getQuality(), 30);
    // Another channel's 640 x 480 frame and a frame of code 7 change nothing.
    EXPECT_EQ(has(notify::kVideoSizeChanged), 0);
    EXPECT_EQ(has(notify::kCameraBrightnessChanged), 0);  // byte 31 is 0 so far

    ASSERT_EQ(r.session.cameraControl(0x1001, 255), com::S_OK);
    // 0x1001 is the code the video page's brightness buttons send; this time the session posts a
    // brightness note.
    ASSERT_TRUE(r.sink.waitFor(notify::kCameraBrightnessChanged));
    const auto notes = r.sink.take();
    EXPECT_NE(std::find(notes.begin(), notes.end(), Note{notify::kCameraBrightnessChanged, 144}),
              notes.end());
}

TEST_P(CameraAgainstCamsim, PropertiesRequestedAndSet) {
    const std::string events = scratch("props.txt");
    CamsimProcess camsim({"--mjpeg", "cam,location=none,events-file=" + events});
    Running r(transport(), "127.0.0.1", camsim.port("cam"));
    r.start();
    ASSERT_TRUE(r.sink.waitFor(notify::kCameraControlIndex));
    // With location=none, the stored location stays empty and no location note is posted.
    EXPECT_EQ(r.session.storedLocationName(), "");
    const auto first = codes(r.sink.take());
    EXPECT_EQ(std::count(first.begin(), first.end(), notify::kCameraLocationName), 0);

    ASSERT_EQ(r.session.requestControlInfo(0x0103), com::S_OK);
    ASSERT_TRUE(r.sink.waitFor(notify::kCameraControlInfo));
    ControlItem item;
    // The info request for control 0x0103 must be answered before its items can be read; item 2 is
    // the text Night.
    ASSERT_EQ(r.session.getControlInfoItem(0x0103, 2, &item), com::S_OK);
    EXPECT_EQ(item.text, "Night");
    ASSERT_EQ(r.session.setControlValue(0x0103, 2, 2, 1, nullptr, false), com::S_OK);
    ASSERT_EQ(r.session.setControlValue(0x0103, 0, 0, 0, "x", true), com::S_OK);
    ASSERT_TRUE(r.sink.waitFor(notify::kCameraControlValue));
    EXPECT_TRUE(waitForLine(events, "ctrl 4 "));
    // The values set above are read back as value items: item 0 holds the number 1 and item 1
    // holds the text x.
    ASSERT_EQ(r.session.getControlValueItem(0x0103, 0, &item), com::S_OK);
    EXPECT_EQ(item.number, 1u);
    ASSERT_EQ(r.session.getControlValueItem(0x0103, 1, &item), com::S_OK);
    EXPECT_EQ(item.text, "x");
}

TEST_P(CameraAgainstCamsim, MalformedMessagesAreDroppedAndFramesGoOn) {
    std::string script =
        "0.2:garbage;0.3:unknown-tag;0.4:jpeg-too-long;0.5:prop-short;0.6:prop-long;"
        "0.7:prop-513;0.8:prop-33-items;0.9:prop-wide-item";
    if (udp())
        script += ";1.0:chunk-beyond;1.1:chunk-duplicate;1.2:chunk-overlap;1.3:chunk-too-long";
    CamsimProcess camsim({"--mjpeg", "cam,script=" + script});
    Running r(transport(), "127.0.0.1", camsim.port("cam"));
    r.start();
    ASSERT_TRUE(r.sink.waitFor(notify::kCameraControlIndex));
    // Sleeping 1.5 s lets the whole script play out before five more frames are awaited. The last
    // entry is at 0.9, or at 1.3 over UDP.
    usleep(1500000);
    ASSERT_TRUE(r.frames(5));
    // The table keeps its three controls, and the first has no info items. The index note was
    // posted only once, so none of the bad property messages changed the table or resent the note.
    EXPECT_EQ(r.session.getControlCount(), 3);
    ControlSummary summary;
    ASSERT_EQ(r.session.getControlByIndex(0, &summary), com::S_OK);
    EXPECT_EQ(summary.infoItems, 0);
    const auto got = codes(r.sink.all());
    EXPECT_EQ(std::count(got.begin(), got.end(), notify::kStreamStopped), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), notify::kCameraControlIndex), 1);
}

TEST_P(CameraAgainstCamsim, SilenceIsReportedOverTcpAndTheWatchdogLogsInAgain) {
    const std::string events = scratch("silence.txt");
    CamsimProcess camsim({"--mjpeg", "cam,script=0.5:silence,events-file=" + events});
    Running r(transport(), "127.0.0.1", camsim.port("cam"));
    r.start();
    ASSERT_TRUE(r.frames(2));
    // Over TCP 7 s without a byte count as a camera that does not answer;
    // after 10 s the connection is made anew.
    ASSERT_TRUE(waitForLine(events, "login guest accepted", 2, 14000));
    const auto got = codes(r.sink.all());
    // Only TCP reports the silence as a server error; both transports show a second login.
    EXPECT_EQ(std::count(got.begin(), got.end(), notify::kCameraServerError), udp() ? 0 : 1);
    // One disconnect block comes before the new login, as in the reconnect test, where each closed
    // connection logs one.
    EXPECT_EQ(countPrefix(lines(events), "block 8 "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, CameraAgainstCamsim,
                         ::testing::Values(CameraTransport::Tcp, CameraTransport::Udp),
                         [](const auto& info) {
                             // Names the instances by transport, so each test runs as .../Tcp and
                             // .../Udp.
                             return info.param == CameraTransport::Tcp ? "Tcp" : "Udp";
                         });

TEST(CameraConnect, RefusedTcpPortPostsSocketErrorThenStreamStopped) {
    // A port nobody listens on: bind one and close it again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    Running r(CameraTransport::Tcp, "127.0.0.1", ntohs(address.sin_port));
    r.start();
    ASSERT_TRUE(r.sink.waitFor(notify::kStreamStopped));
    r.stopLoop();
    // Exactly two notes are expected: the socket error, then the stop with the fail result.
    EXPECT_EQ(r.sink.all(), (std::vector<Note>{{notify::kCameraSocketError},
                                               {notify::kStreamStopped, notify::kFailResult}}));
}

TEST(CameraConnect, UdpLoginIsSentFourTimesBeforeTheCameraCountsAsSilent) {
    const std::string silent = scratch("silent.txt");
    const std::string late = scratch("late.txt");
    CamsimProcess camsim({"--mjpeg", "mute,udp-answer-after=-1,events-file=" + silent, "--mjpeg",
                          "late,udp-answer-after=3,events-file=" + late});
    // The late camera answers only after three unanswered logins, and the mute one never answers.
    // After four unanswered logins, a server error stops the quiet session, so four tries is the
    // limit.
    Running answered(CameraTransport::Udp, "127.0.0.1", camsim.port("late"));
    Running quiet(CameraTransport::Udp, "127.0.0.1", camsim.port("mute"));
    answered.start();
    quiet.start();
    // The 12 s timeouts leave room for the repeated logins.
    ASSERT_TRUE(answered.frames(2, 12000));
    EXPECT_EQ(countPrefix(lines(late), "login guest unanswered"), 3u);
    ASSERT_TRUE(quiet.sink.waitFor(notify::kStreamStopped, 12000));
    EXPECT_EQ(countPrefix(lines(silent), "login guest unanswered"), 4u);
    EXPECT_EQ(quiet.sink.all(), (std::vector<Note>{{notify::kCameraServerError},
                                                   {notify::kStreamStopped, notify::kFailResult}}));
}

TEST(CameraConnect, OverIpv6Loopback) {
    CamsimProcess camsim({"--mjpeg", "cam,bind=::1"});
    // Each Running is destroyed at the end of its iteration, which stops its loop before the next
    // transport connects.
    for (auto transport : {CameraTransport::Tcp, CameraTransport::Udp}) {
        Running r(transport, "::1", camsim.port("cam"));
        r.start();
        EXPECT_TRUE(r.frames(2)) << int(transport);
    }
}

TEST(CameraConnect, SixteenCamerasFromOneProcess) {
    // The cameras are named mjpeg1 to mjpeg16. Odd numbers connect over TCP and even numbers over
    // UDP, all at once.
    CamsimProcess camsim({"--mjpeg-count", "16"});
    ASSERT_EQ(camsim.count(), 16u);
    std::vector<std::unique_ptr<Running>> sessions;
    for (int n = 1; n <= 16; ++n) {
        sessions.push_back(
            std::make_unique<Running>(n % 2 ? CameraTransport::Tcp : CameraTransport::Udp,
                                      "127.0.0.1", camsim.port("mjpeg" + std::to_string(n))));
        sessions.back()->start();
    }
    for (auto& s : sessions)
        EXPECT_TRUE(s->frames(3, 15000));
}

TEST(CameraConnect, ReconnectsWhileAnotherThreadSendsCommands) {
    const std::string events = scratch("reconnects.txt");
    CamsimProcess camsim({"--mjpeg", "cam,events-file=" + events});
    Running r(CameraTransport::Tcp, "127.0.0.1", camsim.port("cam"));
    r.start();
    ASSERT_TRUE(r.frames(1));
    std::atomic<bool> done{false};
    // A second thread keeps sending pan commands across all the reconnects, alternating 255 with
    // 136 (the kStopMoving value) and adding a frame rate every 0.5 ms.
    std::thread commands([&] {
        uint16_t value = 0;
        while (!done) {
            r.session.cameraControl(0x100B, value++ % 2 ? 255 : 136);
            r.session.setFrameRate(25);
            usleep(500);
        }
    });
    for (int i = 0; i < 100; ++i) {
        // Each new login closes the connection; the loop logs in again.
        ASSERT_EQ(r.session.setLogin(i % 2 ? "guest" : "admin", i % 2 ? "guest" : "admin"),
                  com::S_OK);
        // The first login is already logged, so after the i-th change, i + 2 logins are awaited. A
        // timeout breaks out of the loop rather than returning, so done is still set and the
        // thread is joined.
        if (!waitForLine(events, "login ", size_t(i) + 2)) break;
    }
    done = true;
    commands.join();
    ASSERT_TRUE(r.frames(1));
    // Every connection but the last was closed with a disconnect block, and
    // no command arrived outside a connection.
    const auto all = lines(events);
    // The 101 logins are the first plus one per change; the 100 disconnect blocks are one per
    // closed connection.
    EXPECT_EQ(countPrefix(all, "login "), 101u);
    EXPECT_EQ(countPrefix(all, "block 8 "), 100u);
    EXPECT_EQ(countPrefix(all, "junk"), 0u);
}

}  // namespace
}  // namespace vtl::mjpeg
