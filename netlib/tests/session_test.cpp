// The session against a scripted loopback peer, with a clock the test moves.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "netlib/connect.h"
#include "netlib/net_session.h"
#include "netlib/session_wait.h"
#include "netlib/tests/test_peer.h"
#include "platform/os/clock.h"
#include "platform/os/wake_event.h"

namespace vtl::netlib::testing {
namespace {

// Start time for the manual clock, so every deadline the session computes starts from the same
// fixed value and moves only when a test calls clock_.advance.
constexpr int64_t kStartMs = 1'700'000'000'000;

// Each test gets a manual clock, a scripted loopback peer and at most one session held in
// session_; tests cross timeouts by advancing clock_ instead of sleeping, while socket traffic
// stays real.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The session reads its time from clock_ from here on; TearDown puts the system clock back
        // so later tests are not left on a frozen clock.
        os::setClock(&clock_);
        peer_.setReceiveBuffer(4096);
    }
    void TearDown() override {
        // Tests that destroy their own session set session_ to nullptr, so it is not destroyed
        // twice here.
        if (session_) session_->destroy(session_);
        os::setClock(nullptr);
    }

    // The session is kept in session_ so that TearDown frees it even when an ASSERT ends the test
    // early.
    NetSession* open(int32_t options = kNetWantVideo | kNetWantAudio, const char* alias = nullptr) {
        session_ = NETSESSION_Init("127.0.0.1", peer_.port(), alias, "admin", "secret", options);
        return session_;
    }

    // Polls until the session has sent its login and returns the peer's side.
    os::UniqueFd acceptLogin(Bytes* login = nullptr) {
        // The predicate ignores poll results and watches only the state, so this drives the
        // connect and the login send through as many polls as they take.
        pollUntil(session_, [&](PollResult) { return session_->state == kNetStateLoginSent; });
        // The session's connection is already queued at the listener once the login has been sent,
        // so this accept returns it and the login bytes are waiting on it.
        os::UniqueFd server = peer_.accept();
        Bytes message = readMessage(server.get());
        EXPECT_EQ(commandOf(message), tag("LOGI"));
        if (login) *login = message;
        return server;
    }

    // Performs the whole handshake: the capabilities byte goes into the LSUC server info, and the
    // default kAcceptsTalk lets talk stay enabled.
    os::UniqueFd logIn(const char* model = "R22C", PollResult* result = nullptr,
                       uint8_t capabilities = info::kAcceptsTalk) {
        os::UniqueFd server = acceptLogin();
        sendAll(server.get(), control(tag("LSUC"), serverInfo(model, capabilities)));
        // Zero means nothing to report, so the first nonzero result is the answer to the login.
        const PollResult r = pollUntil(session_, [](PollResult r) { return r != 0; });
        if (result) *result = r;
        EXPECT_EQ(session_->state, kNetStateLoggedIn);
        // The first poll after login sends a keep-alive; take it off the wire.
        session_->poll(session_);
        // Taking the ACK_ off the wire here keeps the peer's stream aligned, so a test's next
        // readMessage sees only what the test itself caused.
        EXPECT_EQ(commandOf(readMessage(server.get())), tag("ACK_"));
        return server;
    }

    // Skips the polls that report nothing and returns the first result that does.
    PollResult next() {
        return pollUntil(session_, [](PollResult r) { return r != 0; });
    }

    os::ManualClock clock_{kStartMs, 0};
    TestPeer peer_;
    NetSession* session_ = nullptr;
};

// Each limit counts the terminator: 63 host, 31 alias and 15 user or password characters are
// accepted, one more is refused, a null host is refused and a null alias is allowed.
TEST(SessionCreation, TextLimitsAreExclusive) {
    const std::string s15(15, 'u'), p15(15, 'p'), s16(16, 'u'), s31(31, 'a'), s32(32, 'a'),
        s63(63, 'h'), s64(64, 'h');
    struct Case {
        const char *host, *alias, *user, *password;
        bool created;
    };
    const Case cases[] = {
        {s63.c_str(), s31.c_str(), s15.c_str(), p15.c_str(), true},
        {s64.c_str(), nullptr, "u", "p", false},
        {"h", s32.c_str(), "u", "p", false},
        {"h", nullptr, s16.c_str(), "p", false},
        {"h", nullptr, "u", s16.c_str(), false},
        {nullptr, nullptr, "u", "p", false},
    };
    for (const Case& c : cases) {
        NetSession* s = NETSESSION_Init(c.host, 1852, c.alias, c.user, c.password, 7);
        // The host length printed with a failure tells which case it came from.
        EXPECT_EQ(s != nullptr, c.created) << std::string(c.host ? c.host : "null").size();
        if (!s) continue;
        // A new session does no network work until it is polled: idle state, socket -1, and with
        // options 7 wantTalk is 1.
        EXPECT_EQ(s->state, kNetStateIdle);
        EXPECT_EQ(s->socket, -1);
        EXPECT_EQ(s->wantTalk, 1);
        // The plain password is not kept anywhere in the object.
        const auto* bytes = reinterpret_cast<const uint8_t*>(s);
        // Only the first case gets here, and its password is exactly 15 characters, so the search
        // covers the whole password and must run to the end of the object without a match.
        EXPECT_EQ(std::search(bytes, bytes + sizeof *s, c.password, c.password + 15),
                  bytes + sizeof *s);
        s->destroy(s);
    }
    // The entry points take the session as an argument, so they can be called with null: poll
    // reports kNetNoSession and close returns -1.
    NetSession* s = NETSESSION_Init("h", 1, nullptr, "u", "p", 0);
    EXPECT_EQ(s->poll(nullptr), kNetNoSession);
    EXPECT_EQ(s->close(nullptr), -1);
    s->destroy(s);
}

TEST_F(SessionTest, LogsInAndSendsKeepAliveOnItsDeadline) {
    open(kNetWantVideo | kNetWantAudio, "relay");
    Bytes login;
    os::UniqueFd server = acceptLogin(&login);
    // 102 bytes is the 70 of a login without an alias plus 32 for the alias field.
    ASSERT_EQ(login.size(), 102u);
    // The login payload starts at byte 20, after the message header, and its first byte carries
    // the option bits passed to NETSESSION_Init.
    EXPECT_EQ(login[20], kNetWantVideo | kNetWantAudio);
    const auto parsed = parseLogin(std::span<const uint8_t>(login).subspan(20));
    EXPECT_EQ(parsed->user, "admin");
    EXPECT_EQ(parsed->alias, "relay");
    // The password travels encoded; decoding it must give back the text passed to NETSESSION_Init.
    EXPECT_EQ(decodePassword(parsed->encodedPassword), "secret");

    sendAll(server.get(), control(tag("LSUC"), serverInfo("R22C")));
    EXPECT_EQ(next(), kNetLoggedIn);
    // This first poll after login reports nothing but puts a keep-alive on the wire, and that
    // keep-alive sets the deadline tested below.
    EXPECT_EQ(session_->poll(session_), 0);
    EXPECT_EQ(commandOf(readMessage(server.get())), tag("ACK_"));

    // The deadline is now + 3 and has passed only once the second is later.
    clock_.advance(3000);
    for (int i = 0; i < 5; ++i)
        session_->poll(session_);
    // With a 100 ms read timeout an empty result means none of the five polls sent anything at
    // exactly three seconds.
    EXPECT_TRUE(readMessage(server.get(), 100).empty());
    // Four seconds after the last keep-alive the deadline has passed, so one poll sends the next.
    clock_.advance(1000);
    session_->poll(session_);
    EXPECT_EQ(commandOf(readMessage(server.get())), tag("ACK_"));

    session_->close(session_);
    // close sends a logout before releasing the socket.
    EXPECT_EQ(commandOf(readMessage(server.get())), tag("LOGO"));
    EXPECT_EQ(session_->socket, -1);
}

// The polling thread sleeps in waitForSessionWork between polls; each thing
// that gives a poll work must end the sleep long before its timeout.
TEST_F(SessionTest, WaitForWorkEndsWhenThePollHasWork) {
    constexpr int kLongMs = 10'000;
    // Measured on the steady clock, because waitForSessionWork really blocks and the manual clock
    // does not move during the wait.
    const auto waitedMs = [this](int wakeFd, int timeoutMs) {
        const auto start = std::chrono::steady_clock::now();
        waitForSessionWork(session_, wakeFd, timeoutMs);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    open();
    // An idle session has work to start, so the wait must return at once.
    EXPECT_LT(waitedMs(-1, kLongMs), 1000) << "a session not yet connecting";
    // One poll starts a nonblocking connect to the peer's listener.
    session_->poll(session_);
    ASSERT_EQ(session_->state, kNetStateConnecting);
    // The loopback listener completes the connect by itself, so the socket becomes ready and ends
    // the wait without any accept.
    EXPECT_LT(waitedMs(-1, kLongMs), 1000) << "a connection attempt that finished";
    os::UniqueFd server = logIn();

    // With nothing pending the whole 100 ms is slept; 90 leaves room for timer granularity.
    EXPECT_GE(waitedMs(-1, 100), 90) << "nothing to do: the whole timeout";
    os::WakeEvent wake;
    // A set wake event makes its descriptor readable, which lets the owning thread end a wait from
    // outside.
    wake.set();
    EXPECT_LT(waitedMs(wake.fd(), kLongMs), 1000) << "woken by the owner";
    wake.clear();
    // Once cleared, the event no longer ends the wait.
    EXPECT_GE(waitedMs(wake.fd(), 100), 90) << "a cleared wake event";

    // The bytes arrive about 100 ms into a 10 s wait, so the 2000 ms bound shows that arriving
    // data, not the timeout, ended it.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sendAll(server.get(), control(tag("ACK_")));
    });
    EXPECT_LT(waitedMs(wake.fd(), kLongMs), 2000) << "bytes that arrive";
    sender.join();
}

TEST_F(SessionTest, LoginWithoutAliasIs70Bytes) {
    open();
    Bytes login;
    os::UniqueFd server = acceptLogin(&login);
    EXPECT_EQ(login.size(), 70u);
}

// OVMX reports a full server; AUTH and BUSY both report kNetRefusedAuth; every case then follows
// the same close, wait and retry path.
TEST_F(SessionTest, RefusedLoginClosesWaitsAndReconnects) {
    struct Case {
        const char* reason;
        PollResult expected;
    };
    for (const Case& c : {Case{"OVMX", kNetRefusedFull}, Case{"AUTH", kNetRefusedAuth},
                          Case{"BUSY", kNetRefusedAuth}}) {
        open();
        os::UniqueFd server = acceptLogin();
        sendAll(server.get(), control(tag("LFAI"), Bytes(c.reason, c.reason + 4)));
        EXPECT_EQ(next(), c.expected) << c.reason;
        EXPECT_EQ(session_->state, kNetStateRefused);
        // The poll after the refusal closes the socket and starts the wait before the next
        // connect.
        EXPECT_EQ(session_->poll(session_), 0);
        EXPECT_EQ(session_->state, kNetStateWaitingToRetry);
        EXPECT_EQ(session_->socket, -1);
        // A refused session sends no logout, so the peer reads nothing within 500 ms.
        EXPECT_TRUE(readMessage(server.get(), 500).empty()) << "closed without a logout";

        // Polling again at once does not end the wait; it ends only after clock_ moves.
        session_->poll(session_);
        EXPECT_EQ(session_->state, kNetStateWaitingToRetry);
        // After 4000 ms on the manual clock the wait has ended and the session is idle again, so
        // acceptLogin sees a new connection and a new login.
        clock_.advance(4000);
        session_->poll(session_);
        EXPECT_EQ(session_->state, kNetStateIdle);
        os::UniqueFd again = acceptLogin();
        EXPECT_TRUE(again.valid());
        // Each case opens a fresh session, so the old one is freed here and session_ cleared for
        // TearDown.
        session_->destroy(session_);
        session_ = nullptr;
    }
}

TEST_F(SessionTest, TalkRefusedByServerClearsWantTalk) {
    open(kNetWantTalk);
    PollResult result = 0;
    // Capabilities 0 leave out kAcceptsTalk, so the login result is kNetLoggedInNoTalk instead of
    // kNetLoggedIn.
    os::UniqueFd server = logIn("R22C", &result, 0);
    EXPECT_EQ(result, kNetLoggedInNoTalk);
    EXPECT_EQ(session_->wantTalk, 0);
    const uint8_t data[4] = {};
    // With wantTalk cleared by the login, sendAudio refuses with -3.
    EXPECT_EQ(session_->sendAudio(session_, data, 4), -3);
}

TEST_F(SessionTest, SendLimitsAndResults) {
    const Bytes big(6000, 1);
    open(kNetWantTalk);
    // Before login both sends return -2, whatever their length.
    EXPECT_EQ(session_->sendAudio(session_, big.data(), 10), -2);
    EXPECT_EQ(session_->postCommand(session_, "SFPS", big.data(), 4), -2);
    os::UniqueFd server = logIn();

    // Both kinds of packet are capped at 5120 bytes: 36 header plus 5084 audio, and 20 header plus
    // 5100 command data; one byte more returns -4.
    EXPECT_EQ(session_->sendAudio(session_, big.data(), 5085), -4);
    EXPECT_EQ(session_->postCommand(session_, "PCTL", big.data(), 5101), -4);
    EXPECT_EQ(session_->sendAudio(session_, big.data(), 5084), 0);
    EXPECT_EQ(session_->sendAudio(session_, big.data(), 1), 0);
    EXPECT_EQ(session_->postCommand(session_, "PCTL", big.data(), 5100), 0);
    // Sends are only queued; the polls write them to the socket.
    for (int i = 0; i < 50; ++i)
        session_->poll(session_);

    Bytes first = readMessage(server.get());
    ASSERT_EQ(first.size(), 36u + 5084);
    EXPECT_EQ(get32(first.data()), tag("AUDI"));
    // The talk sequence number at offset 20 starts at 0 and rises by one per audio packet.
    EXPECT_EQ(get32(first.data() + 20), 0u);
    Bytes second = readMessage(server.get());
    EXPECT_EQ(get32(second.data() + 20), 1u);
    Bytes command = readMessage(server.get());
    EXPECT_EQ(commandOf(command), tag("PCTL"));
    EXPECT_EQ(command.size(), 20u + 5100);

    // A null session returns -1 from both send functions.
    EXPECT_EQ(session_->sendAudio(nullptr, big.data(), 1), -1);
    EXPECT_EQ(session_->postCommand(nullptr, "SFPS", big.data(), 1), -1);
}

TEST_F(SessionTest, TalkSequenceRestartsBeforeTheTopValues) {
    open(kNetWantTalk);
    os::UniqueFd server = logIn();
    // Setting the counter near the top shows where it restarts: 0xFFFFFFFD is still sent, and the
    // packet after it carries 0 rather than 0xFFFFFFFE.
    session_->audioSequence = 0xFFFFFFFDu;
    const uint8_t data[2] = {};
    session_->sendAudio(session_, data, 2);
    session_->sendAudio(session_, data, 2);
    EXPECT_EQ(get32(readMessage(server.get()).data() + 20), 0xFFFFFFFDu);
    EXPECT_EQ(get32(readMessage(server.get()).data() + 20), 0u);
}

TEST_F(SessionTest, RefusedPortIsAConnectionError) {
    // The peer is created and destroyed inside the lambda, so its port no longer has a listener
    // and the connect is refused.
    const uint16_t closedPort = [] {
        TestPeer gone;
        return gone.port();
    }();
    session_ = NETSESSION_Init("127.0.0.1", closedPort, nullptr, "u", "p", 1);
    // A refused connect counts as a lost connection and leaves the session idle with no socket.
    EXPECT_EQ(pollUntil(session_, [](PollResult r) { return r != 0; }), kNetConnectionLost);
    EXPECT_EQ(session_->state, kNetStateIdle);
    EXPECT_EQ(session_->socket, -1);
}

TEST_F(SessionTest, InvalidDottedAddressFailsToStart) {
    // 999 makes the host a dotted address that cannot be parsed, and the first poll reports
    // kNetStartFailed instead of trying to connect.
    session_ = NETSESSION_Init("1.2.3.999", 1852, nullptr, "u", "p", 1);
    EXPECT_EQ(session_->poll(session_), kNetStartFailed);
    EXPECT_EQ(session_->state, kNetStateIdle);
}

TEST_F(SessionTest, HostNamesGoThroughTheResolver) {
    // Static because a lambda with no capture is needed to pass as the resolver, and it can still
    // write this variable.
    static std::string asked;
    setHostResolver([](const char* host, in_addr* address) {
        asked = host;
        // Every name resolves to loopback, so the session reaches the test peer through the
        // resolver.
        address->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    });
    session_ = NETSESSION_Init("1.2.3.4.5", peer_.port(), nullptr, "u", "p", 1);
    os::UniqueFd server = acceptLogin();
    // The hook is removed so later tests use the normal resolver.
    setHostResolver(nullptr);
    EXPECT_EQ(asked, "1.2.3.4.5");
    EXPECT_TRUE(server.valid());

    struct Case {
        const char* host;
        HostForm form;
    };
    // Four dot-separated parts of up to three digits count as a dotted address even when a value
    // is above 255; five parts, three parts or a four-digit part count as a name.
    for (const Case& c :
         {Case{"192.168.1.88", HostForm::DottedAddress}, Case{"1.2.3.999", HostForm::DottedAddress},
          Case{"1.2.3.4.5", HostForm::Name}, Case{"1234.1.1.1", HostForm::Name},
          Case{"1.2.3", HostForm::Name}, Case{"cam1.local", HostForm::Name}}) {
        EXPECT_EQ(classifyHost(c.host), c.form) << c.host;
    }
}

TEST_F(SessionTest, NoLoginAnswerTimesOut) {
    open();
    os::UniqueFd server = acceptLogin();
    // At exactly three seconds after the login the answer is not yet overdue, so this poll reports
    // nothing.
    clock_.advance(3000);
    EXPECT_EQ(session_->poll(session_), 0);
    clock_.advance(1000);
    // One second later the missing answer times out, and the socket is closed.
    EXPECT_EQ(session_->poll(session_), kNetTimedOut);
    EXPECT_EQ(session_->state, kNetStateIdle);
    EXPECT_EQ(session_->socket, -1);
    // The next poll starts again at once.
    session_->poll(session_);
    EXPECT_NE(session_->state, kNetStateIdle);
}

TEST_F(SessionTest, ConnectionThatNeverCompletesTimesOut) {
    // A listener whose backlog is full drops further connection requests, so
    // the connect stays in progress.
    TestPeer full(0);
    // Four nonblocking connects with no accept fill the listener's backlog.
    std::vector<os::UniqueFd> fillers;
    for (int i = 0; i < 4; ++i) {
        os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(full.port());
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(std::move(fd));
    }
    // The pause gives the kernel time to finish the filler handshakes before the session tries.
    usleep(50000);
    session_ = NETSESSION_Init("127.0.0.1", full.port(), nullptr, "u", "p", 1);
    // The first poll starts the connect and reports nothing while it is in progress.
    EXPECT_EQ(session_->poll(session_), 0);
    for (int i = 0; i < 10; ++i)
        session_->poll(session_);
    ASSERT_EQ(session_->state, kNetStateConnecting);
    // The manual clock moves past the connect timeout, so the next poll gives up on the connection
    // that never completed.
    clock_.advance(4000);
    EXPECT_EQ(session_->poll(session_), kNetTimedOut);
    EXPECT_EQ(session_->state, kNetStateIdle);
}

TEST_F(SessionTest, AnnouncedLengthsAtTheirLimits) {
    struct Case {
        uint32_t headerLength, payloadLength;
        bool fatal;
    };
    // The limit is 262144 bytes for header plus payload; a header below 16 is fatal, and 16 +
    // 0xFFFFFFF8 wraps to 8 in 32 bits, so the sum must be checked without overflowing.
    const Case cases[] = {
        {48, 262144 - 48, false}, {48, 262145 - 48, true}, {15, 10, true}, {16, 0xFFFFFFF8u, true}};
    for (const Case& c : cases) {
        open();
        os::UniqueFd server = logIn();
        // Computed in 64 bits and capped at 262144, so the buffer stays small even for the
        // wrapping case.
        Bytes message(std::min<uint64_t>(uint64_t{c.headerLength} + c.payloadLength, 262144), 0);
        VideoFrameHeader header;
        header.codec = tag("MP4S");
        // The video fields are written only when the header is long enough to hold them.
        if (c.headerLength >= kVideoHeader) buildVideoHeader(message.data(), header, 0);
        writeHeader(message.data(), tag("VIDE"), c.headerLength, c.payloadLength);
        // For a fatal case only the 16-byte header is sent, so the session must reject the message
        // from its header alone.
        sendAll(server.get(), c.fatal ? Bytes(message.begin(), message.begin() + 16) : message);
        const PollResult result = next();
        if (c.fatal) {
            EXPECT_EQ(result, kNetConnectionLost) << c.payloadLength;
            EXPECT_EQ(session_->state, kNetStateIdle);
        } else {
            EXPECT_TRUE(isKind(result, kNetVideoFrame)) << std::hex << result;
            // An accepted message at the limit hands over its full payload of 262096 bytes.
            EXPECT_EQ(session_->payloadLength, 262144 - 48);
        }
        session_->destroy(session_);
        session_ = nullptr;
    }
}

TEST_F(SessionTest, ShortMessagesAreSkippedAndTheStreamGoesOn) {
    open();
    os::UniqueFd server = logIn("R24C");
    // Each message has a 16-byte header and is padded to total, so only its size decides whether
    // it is skipped.
    auto shortMessage = [](uint32_t messageTag, uint32_t total) {
        Bytes m(total, 0);
        writeHeader(m.data(), messageTag, 16, total - 16);
        return m;
    };
    // Each message is one byte short of its kind's minimum: 69 video for a four-channel model, 36
    // audio, 20 control; the unknown tag is skipped whatever its size.
    sendAll(server.get(), shortMessage(tag("VIDE"), 68));  // below 69 for four channels
    sendAll(server.get(), shortMessage(tag("AUDI"), 35));
    sendAll(server.get(), shortMessage(tag("CTRL"), 19));
    sendAll(server.get(), shortMessage(tag("XXXX"), 40));
    sendAll(server.get(), control(tag("EVBE")));
    // The first result reported must be the event, so none of the short messages produced a result
    // or ended the connection.
    for (int i = 0; i < 6; ++i) {
        const PollResult r = next();
        if (r != 0) {
            EXPECT_EQ(r, kNetEventBegin);
            return;
        }
    }
    FAIL() << "the event after the short messages never arrived";
}

TEST_F(SessionTest, ShortServerInfoIsZeroFilled) {
    open();
    os::UniqueFd server = acceptLogin();
    // The server info here has only five bytes; the session zero-fills the rest of its copy.
    sendAll(server.get(), control(tag("LSUC"), Bytes{'R', '2', '2', 'C', 0x04}));
    EXPECT_EQ(next(), kNetLoggedIn);
    EXPECT_EQ(session_->serverInfo[info::kCapabilities], 0x04);
    EXPECT_EQ(session_->serverInfo[105], 0);
}

TEST_F(SessionTest, VideoFieldsChangeBitsAndFrameCounting) {
    open();
    os::UniqueFd server = logIn("R22C");
    VideoFrameHeader h;
    h.codec = tag("MP4S");
    h.frameMode = 2;
    h.frameRate = 25;
    h.bitrateKbit = 1500;
    h.width = 352;
    h.height = 288;
    h.seconds = 100;
    // 25 frames in second 100, 40000 microseconds apart.
    for (int i = 0; i < 25; ++i) {
        h.sequence = uint32_t(i);
        h.microseconds = uint32_t(i * 40000);
        h.frameType = i == 0 ? 'I' : 'P';
        const PollResult r = [&] {
            sendAll(server.get(), videoMessage(h));
            return next();
        }();
        ASSERT_TRUE(isKind(r, kNetVideoFrame));
        // The first frame changes every field from its unset value, so all six change bits in bits
        // 8 to 15 are set.
        if (i == 0) {
            EXPECT_EQ(r & 0xFF00, kNetVideoCodecChanged | kNetFrameModeChanged |
                                      kNetBitrateChanged | kNetWidthChanged | kNetHeightChanged |
                                      kNetFrameRateChanged);
        } else {
            EXPECT_EQ(r & 0xFF00, 0) << i;
        }
    }
    // The last frame was number 24, at 24 × 40000 = 960000 microseconds.
    EXPECT_EQ(session_->frameSequence, 24u);
    EXPECT_EQ(session_->frameMicroseconds, 960000u);
    EXPECT_EQ(session_->frameType, 'P');
    EXPECT_EQ(get32(session_->serverInfo + info::kBitrate), 1500u);
    EXPECT_EQ(get32(session_->serverInfo + info::kFrameRate), 25u);

    h.seconds = 101;
    h.width = 704;
    h.byte35 = 9;
    h.byte43 = 3;
    Bytes message = videoMessage(h, 40);
    // A longer header moves the frame start; the fields stay where they are.
    Bytes longer(message.begin(), message.begin() + 48);
    longer.resize(60, 0xEE);
    longer.insert(longer.end(), message.begin() + 48, message.end());
    writeHeader(longer.data(), tag("VIDE"), 60, 40);
    sendAll(server.get(), longer);
    const PollResult r = next();
    EXPECT_EQ(r & 0xFF00, kNetWidthChanged | kNetVideoByte35Changed | kNetVideoByte43Changed);
    // Moving to second 101 stores the 25 frames counted in second 100.
    EXPECT_EQ(session_->previousSecondFrames, 25u);
    EXPECT_EQ(session_->frameSeconds, 101u);
    EXPECT_EQ(session_->payload, session_->receiveBuffer + 60);
    EXPECT_EQ(session_->payloadLength, 40);
    // 0xAB is the first payload byte from videoMessage, so the payload pointer really is past the
    // filler.
    EXPECT_EQ(session_->payload[0], 0xAB);
}

TEST_F(SessionTest, AudioDataStartsAt36AndReportsFormatChanges) {
    open();
    os::UniqueFd server = logIn();
    // Codec, channels, bits and rate code all differ from the unset values, so the first frame
    // reports all four change bits.
    AudioFrameHeader a{tag("IPCM"), 1, 4, 8};
    Bytes message(40 + 256, 0x11);
    buildAudioHeader(message.data(), a, 256 + 4);
    put32(message.data() + 4, 40);  // header length says 40; data is still taken from 36
    put32(message.data() + 8, 256);
    // The message is 40 + 256 = 296 bytes; taking data from 36 gives 296 - 36 = 260 bytes of
    // payload.
    sendAll(server.get(), message);
    PollResult r = next();
    EXPECT_EQ(r, kNetAudioFrame | kNetAudioCodecChanged | kNetAudioChannelsChanged |
                     kNetAudioBitsChanged | kNetAudioRateChanged);
    EXPECT_EQ(session_->payload, session_->receiveBuffer + 36);
    EXPECT_EQ(session_->payloadLength, 260);

    // Only the rate code changes, so the second frame reports only kNetAudioRateChanged.
    a.rateCode = 16;
    Bytes second(36 + 8, 0);
    buildAudioHeader(second.data(), a, 8);
    sendAll(server.get(), second);
    EXPECT_EQ(next(), kNetAudioFrame | kNetAudioRateChanged);
    EXPECT_EQ(get32(session_->serverInfo + info::kAudioRate), 16u);
}

TEST_F(SessionTest, StatusRulesPerModel) {
    struct Step {
        std::array<uint8_t, 4> status;
        PollResult bits;
    };
    struct Case {
        const char* model;
        std::vector<Step> steps;
    };
    // For R22C, 0x04 and 0x08 report channel 1 motion, 0x10 the digital input, and a change of
    // 0x40 reports video loss once, so a repeated 0x40 gives nothing; for R24C each of the four
    // bytes is a channel; an unknown model reports no status bits.
    const Case cases[] = {
        {"R22C",
         {{{0x00}, 0},
          {{0x04}, kNetMotionChannel1},
          {{0x10}, kNetDigitalInput},
          {{0x40}, kNetVideoLossChanged},
          {{0x40}, 0},
          {{0x08}, kNetMotionChannel1 | kNetVideoLossChanged}}},
        {"R24C",
         {{{0, 0, 0, 0}, 0},
          {{0x08, 0, 0, 0x08}, kNetMotionChannel1 | (kNetMotionChannel1 << 3)},
          {{0x07, 0x10, 0, 0}, 0},  // only 0x08 is motion; input only in the first byte
          {{0x10, 0, 0x40, 0}, kNetDigitalInput | kNetVideoLossChanged},
          {{0, 0, 0x40, 0}, 0}}},
        {"XXXX", {{{0xFF, 0xFF, 0xFF, 0xFF}, 0}}},
    };
    for (const Case& c : cases) {
        open();
        os::UniqueFd server = logIn(c.model);
        VideoFrameHeader h;
        // R24C frames carry four status bytes and a view window, which the header builder adds
        // when this is set.
        h.fourChannelModel = std::string(c.model) == "R24C";
        for (size_t i = 0; i < c.steps.size(); ++i) {
            h.status = c.steps[i].status;
            // A different view window value each step, so the last one read can be checked below.
            h.viewWindow[0] = uint8_t(i + 1);
            sendAll(server.get(), videoMessage(h));
            const PollResult r = next();
            // Status results are in bits 16 to 23.
            EXPECT_EQ(r & 0x00FF0000, c.steps[i].bits) << c.model << " step " << i;
        }
        if (h.fourChannelModel) {
            ASSERT_NE(session_->viewWindow, nullptr);
            // The session points viewWindow at the last frame's window, whose first byte was set
            // to the step count.
            EXPECT_EQ(session_->viewWindow[0], c.steps.size());
            EXPECT_EQ(session_->serverInfo[info::kStatus + 2], 0x40);
        } else {
            EXPECT_EQ(session_->viewWindow, nullptr);
        }
        // The same rule reads the bytes of an event message.
        Bytes event = c.steps.back().status[0] & 0x40 ? Bytes{0x00, 0, 0, 0} : Bytes{0x40, 0, 0, 0};
        sendAll(server.get(), control(tag("EVNT"), event));
        const PollResult r = next();
        EXPECT_EQ(r & kNetKindMask, kNetEvent) << c.model;
        const bool known = std::string(c.model) != "XXXX";
        EXPECT_EQ((r & kNetVideoLossChanged) != 0, known) << c.model;
        session_->destroy(session_);
        session_ = nullptr;
    }
}

TEST_F(SessionTest, ControlMessagesAfterLogin) {
    open(kNetWantVideo);
    os::UniqueFd server = logIn();
    // STYP replaces the want flags: after 0x06 video is off while audio and talk are on.
    sendAll(server.get(), control(tag("STYP"), Bytes{0x06}));
    EXPECT_EQ(next(), kNetOptionsReplaced);
    EXPECT_EQ(session_->wantVideo, 0);
    EXPECT_EQ(session_->wantAudio, 1);
    EXPECT_EQ(session_->wantTalk, 1);

    struct Case {
        const char* command;
        PollResult result;
    };
    // Each command with the same payload gives its own result; SERI is not one of the named
    // commands and is reported as kNetOtherControl.
    for (const Case& c : {Case{"EVBE", kNetEventBegin}, Case{"EVEN", kNetEventEnd},
                          Case{"ACK_", kNetKeepAliveAnswer}, Case{"SERI", kNetOtherControl}}) {
        sendAll(server.get(), control(tagFromText(c.command),
                                      Bytes{'P', '2', '3', '2', 1, 0, 0, 0, 0, 0, 0, 0, 'z'}));
        EXPECT_EQ(next(), c.result) << c.command;
    }
    // Handed over from the command tag on, ready for the serial parser.
    EXPECT_EQ(session_->payload, session_->receiveBuffer + 16);
    const auto serial = parseSerial({session_->payload, size_t(session_->payloadLength)});
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->bytes[0], 'z');
}

TEST_F(SessionTest, PeerGoneIsNoticedByTheNextReceive) {
    open();
    os::UniqueFd server = logIn();
    // Closing the peer's end makes the session's next receive see end of stream.
    server.reset();
    EXPECT_EQ(next(), kNetConnectionLost);
    EXPECT_EQ(session_->state, kNetStateIdle);
}

// Makes the session's socket accept little, so packets stay in the queue.
void throttle(NetSession* session) {
    // A small send buffer makes the socket accept few bytes, so packets stay in the session's
    // queue between polls.
    const int small = 4096;
    setsockopt(session->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
}

// Sends talk audio until the peer's buffers are full and nothing moves any
// more: the head partly out and four talk packets waiting.
bool fillUntilStuck(NetSession* s) {
    // Each send is a full 5084-byte packet, the largest sendAudio accepts.
    const Bytes data(5084, 0x5A);
    for (int i = 0; i < 5000; ++i) {
        // Stuck means the head is partly written and four media packets are queued; if 100 ms and
        // a poll move neither the head nor its sent count, the socket is full.
        if (s->sendQueue.headSent > 0 && s->sendQueue.mediaCount == 4) {
            const SendQueueNode* head = s->sendQueue.head;
            const uint32_t sent = s->sendQueue.headSent;
            usleep(100000);
            s->poll(s);
            if (s->sendQueue.head == head && s->sendQueue.headSent == sent) return true;
        }
        s->sendAudio(s, data.data(), 5084);
    }
    // After 5000 sends without getting stuck the caller treats filling as failed.
    return false;
}

TEST_F(SessionTest, FifthTalkPacketDropsTheOldestUnstartedNeverTheHead) {
    open(kNetWantTalk);
    os::UniqueFd server = logIn();
    throttle(session_);
    ASSERT_TRUE(fillUntilStuck(session_)) << "the socket never filled up";
    // The head's sequence and the next number to send are taken now, to trace which packets get
    // dropped.
    const uint32_t headSequence = get32(session_->sendQueue.head->packet + 20);
    const uint32_t next = session_->audioSequence;
    const Bytes data(5084, 0x5A);
    // Each pushes out the oldest packet not yet started, never the head.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(session_->sendAudio(session_, data.data(), 5084), 0);
        EXPECT_EQ(session_->sendQueue.mediaCount, 4u);
        EXPECT_EQ(get32(session_->sendQueue.head->packet + 20), headSequence);
    }

    // Everything up to the head, then the head in full, then the last three.
    std::vector<uint32_t> sequences;
    // Polls flush what the socket takes; 300 ms with nothing read ends the loop.
    for (;;) {
        for (int i = 0; i < 20; ++i)
            session_->poll(session_);
        Bytes message = readMessage(server.get(), 300);
        if (message.empty()) break;
        if (get32(message.data()) == tag("AUDI")) {
            // Every talk packet that arrives is whole, including the head that was partly written
            // when the drops happened.
            EXPECT_EQ(message.size(), 36u + 5084);
            sequences.push_back(get32(message.data() + 20));
        }
    }
    ASSERT_GE(sequences.size(), 4u);
    // Packets sent before the head came first, so only the last four are checked.
    const std::vector<uint32_t> tail(sequences.end() - 4, sequences.end());
    EXPECT_EQ(tail, (std::vector<uint32_t>{headSequence, next + 1, next + 2, next + 3}));
}

TEST_F(SessionTest, NewConnectionStartsWithLoginAfterAFailureMidPacket) {
    open(kNetWantTalk);
    os::UniqueFd server = logIn();
    throttle(session_);
    const Bytes data(5084, 0x5A);
    // Sends stop as soon as some packet is partly written.
    for (int i = 0; i < 200 && session_->sendQueue.headSent == 0; ++i) {
        session_->sendAudio(session_, data.data(), 5084);
    }
    ASSERT_GT(session_->sendQueue.headSent, 0u);
    // Reset the connection: the server closes with unread data pending.
    server.reset();
    EXPECT_EQ(pollUntil(session_, [](PollResult r) { return r != 0; }), kNetConnectionLost);
    // Losing the connection empties the queue and forgets the partly written packet.
    EXPECT_EQ(session_->sendQueue.count, 0);
    EXPECT_EQ(session_->sendQueue.headSent, 0u);

    Bytes login;
    os::UniqueFd again = acceptLogin(&login);
    // 70 bytes is a login with no alias, so the new connection starts with the login and not with
    // the rest of the old packet.
    EXPECT_EQ(login.size(), 70u);
}

TEST_F(SessionTest, CloseGivesUpOnAStalledPeerWithinAboutASecond) {
    open(kNetWantTalk);
    os::UniqueFd server = logIn();
    throttle(session_);
    ASSERT_TRUE(fillUntilStuck(session_));
    ASSERT_EQ(session_->state, kNetStateLoggedIn);
    const auto start = std::chrono::steady_clock::now();
    // The peer never reads, so the logout cannot drain; close waits close to a second and then
    // gives up.
    session_->close(session_);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "the logout had no chance to drain";
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(session_->socket, -1);
    // Close also empties the queue, including the partly written head.
    EXPECT_EQ(session_->sendQueue.count, 0);
    EXPECT_EQ(session_->sendQueue.headSent, 0u);
}

TEST_F(SessionTest, CommandsFromAnotherThreadArriveWholeAndInOrder) {
    open(kNetWantVideo);
    os::UniqueFd server = logIn();
    // Lengths of 100 + i % 600 go up to 699 bytes, which fits in the 700-byte buffer below.
    constexpr uint32_t kCommands = 300;
    std::atomic<bool> done{false};
    auto postAll = [&] {
        for (uint32_t i = 0; i < kCommands;) {
            uint8_t data[700];
            std::memset(data, int(i & 0xFF), sizeof data);
            // The first four bytes carry the index and the last byte i & 0xFF, so the reader can
            // check both order and completeness.
            put32(data, i);
            const int32_t result = session_->postCommand(session_, "PCTL", data, 100 + i % 600);
            if (result == 0) {
                ++i;
            } else {
                // -3 means the pool was full; the sender retries the same index, so none is
                // skipped.
                ASSERT_EQ(result, -3) << "only a full pool may refuse";
                std::this_thread::yield();
            }
        }
    };
    std::thread sender([&] {
        postAll();
        done = true;
    });
    std::thread reader([&] {
        for (uint32_t expected = 0; expected < kCommands;) {
            Bytes m = readMessage(server.get(), 5000);
            ASSERT_FALSE(m.empty()) << "stream ended after " << expected;
            // Keep-alives and other messages can arrive between the commands and are skipped.
            if (commandOf(m) != tag("PCTL")) continue;
            // A wrong size would mean a command was cut or merged with another.
            ASSERT_EQ(m.size(), 20u + 100 + expected % 600);
            ASSERT_EQ(get32(m.data() + 20), expected);
            EXPECT_EQ(m.back(), uint8_t(expected & 0xFF));
            ++expected;
        }
    });
    while (!done) {
        // The main thread polls while the sender posts, so queueing and writing run at the same
        // time; no poll may report a failure.
        ASSERT_EQ(session_->poll(session_) & kNetFailureMask, 0);
    }
    // Extra polls after the last post flush the commands still queued.
    for (int i = 0; i < 200; ++i)
        session_->poll(session_);
    sender.join();
    reader.join();
}

}  // namespace
}  // namespace vtl::netlib::testing
