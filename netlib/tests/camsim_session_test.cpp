// The session against the real simulator process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "netlib/net_session.h"
#include "netlib/tests/test_peer.h"
#include "platform/os/clock.h"
#include "tools/camsim/testing/camsim_process.h"

// Defined in the C caller with C linkage, so the test can hand it the init pointer taken from
// dlsym.
extern "C" int32_t streamThroughTable(NetSessionInitFn init, const char* host, int32_t port,
                                      int32_t frames, const uint8_t* talk, int32_t talkLength,
                                      int32_t talkCount);

namespace vtl::netlib::testing {
namespace {
using camsim::testing::CamsimProcess;

// The lines of a simulator events file once there are at least `count`.
std::vector<std::string> eventLines(const std::string& path, size_t count, int timeoutMs = 3000) {
    std::vector<std::string> lines;
    // Rereads the whole file every 10 ms because the simulator appends to it from its own process;
    // on timeout it returns whatever lines exist, so the caller's checks fail instead of hanging,
    // and a count of 0 returns after the first read.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        lines.clear();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() >= count) break;
        usleep(10000);
    }
    return lines;
}

size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind with position 0 only matches at the start, so this counts the lines that begin with
    // the prefix.
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    // Falls back to /tmp when the variable is unset; the directory is created so later file and
    // events-file paths can be opened.
    std::filesystem::create_directories(dir ? dir : "/tmp");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

PollResult waitForLogin(NetSession* s) {
    // Stops at the first non-zero result that is not a video frame, so it yields kNetLoggedIn,
    // kNetLoggedInNoTalk or a failure code such as a refusal or time-out.
    return pollUntil(
        s, [](PollResult r) { return r != 0 && (r & kNetKindMask) != kNetVideoFrame; }, 8000);
}

// Collects the payloads of `frames` video frames into `file`.
int collectVideo(NetSession* s, int frames, const std::string& file, std::string* types = nullptr) {
    std::ofstream out(file, std::ios::binary);
    int got = 0;
    pollUntil(
        s,
        [&](PollResult r) {
            // A failure ends collection early with got below frames, so the caller's count check
            // fails.
            if (r & kNetFailureMask) return true;
            if ((r & kNetKindMask) == kNetVideoFrame) {
                // payload points into receiveBuffer and is only valid until the next poll, so it
                // is written out at once.
                out.write(reinterpret_cast<const char*>(s->payload), s->payloadLength);
                // Records each frame-type letter once; the caller sorts them before comparing.
                if (types && types->find(s->frameType) == std::string::npos) *types += s->frameType;
                ++got;
            }
            return got >= frames;
        },
        10000);
    return got;
}

std::string probe(const std::string& format, const std::string& file) {
    // Prints codec, width and height of the raw stream as one CSV line such as mpeg4,352,288; the
    // answer stays empty when nothing can be read.
    const std::string command = "ffprobe -v error -f " + format +
                                " -show_entries stream=codec_name,width,height -of csv=p=0 " + file;
    std::string answer;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            answer += buffer;
        pclose(p);
    }
    return answer;
}

TEST(AgainstCamsim, EveryCodecStreamsDecodableVideo) {
    struct Case {
        const char* codec;
        const char* format;
        const char* expected;
        const char* frameTypes;  // with frame mode 3 (I, P and B) asked for
    };
    // Every streamer is started with frame-mode=3, yet the expected sets of frame types differ by
    // codec.
    const Case cases[] = {
        {"MP4S", "m4v", "mpeg4,352,288", "BIP"},
        {"DX50", "m4v", "mpeg4,352,288", "BIP"},
        {"H263", "h263", "h263,352,288", "IP"},
        {"MJPG", "mjpeg", "mjpeg,352,288", "I"},
        {"MPG1", "mpegvideo", "mpeg1video,352,288", "BIP"},
        {"MPG2", "mpegvideo", "mpeg2video,352,288", "BIP"},
    };
    // One simulator process serves all six streamers, each named after its codec, and camsim.port
    // looks up a streamer's port by that name.
    std::vector<std::string> arguments;
    for (const Case& c : cases) {
        arguments.push_back("--streamer");
        arguments.push_back(std::string(c.codec) + ",codec=" + c.codec +
                            ",frame-mode=3,audio=none");
    }
    CamsimProcess camsim(arguments);
    ASSERT_EQ(camsim.count(), std::size(cases));
    for (const Case& c : cases) {
        NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port(c.codec), nullptr, "admin",
                                        "admin", kNetWantVideo);
        EXPECT_EQ(waitForLogin(s), kNetLoggedIn) << c.codec;
        // The first four bytes of serverInfo carry the model tag; with no model= option these
        // streamers report R22C.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s->serverInfo), 4), "R22C");
        const std::string file = scratch(std::string("video.") + c.codec);
        std::string types;
        EXPECT_EQ(collectVideo(s, 30, file, &types), 30) << c.codec;
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, c.frameTypes) << c.codec;
        EXPECT_EQ(get32(s->serverInfo + info::kVideoCodec), tagFromText(c.codec));
        EXPECT_EQ(get16(s->serverInfo + info::kWidth), 352);
        const std::string found = probe(c.format, file);
        // rfind at position 0 accepts an answer that starts with the expected text and has more
        // after it.
        EXPECT_EQ(found.rfind(c.expected, 0), 0u) << c.codec << ": " << found;
        s->destroy(s);
    }
}

TEST(AgainstCamsim, RefusalsAndTalkPermission) {
    CamsimProcess camsim(
        {"--streamer", "open,talk=0,audio=none", "--streamer", "full,refuse=OVMX,audio=none"});
    struct Case {
        const char* streamer;
        const char* password;
        int32_t options;
        PollResult expected;
    };
    // talk=0 grants the login but not talk, a wrong password gives kNetRefusedAuth and refuse=OVMX
    // gives kNetRefusedFull.
    const Case cases[] = {
        {"open", "admin", kNetWantVideo | kNetWantTalk, kNetLoggedInNoTalk},
        {"open", "wrong", kNetWantVideo, kNetRefusedAuth},
        {"full", "admin", kNetWantVideo, kNetRefusedFull},
    };
    for (const Case& c : cases) {
        NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port(c.streamer), nullptr, "admin",
                                        c.password, c.options);
        EXPECT_EQ(waitForLogin(s), c.expected) << c.streamer << " " << c.password;
        if (c.expected == kNetLoggedInNoTalk) {
            const uint8_t audio[8] = {};
            // Talk audio is rejected with -3 when the login did not grant talk.
            EXPECT_EQ(s->sendAudio(s, audio, 8), -3);
        } else {
            // After a refusal one more poll puts the session into the retry wait rather than
            // connecting again.
            s->poll(s);
            EXPECT_EQ(s->state, kNetStateWaitingToRetry);
        }
        s->destroy(s);
    }
}

TEST(AgainstCamsim, ScriptedStatusSerialAndOversizedMessage) {
    struct Case {
        const char* model;
        PollResult motion;  // motion on channel 2 (R24C) or in any area (R22C)
        size_t lossByte;    // status byte of channel 3 (R24C) or the only one (R22C)
    };
    // The same script runs against both models; R24C reports motion per channel, so channel 2
    // shows as kNetMotionChannel1 shifted by one, and keeps one status byte per channel where R22C
    // has a single one.
    for (const Case& c :
         {Case{"R22C", kNetMotionChannel1, 0}, Case{"R24C", kNetMotionChannel1 << 1, 2}}) {
        // Script entries are seconds:action: motion, video loss on channel 3, a digital input, a
        // serial message, then at 2.5 s an oversized message that ends the loop with a lost
        // connection.
        CamsimProcess camsim({"--streamer", std::string("cam,model=") + c.model +
                                                ",audio=IPCM,script=0.3:motion=1@2;0.5:loss=1@3;"
                                                "0.7:input=1;0.9:serial=hello;2.5:oversize"});
        NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin",
                                        kNetWantVideo | kNetWantAudio);
        ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
        PollResult seen = 0;
        bool audio = false, serial = false;
        uint32_t framesPerSecond = 0;
        const PollResult last = pollUntil(
            s,
            [&](PollResult r) {
                // Status arrives both as events and in video headers.
                const int32_t kind = r & kNetKindMask;
                // 0x00FF0000 keeps the motion, digital-input and video-loss bits, ORed over every
                // result because each may show up in only some of them.
                if (kind == kNetVideoFrame || kind == kNetEvent) seen |= r & 0x00FF0000;
                // previousSecondFrames is the count of the last whole second, so only the latest
                // value is kept.
                if (kind == kNetVideoFrame) framesPerSecond = s->previousSecondFrames;
                // Overwritten on each audio frame, so it reflects whether the latest one held 256
                // bytes.
                if (kind == kNetAudioFrame) audio = s->payloadLength == 256;
                if (kind == kNetOtherControl) {
                    // Other control messages are parsed as serial data; a later one without hello
                    // sets serial back to false.
                    const auto data = parseSerial({s->payload, size_t(s->payloadLength)});
                    serial = data && std::string(data->bytes.begin(), data->bytes.end()) == "hello";
                }
                return (r & kNetFailureMask) != 0;
            },
            6000);
        EXPECT_EQ(seen & 0x000F0000, c.motion) << c.model;
        EXPECT_TRUE(seen & kNetVideoLossChanged) << c.model;
        EXPECT_TRUE(seen & kNetDigitalInput) << c.model;
        // After loss=1 the status byte of the affected channel in serverInfo must have bit 0x40
        // set.
        EXPECT_EQ(s->serverInfo[info::kStatus + c.lossByte] & 0x40, 0x40) << c.model;
        // Only an R24C video header carries the 21-byte view window block.
        EXPECT_EQ(s->viewWindow != nullptr, std::string(c.model) == "R24C");
        EXPECT_TRUE(audio) << c.model;
        EXPECT_TRUE(serial) << c.model;
        // 2.5 s of 25 frames a second: the counted second before the last was
        // whole; the margin is for a loaded machine delaying frames across
        // the edges of a second (the exact rule is tested with a scripted peer).
        EXPECT_NEAR(double(framesPerSecond), 25, 3) << c.model;
        // The predicate stops on the first failure, so the last result must be the lost connection
        // caused by the oversized announcement.
        EXPECT_EQ(last, kNetConnectionLost) << "262145 bytes announced";
        s->destroy(s);
    }
}

TEST(AgainstCamsim, LoginBytesKeepAliveAndLogout) {
    const std::string events = scratch("login-events.txt");
    std::filesystem::remove(events);
    CamsimProcess camsim({"--streamer", "cam,audio=none,events-file=" + events});
    // A manual clock lets the test step the wall-clock seconds the keep-alive deadline is counted
    // in.
    os::ManualClock clock(1'700'000'000'000, 0);
    os::setClock(&clock);
    // Both alias cases share one streamer and one events file, so lines are counted from the size
    // taken before each check.
    for (const char* alias : {static_cast<const char*>(nullptr), "relay"}) {
        NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("cam"), alias, "admin", "admin",
                                        kNetWantVideo);
        ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
        size_t before = eventLines(events, 0).size();
        // The second number is the login message length: 70 bytes without an alias, 102 with one,
        // the alias field adding 32; the last number is the options value, 1 for kNetWantVideo.
        EXPECT_EQ(eventLines(events, before).back(),
                  alias ? "login admin 102 1" : "login admin 70 1");
        // The first poll after the login sends a keep-alive, then none until
        // the deadline (now + 3) has passed.
        for (int i = 0; i < 20; ++i)
            s->poll(s);
        // ACK_ is the keep-alive command, 20 bytes on the wire.
        EXPECT_EQ(eventLines(events, before + 1).back(), "command ACK_ 20");
        // At exactly now plus 3 s the deadline has not yet passed, so these polls must send
        // nothing; the 50 ms sleep gives the simulator time to log a line if one were sent.
        clock.advance(3000);
        for (int i = 0; i < 20; ++i)
            s->poll(s);
        usleep(50000);
        EXPECT_EQ(eventLines(events, 0).size(), before + 1);
        // One more second passes the deadline, so the next polls send exactly one more keep-alive.
        clock.advance(1000);
        for (int i = 0; i < 20; ++i)
            s->poll(s);
        EXPECT_EQ(eventLines(events, before + 2).back(), "command ACK_ 20");
        s->close(s);
        // close sends a logout, which must be the line right after the second keep-alive.
        EXPECT_EQ(eventLines(events, before + 3)[before + 2], "logout");
        s->destroy(s);
    }
    os::setClock(nullptr);
}

// Sends talk audio until the simulator's buffers are full: the head packet
// is partly sent and four talk packets wait.
void fillUntilStalled(NetSession* s, const std::vector<uint8_t>& data) {
    const int small = 4096;
    // A small send buffer makes the kernel fill quickly once the simulator stops reading.
    setsockopt(s->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    for (int i = 0; i < 5000; ++i) {
        // Stops when the head is partly sent and four media packets are queued, counting that
        // head: the state in which enqueue starts dropping.
        if (s->sendQueue.headSent > 0 && s->sendQueue.mediaCount == 4) return;
        s->sendAudio(s, data.data(), int32_t(data.size()));
    }
}

PollResult pollFor(NetSession* s, int milliseconds) {
    PollResult failure = 0;
    pollUntil(
        s,
        [&](PollResult r) {
            if (r & kNetFailureMask) failure = r;
            return false;
        },
        milliseconds);
    return failure;
}

TEST(AgainstCamsim, StalledReaderKeepsTheHeadAndTheNewestTalk) {
    const std::string events = scratch("stall-events.txt");
    std::filesystem::remove(events);
    CamsimProcess camsim(
        {"--streamer", "cam,audio=none,events-file=" + events + ",script=0.2:stall;2.5:stall=0"});
    NetSession* s =
        NETSESSION_Init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin", kNetWantTalk);
    ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
    // Polls for 400 ms so the simulator has reached its stall before talk audio is sent.
    pollFor(s, 400);
    const std::vector<uint8_t> data(5084, 0x33);
    fillUntilStalled(s, data);
    ASSERT_GT(s->sendQueue.headSent, 0u) << "the simulator never stopped reading";
    ASSERT_EQ(s->sendQueue.mediaCount, 4u);
    // Bytes 20 to 23 of a talk packet hold its sequence number, the one the simulator logs.
    const uint32_t head = get32(s->sendQueue.head->packet + 20);
    // audioSequence is the number the next talk packet will get, so the four sends below use next
    // to next plus 3.
    const uint32_t next = s->audioSequence;
    // Each of these pushes out the oldest packet that has not started.
    for (int i = 0; i < 4; ++i)
        s->sendAudio(s, data.data(), int32_t(data.size()));
    // The stall ends at 2.5 s, so three seconds of polling must drain the queue with no failure.
    EXPECT_EQ(pollFor(s, 3000), 0);
    const auto lines = eventLines(events, 0);
    std::vector<std::string> talk;
    for (const auto& line : lines) {
        if (line.rfind("talk ", 0) == 0) talk.push_back(line);
    }
    ASSERT_GE(talk.size(), 4u);
    const std::vector<std::string> tail(talk.end() - 4, talk.end());
    auto line = [](uint32_t sequence) { return "talk " + std::to_string(sequence) + " 5120"; };
    // Traced: queue H (started), A, B, C; sending next drops A, next+1 drops B, next+2 drops C,
    // next+3 drops next, leaving H, next+1, next+2, next+3.
    EXPECT_EQ(tail, (std::vector<std::string>{line(head), line(next + 1), line(next + 2),
                                              line(next + 3)}))
        << ::testing::PrintToString(talk);
    s->destroy(s);
}

TEST(AgainstCamsim, ReconnectAfterAFailureMidPacketStartsWithLogin) {
    const std::string events = scratch("drop-events.txt");
    std::filesystem::remove(events);
    // The connection drops at 1.2 s while the stalled head is still partly sent.
    CamsimProcess camsim(
        {"--streamer", "cam,audio=none,events-file=" + events + ",script=0.2:stall;1.2:drop"});
    NetSession* s =
        NETSESSION_Init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin", kNetWantTalk);
    ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
    pollFor(s, 400);
    fillUntilStalled(s, std::vector<uint8_t>(5084, 0x44));
    ASSERT_GT(s->sendQueue.headSent, 0u);
    // The first non-zero result must be the lost connection.
    EXPECT_EQ(pollUntil(
                  s, [](PollResult r) { return r != 0; }, 4000),
              kNetConnectionLost);
    // The session reconnects by itself and must log in again rather than finish the old packet.
    EXPECT_EQ(waitForLogin(s), kNetLoggedIn);
    const auto lines = eventLines(events, 0);
    // Exactly two identical logins, options 4 for kNetWantTalk: the second connection starts with
    // a login, not with the rest of the cut packet.
    EXPECT_EQ(countPrefix(lines, "login admin 70 4"), 2u);
    s->destroy(s);
}

TEST(AgainstCamsim, CommandsChangeTheStream) {
    CamsimProcess camsim({"--streamer", "cam,audio=NPCM"});
    NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin",
                                    kNetWantVideo | kNetWantAudio);
    ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
    // Commands are posted only once a keep-alive answer has come back.
    EXPECT_EQ(pollUntil(s, [](PollResult r) { return (r & kNetKindMask) == kNetKeepAliveAnswer; }),
              kNetKeepAliveAnswer);
    const auto commands = {*commandResolution(176), *commandVideoCodec("H263"),
                           *commandFrameRate(10), *commandAudioFormat("MPCM", 1, 4, 16)};
    for (const Command& c : commands) {
        EXPECT_EQ(s->postCommand(s, c.tag.data(), c.data.data(), int32_t(c.length)), 0);
    }
    PollResult videoChanges = 0, audioChanges = 0;
    pollUntil(
        s,
        [&](PollResult r) {
            // Change bits are ORed because the changes may arrive on different frames.
            if ((r & kNetKindMask) == kNetVideoFrame) videoChanges |= r & 0xFF00;
            if ((r & kNetKindMask) == kNetAudioFrame) audioChanges |= r & 0xFF00;
            // Stops once both the new width and the new audio rate show in serverInfo; the 8000 ms
            // limit ends it otherwise.
            return get16(s->serverInfo + info::kWidth) == 176 &&
                   get32(s->serverInfo + info::kAudioRate) == 16;
        },
        8000);
    // Only these change bits are required; others may or may not be set.
    EXPECT_EQ(videoChanges & (kNetVideoCodecChanged | kNetWidthChanged | kNetHeightChanged |
                              kNetFrameRateChanged),
              kNetVideoCodecChanged | kNetWidthChanged | kNetHeightChanged | kNetFrameRateChanged);
    EXPECT_EQ(get32(s->serverInfo + info::kVideoCodec), tag("H263"));
    // Resolution 176 must give a height of 144.
    EXPECT_EQ(get16(s->serverInfo + info::kHeight), 144);
    EXPECT_EQ(get32(s->serverInfo + info::kFrameRate), 10u);
    EXPECT_EQ(audioChanges & (kNetAudioCodecChanged | kNetAudioBitsChanged | kNetAudioRateChanged),
              kNetAudioCodecChanged | kNetAudioBitsChanged | kNetAudioRateChanged);
    s->destroy(s);
}

TEST(AgainstCamsim, SilentLoginTimesOut) {
    CamsimProcess camsim({"--streamer", "mute,silent-login=1,audio=none"});
    os::ManualClock clock(1'700'000'000'000, 0);
    os::setClock(&clock);
    NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("mute"), nullptr, "admin", "admin", 1);
    // silent-login=1 makes the streamer never answer the login, so the session stays in
    // kNetStateLoginSent.
    pollUntil(s, [&](PollResult) { return s->state == kNetStateLoginSent; });
    // The clock stands still, so no deadline passes and each poll reports nothing.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s->poll(s), 0);
    clock.advance(4000);
    // Four seconds later the login-answer deadline has passed.
    EXPECT_EQ(s->poll(s), kNetTimedOut);
    s->destroy(s);
    os::setClock(nullptr);
}

TEST(AgainstCamsim, SixteenSessionsAtOnce) {
    // Each streamer allows one connection, so every session must log in exactly once and never
    // fail.
    CamsimProcess camsim({"--count", "16", "--defaults", "audio=IPCM,max-connections=1"});
    ASSERT_EQ(camsim.count(), 16u);
    std::vector<NetSession*> sessions;
    for (int i = 1; i <= 16; ++i) {
        sessions.push_back(NETSESSION_Init("127.0.0.1", camsim.port("cam" + std::to_string(i)),
                                           nullptr, "admin", "admin",
                                           kNetWantVideo | kNetWantAudio));
    }
    std::vector<int> video(16), audio(16), logins(16);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto done = [&] {
        for (int i = 0; i < 16; ++i) {
            if (video[size_t(i)] < 25 || audio[size_t(i)] < 5) return false;
        }
        return true;
    };
    while (!done() && std::chrono::steady_clock::now() < until) {
        for (size_t i = 0; i < 16; ++i) {
            // All sixteen sessions are polled in turn from one thread.
            const PollResult r = sessions[i]->poll(sessions[i]);
            ASSERT_EQ(r & kNetFailureMask, 0) << "session " << i;
            logins[i] += (r & kNetKindMask) == kNetLoggedIn;
            video[i] += (r & kNetKindMask) == kNetVideoFrame;
            audio[i] += (r & kNetKindMask) == kNetAudioFrame;
        }
        usleep(1000);
    }
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(logins[i], 1) << i;
        EXPECT_GE(video[i], 25) << i;
        EXPECT_GE(audio[i], 5) << i;
        sessions[i]->destroy(sessions[i]);
    }
}

TEST(AgainstCamsim, SharedLibraryThroughTheOperationTableOnly) {
    const std::string talk = scratch("talk.bin");
    std::filesystem::remove(talk);
    CamsimProcess camsim({"--streamer", "cam,audio=none,talk-file=" + talk});
    const char* dir = std::getenv("VANTREL_BIN_DIR");
    // Loads the built shared library so that only its exported symbols are reachable.
    void* library = dlopen((std::string(dir ? dir : ".") + "/libOrvNetLib.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<NetSessionInitFn>(dlsym(library, "NETSESSION_Init"));
    ASSERT_NE(init, nullptr);
    // A mangled internal function name must not resolve.
    EXPECT_EQ(dlsym(library, "_ZN3vtl6netlib10buildLoginEPhRKNS0_12LoginRequestE"), nullptr)
        << "only the entry point is exported";

    const std::vector<uint8_t> mp3(400, 0x42);
    // Ten video frames and five 400-byte talk packets through the operation table; the talk file
    // should then hold 5 times 400, 2000 bytes.
    EXPECT_EQ(streamThroughTable(init, "127.0.0.1", camsim.port("cam"), 10, mp3.data(),
                                 int32_t(mp3.size()), 5),
              10);
    // The talk file is written by another process; give it a moment.
    for (int i = 0; i < 100 && std::filesystem::file_size(talk) < 2000; ++i)
        usleep(10000);
    EXPECT_EQ(std::filesystem::file_size(talk), 2000u);
    dlclose(library);
}

}  // namespace
}  // namespace vtl::netlib::testing
