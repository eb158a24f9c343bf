// The session against the real simulator process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "netlib/net_session.h"
#include "netlib/tests/camsim_process.h"
#include "netlib/tests/test_peer.h"
#include "platform/os/clock.h"

namespace vtl::netlib::testing {
namespace {

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    std::filesystem::create_directories(dir ? dir : "/tmp");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

PollResult waitForLogin(NetSession* s) {
    return pollUntil(s, [](PollResult r) { return r != 0 && (r & kNetKindMask) != kNetVideoFrame; }, 8000);
}

// Collects the payloads of `frames` video frames into `file`.
int collectVideo(NetSession* s, int frames, const std::string& file, std::string* types = nullptr) {
    std::ofstream out(file, std::ios::binary);
    int got = 0;
    pollUntil(s, [&](PollResult r) {
        if (r & kNetFailureMask) return true;
        if ((r & kNetKindMask) == kNetVideoFrame) {
            out.write(reinterpret_cast<const char*>(s->payload), s->payloadLength);
            if (types && types->find(s->frameType) == std::string::npos) *types += s->frameType;
            ++got;
        }
        return got >= frames;
    }, 10000);
    return got;
}

std::string probe(const std::string& format, const std::string& file) {
    const std::string command = "ffprobe -v error -f " + format +
                                " -show_entries stream=codec_name,width,height -of csv=p=0 " + file;
    std::string answer;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) answer += buffer;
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
    const Case cases[] = {
        {"MP4S", "m4v", "mpeg4,352,288", "BIP"},
        {"DX50", "m4v", "mpeg4,352,288", "BIP"},
        {"H263", "h263", "h263,352,288", "IP"},
        {"MJPG", "mjpeg", "mjpeg,352,288", "I"},
        {"MPG1", "mpegvideo", "mpeg1video,352,288", "BIP"},
        {"MPG2", "mpegvideo", "mpeg2video,352,288", "BIP"},
    };
    std::vector<std::string> arguments;
    for (const Case& c : cases) {
        arguments.push_back("--streamer");
        arguments.push_back(std::string(c.codec) + ",codec=" + c.codec + ",frame-mode=3,audio=none");
    }
    CamsimProcess camsim(arguments);
    ASSERT_EQ(camsim.count(), std::size(cases));
    for (const Case& c : cases) {
        NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port(c.codec), nullptr, "admin",
                                        "admin", kNetWantVideo);
        EXPECT_EQ(waitForLogin(s), kNetLoggedIn) << c.codec;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s->serverInfo), 4), "R22C");
        const std::string file = scratch(std::string("video.") + c.codec);
        std::string types;
        EXPECT_EQ(collectVideo(s, 30, file, &types), 30) << c.codec;
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, c.frameTypes) << c.codec;
        EXPECT_EQ(get32(s->serverInfo + info::kVideoCodec), tagFromText(c.codec));
        EXPECT_EQ(get16(s->serverInfo + info::kWidth), 352);
        const std::string found = probe(c.format, file);
        EXPECT_EQ(found.rfind(c.expected, 0), 0u) << c.codec << ": " << found;
        s->destroy(s);
    }
}

TEST(AgainstCamsim, RefusalsAndTalkPermission) {
    CamsimProcess camsim({"--streamer", "open,talk=0,audio=none", "--streamer",
                          "full,refuse=OVMX,audio=none"});
    struct Case {
        const char* streamer;
        const char* password;
        int32_t options;
        PollResult expected;
    };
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
            EXPECT_EQ(s->sendAudio(s, audio, 8), -3);
        } else {
            s->poll(s);
            EXPECT_EQ(s->state, kNetStateWaitingToRetry);
        }
        s->destroy(s);
    }
}

TEST(AgainstCamsim, ScriptedStatusSerialAndOversizedMessage) {
    CamsimProcess camsim({"--streamer",
                          "cam,model=R24C,audio=IPCM,script=0.3:motion=1@2;0.5:loss=1@3;0.7:"
                          "input=1;0.9:serial=hello;1.5:oversize"});
    NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin",
                                    kNetWantVideo | kNetWantAudio);
    ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
    PollResult seen = 0;
    bool audio = false, serial = false;
    const PollResult last = pollUntil(s, [&](PollResult r) {
        // Status arrives both as events and in video headers.
        const int32_t kind = r & kNetKindMask;
        if (kind == kNetVideoFrame || kind == kNetEvent) seen |= r & 0x00FF0000;
        if ((r & kNetKindMask) == kNetAudioFrame) audio = s->payloadLength == 256;
        if ((r & kNetKindMask) == kNetOtherControl) {
            const auto data = parseSerial({s->payload, size_t(s->payloadLength)});
            serial = data && std::string(data->bytes.begin(), data->bytes.end()) == "hello";
        }
        return (r & kNetFailureMask) != 0;
    }, 6000);
    EXPECT_EQ(seen & (kNetMotionChannel1 << 1), kNetMotionChannel1 << 1);
    EXPECT_TRUE(seen & kNetVideoLossChanged);
    EXPECT_TRUE(seen & kNetDigitalInput);
    EXPECT_EQ(s->serverInfo[info::kStatus + 2], 0x40);
    EXPECT_NE(s->viewWindow, nullptr);
    EXPECT_TRUE(audio);
    EXPECT_TRUE(serial);
    EXPECT_EQ(last, kNetConnectionLost);
    s->destroy(s);
}

TEST(AgainstCamsim, CommandsChangeTheStream) {
    CamsimProcess camsim({"--streamer", "cam,audio=NPCM"});
    NetSession* s = NETSESSION_Init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin",
                                    kNetWantVideo | kNetWantAudio);
    ASSERT_EQ(waitForLogin(s), kNetLoggedIn);
    EXPECT_EQ(pollUntil(s, [](PollResult r) { return (r & kNetKindMask) == kNetKeepAliveAnswer; }),
              kNetKeepAliveAnswer);
    const auto commands = {*commandResolution(176), *commandVideoCodec("H263"),
                           *commandFrameRate(10), *commandAudioFormat("MPCM", 1, 4, 16)};
    for (const Command& c : commands) {
        EXPECT_EQ(s->postCommand(s, c.tag.data(), c.data.data(), int32_t(c.length)), 0);
    }
    PollResult videoChanges = 0, audioChanges = 0;
    pollUntil(s, [&](PollResult r) {
        if ((r & kNetKindMask) == kNetVideoFrame) videoChanges |= r & 0xFF00;
        if ((r & kNetKindMask) == kNetAudioFrame) audioChanges |= r & 0xFF00;
        return get16(s->serverInfo + info::kWidth) == 176 &&
               get32(s->serverInfo + info::kAudioRate) == 16;
    }, 8000);
    EXPECT_EQ(videoChanges & (kNetVideoCodecChanged | kNetWidthChanged | kNetHeightChanged |
                              kNetFrameRateChanged),
              kNetVideoCodecChanged | kNetWidthChanged | kNetHeightChanged | kNetFrameRateChanged);
    EXPECT_EQ(get32(s->serverInfo + info::kVideoCodec), tag("H263"));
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
    pollUntil(s, [&](PollResult) { return s->state == kNetStateLoginSent; });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(s->poll(s), 0);
    clock.advance(4000);
    EXPECT_EQ(s->poll(s), kNetTimedOut);
    s->destroy(s);
    os::setClock(nullptr);
}

TEST(AgainstCamsim, SixteenSessionsAtOnce) {
    CamsimProcess camsim({"--count", "16", "--defaults", "audio=IPCM,max-connections=1"});
    ASSERT_EQ(camsim.count(), 16u);
    std::vector<NetSession*> sessions;
    for (int i = 1; i <= 16; ++i) {
        sessions.push_back(NETSESSION_Init("127.0.0.1", camsim.port("cam" + std::to_string(i)),
                                           nullptr, "admin", "admin", kNetWantVideo | kNetWantAudio));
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
    void* library = dlopen((std::string(dir ? dir : ".") + "/libOrvNetLib.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<NetSessionInitFn>(dlsym(library, "NETSESSION_Init"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(dlsym(library, "_ZN3vtl6netlib11buildLoginEPhRKNS0_12LoginRequestE"), nullptr)
        << "only the entry point is exported";

    NetSession* s = init("127.0.0.1", camsim.port("cam"), nullptr, "admin", "admin",
                         kNetWantVideo | kNetWantTalk);
    EXPECT_EQ(pollUntil(s, [](PollResult r) { return r != 0; }, 8000), kNetLoggedIn);
    int frames = 0;
    pollUntil(s, [&](PollResult r) { return (frames += (r & kNetKindMask) == kNetVideoFrame) >= 10; });
    EXPECT_EQ(frames, 10);
    const std::vector<uint8_t> mp3(400, 0x42);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s->sendAudio(s, mp3.data(), int32_t(mp3.size())), 0);
        for (int j = 0; j < 5; ++j) s->poll(s);
    }
    usleep(200000);
    s->destroy(s);
    usleep(200000);
    EXPECT_EQ(std::filesystem::file_size(talk), 2000u);
    dlclose(library);
}

}  // namespace
}  // namespace vtl::netlib::testing
