// Every setter of the source's interfaces: what it returns, and what reaches
// the streamer while logged in or is stored while not.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filters/netsource/net_source_interfaces.h"
#include "netlib/tests/test_peer.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"

namespace vtl::netsource {
namespace {
using namespace std::chrono_literals;
using netlib::testing::Bytes;
using netlib::testing::TestPeer;

// Creates the source through the registry and queries the three interfaces the tests call.
struct Source {
    Source() {
        EXPECT_EQ(com::Registry::instance().create(kNetSourceClsid, &filter), com::S_OK);
        settings = filter.as<INetSourceSettings>();
        audio = filter.as<INetSourceAudio>();
        screen = filter.as<INetSourceScreen>();
    }
    graph::ComPtr<graph::Filter> filter;
    graph::ComPtr<INetSourceSettings> settings;
    graph::ComPtr<INetSourceAudio> audio;
    graph::ComPtr<INetSourceScreen> screen;
};

// The command tag and payload of the next message that is not a keep-alive.
std::pair<std::string, Bytes> nextCommand(int fd) {
    // Skips ACK_ keep-alives. An empty read within 500 ms returns an empty tag, which the cases
    // treat as nothing sent. The payload is everything after the first 20 bytes of the message.
    for (;;) {
        Bytes message = netlib::testing::readMessage(fd, 500);
        if (message.empty()) return {"", {}};
        const uint32_t command = netlib::testing::commandOf(message);
        if (command == netlib::tag("ACK_")) continue;
        return {netlib::tagText(command), Bytes(message.begin() + 20, message.end())};
    }
}

// Little-endian bytes, so 800 becomes {0x20, 0x03, 0, 0}.
Bytes u32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(SettingsCommandsTest, WhileLoggedInCommandsReachTheStreamer) {
    TestPeer peer;
    Source s;
    s.settings->SetServer("127.0.0.1", peer.port(), nullptr);
    auto g = graph::createGraph();
    g->AddFilter(s.filter.get(), "source");
    graph::ComPtr<graph::Filter> sink;
    com::Registry::instance().create(graph::kNullRendererClsid, &sink);
    g->AddFilter(sink.get(), "sink");
    graph::ComPtr<graph::Pin> out, in;
    s.filter->FindPin(kPreviewPinName, out.put());
    sink->GetPin(0, in.put());
    ASSERT_EQ(g->Connect(out.get(), in.get()), com::S_OK);
    // Connecting the preview pin to a null renderer and pausing is what makes the source connect
    // to the peer and send LOGI.
    ASSERT_EQ(g->Pause(), com::S_OK);

    os::UniqueFd connection = peer.accept();
    ASSERT_TRUE(connection);
    const Bytes login = netlib::testing::readMessage(connection.get());
    ASSERT_EQ(netlib::testing::commandOf(login), netlib::tag("LOGI"));
    netlib::testing::sendAll(
        connection.get(),
        netlib::testing::control(netlib::tag("LSUC"), netlib::testing::serverInfo("R22C")));
    // Once SetServer is refused with E_FAIL, the source has taken the LSUC reply as a successful
    // login.
    for (int i = 0; i < 200 && s.settings->SetServer("127.0.0.1", 1, nullptr) != com::E_FAIL; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(s.settings->SetServer("127.0.0.1", 1, nullptr),
              com::E_FAIL);  // refused while logged in
    EXPECT_EQ(s.settings->SetInternalDecoder(0), com::E_FAIL);

    const uint8_t control[] = {1, 2, 3};
    struct Case {
        const char* what;
        std::function<com::Result()> call;
        com::Result result;
        std::string command;  // "" when nothing may be sent
        Bytes payload;
    };
    // The cases run in order on one connection and share the source's stored values. Calls refused
    // by validation send nothing. PCTL sends the first argument and 0x2002 as 16-bit little-endian
    // values, followed by the control bytes. SWST mode 2 sends zeros for the four other values.
    // WSET sends five 32-bit values followed by a single byte.
    const Case cases[] = {
        {"DOUT on", [&] { return s.settings->SetDigitalOutput(1); }, com::S_OK, "DOUT", u32(1)},
        {"VBIT 31", [&] { return s.settings->SetBitrate(31); }, com::E_INVALIDARG, "", {}},
        {"VBIT 800", [&] { return s.settings->SetBitrate(800); }, com::S_OK, "VBIT", u32(800)},
        {"VRES 800",
         [&] { return s.settings->SetResolution(800, 600); },
         com::E_INVALIDARG,
         "",
         {}},
        {"VRES 352", [&] { return s.settings->SetResolution(352, 288); }, com::S_OK, "VRES",
         u32(4)},
        {"VENC 3",
         [&] { return s.settings->SetVideoCodec(3); },
         com::S_OK,
         "VENC",
         {'D', 'X', '5', '0'}},
        {"VENC 7", [&] { return s.settings->SetVideoCodec(7); }, com::E_INVALIDARG, "", {}},
        {"VFRM 0", [&] { return s.settings->SetFrameTypeMode(0); }, com::E_INVALIDARG, "", {}},
        {"VFRM 2", [&] { return s.settings->SetFrameTypeMode(2); }, com::S_OK, "VFRM", u32(2)},
        {"VGRS 91", [&] { return s.settings->SetIFrameInterval(91); }, com::E_INVALIDARG, "", {}},
        {"VGRS 30", [&] { return s.settings->SetIFrameInterval(30); }, com::S_OK, "VGRS", u32(30)},
        {"SFPS 0", [&] { return s.settings->SetServerFps(0); }, com::E_INVALIDARG, "", {}},
        {"SFPS 15", [&] { return s.settings->SetServerFps(15); }, com::S_OK, "SFPS", u32(15)},
        {"PCTL null",
         [&] { return s.settings->CameraControl(1, 0x2002, nullptr, 3); },
         com::E_POINTER,
         "",
         {}},
        {"PCTL",
         [&] { return s.settings->CameraControl(2, 0x2002, control, 3); },
         com::S_OK,
         "PCTL",
         {2, 0, 0x02, 0x20, 1, 2, 3}},
        {"ASET codec 8", [&] { return s.audio->SetAudioCodec(8); }, com::E_INVALIDARG, "", {}},
        {"ASET codec 5", [&] { return s.audio->SetAudioCodec(5); }, com::E_NOTIMPL, "", {}},
        {"ASET format 3 ch",
         [&] { return s.audio->SetAudioFormat(3, 8000, 16); },
         com::E_INVALIDARG,
         "",
         {}},
        {"ASET format 4 kHz",
         [&] { return s.audio->SetAudioFormat(1, 4000, 16); },
         com::E_INVALIDARG,
         "",
         {}},
        {"ASET format", [&] { return s.audio->SetAudioFormat(1, 8000, 16); }, com::S_OK, "ASET",
         [] {
             Bytes b = {'M', 'P', 'C', 'M'};  // the stored codec
             for (uint32_t v : {1u, 16u, 8u}) {
                 Bytes w = u32(v);
                 b.insert(b.end(), w.begin(), w.end());
             }
             return b;
         }()},
        {"ASET codec 3", [&] { return s.audio->SetAudioCodec(3); }, com::S_OK, "ASET",
         [] {
             Bytes b = {'I', 'P', 'C', 'M'};  // stored channels, bits and the kHz code of 11025 Hz
             for (uint32_t v : {2u, 4u, 11u}) {
                 Bytes w = u32(v);
                 b.insert(b.end(), w.begin(), w.end());
             }
             return b;
         }()},
        {"SWST 6",
         [&] { return s.screen->SendScreenMode(6, 1, 2, 3, 4); },
         com::S_OK,
         "SWST",
         {6, 1, 2, 3, 4}},
        {"SWST 2",
         [&] { return s.screen->SendScreenMode(2, 1, 2, 3, 4); },
         com::S_OK,
         "SWST",
         {2, 0, 0, 0, 0}},
        {"WSET",
         [&] { return s.screen->SendViewWindow(1, 2, 3, 4, 5, 6); },
         com::S_OK,
         "WSET",
         {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6}},
    };
    // The return value is always checked. The payload is compared only when a command is expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        auto [command, payload] = nextCommand(connection.get());
        EXPECT_EQ(command, c.command);
        if (!c.command.empty()) {
            EXPECT_EQ(payload, c.payload);
        }
    }
    g->Stop();
}

TEST(SettingsCommandsTest, WithoutALoginValuesAreStoredOrRefused) {
    Source s;
    // Without a login, calls that must reach the camera are refused. SetDigitalOutput still
    // succeeds.
    EXPECT_EQ(s.settings->SetFrameTypeMode(2), com::E_ACCESSDENIED);
    EXPECT_EQ(s.settings->SetIFrameInterval(2), com::E_ACCESSDENIED);
    const uint8_t data[] = {1};
    EXPECT_EQ(s.settings->CameraControl(1, 1, data, 1), com::E_ACCESSDENIED);
    EXPECT_EQ(s.settings->SetDigitalOutput(1), com::S_OK);  // nothing to send it to

    // Values that can be stored are kept and read back through the matching getters.
    EXPECT_EQ(s.settings->SetBitrate(800), com::S_OK);
    uint16_t bitrate = 0;
    s.settings->GetBitrate(&bitrate);
    EXPECT_EQ(bitrate, 800);
    EXPECT_EQ(s.settings->SetResolution(352, 288), com::S_OK);
    int32_t height = 0, width = 0;
    s.settings->GetResolution(&height, &width);
    EXPECT_EQ(width, 352);
    EXPECT_EQ(height, 288);
    EXPECT_EQ(s.settings->SetVideoCodec(6), com::S_OK);
    int32_t codec = 0;
    s.settings->GetVideoCodec(&codec);
    EXPECT_EQ(codec, 6);
    EXPECT_EQ(s.audio->SetAudioFormat(1, 16000, 16), com::S_OK);
    int32_t channels = 0, rate = 0, bits = 0;
    s.audio->GetAudioFormat(&channels, &rate, &bits);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(bits, 16);
    // A null output pointer makes the whole read fail.
    EXPECT_EQ(s.audio->GetAudioFormat(nullptr, &rate, &bits), com::E_FAIL);

    char address[300], alias[40];
    int32_t port = 0;
    // A null address together with port 70000 is rejected.
    EXPECT_EQ(s.settings->SetServer(nullptr, 70000, nullptr), com::E_INVALIDARG);
    // Port 0 leaves the stored port alone, so GetServer reports the 1852 the new source already
    // held.
    EXPECT_EQ(s.settings->SetServer("127.0.0.1", 0, "relay"), com::S_OK);  // port 0 is not stored
    EXPECT_EQ(s.settings->GetServer(address, sizeof address, &port, alias, sizeof alias),
              com::S_OK);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(port, 1852);
    EXPECT_STREQ(alias, "relay");
    // A zero-size address buffer gives E_POINTER.
    EXPECT_EQ(s.settings->GetServer(address, 0, &port, alias, sizeof alias), com::E_POINTER);
    char small[4];
    // A 4-byte buffer receives three characters plus the terminator.
    s.settings->GetServer(small, sizeof small, &port, alias, sizeof alias);
    EXPECT_STREQ(small, "127");
}

TEST(SettingsCommandsTest, AccountForms) {
    // The encoded form of "abc" (random value 0x1234) as 64 hexadecimal digits.
    const auto block = netlib::encodePassword("abc", 0x1234);
    const std::string hex = netlib::passwordBlockToHex(block);
    struct Case {
        const char* user;
        std::string password;
        com::Result result;
        std::string stored;
    };
    // A plain password is stored as given, while a guest account stores none. The 64-digit encoded
    // block is decoded back to "abc". 63 characters are cut to 32. A block with one digit too
    // many, or with a non-hex digit, is refused and leaves "before" in place.
    const Case cases[] = {
        {"admin", "secret", com::S_OK, "secret"},
        {"guest", "anything", com::S_OK, ""},
        {"admin", hex, com::S_OK, "abc"},
        {"admin", std::string(63, 'x'), com::S_OK, std::string(32, 'x')},
        {"admin", hex + "0", com::E_INVALIDARG, "before"},
        {"admin", "G" + hex.substr(1), com::E_INVALIDARG, "before"},
    };
    for (const Case& c : cases) {
        Source s;
        s.settings->SetAccount("admin", "before");
        EXPECT_EQ(s.settings->SetAccount(c.user, c.password.c_str()), c.result) << c.password;
        char user[32], password[64];
        s.settings->GetAccount(user, sizeof user, password, sizeof password);
        EXPECT_EQ(password, c.stored) << c.password;
    }
    Source s;
    EXPECT_EQ(s.settings->SetAccount(nullptr, "x"), com::E_INVALIDARG);
    s.settings->SetAccount("a-very-long-user-name", nullptr);
    char user[32], password[64];
    s.settings->GetAccount(user, sizeof user, password, sizeof password);
    // A null password is accepted, and the user name is cut to its first 15 characters.
    EXPECT_STREQ(user, "a-very-long-use");  // at most 15 characters
}

}  // namespace
}  // namespace vtl::netsource
