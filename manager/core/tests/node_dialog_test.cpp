/*
 * Tests the node dialog's logic without any window. Answers from a device search become rows in a
 * SearchList, and choosing a row or typing values drives the dialog's state. check() and fill()
 * then turn that state into a NodeRecord. The fixture gives each dialog the shared Settings and
 * account defaults, so a test that changes settings must do so before calling adding().
 * ModifyingANode uses the constructor that takes an existing record, a list position and a
 * NodeAudioSwitch, and the last test reads the defaults from a settings file in the suite folder.
 */
#include "manager/core/node_dialog_logic.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/os/suite_folder.h"

namespace vtl::manager {
namespace {

// Builds an IPv4 search answer from a zero-initialised record. strncpy copies at most size-1
// bytes, so the last byte of name keeps the zero from the initialiser and stays a terminator.
LumoRecord ipv4Answer(const char* address, int model, bool audio = true, const char* name = "cam") {
    LumoRecord r{};
    ::inet_pton(AF_INET, address, r.ipv4Address);
    r.model = static_cast<uint8_t>(model);
    r.audio = audio ? 1 : 0;
    std::strncpy(r.name, name, sizeof r.name - 1);
    return r;
}

// Builds an IPv6 answer whose audio flag and name stay zero. scope is the interface index that
// nodeAddressOf turns into a "%interface" suffix for link-local addresses.
LumoRecord ipv6Answer(const char* address, int model = 4, uint32_t scope = 0) {
    LumoRecord r{};
    ::inet_pton(AF_INET6, address, r.ipv6Address);
    r.model = static_cast<uint8_t>(model);
    r.ipv6ScopeId = scope;
    return r;
}

class NodeDialogTest : public ::testing::Test {
  protected:
    Settings settings;  // built-in server types: "R41C Series" (0…3, 5, 6), "KL700 Series" (4, 7)
    // The account a new dialog starts with is guest/guest, which is also what the guest box
    // forces.
    common::DeviceDefaults defaults{"", "guest", "guest"};

    // Builds a dialog in add mode. Passing false models a machine without sound hardware, which
    // keeps the speaker and mic boxes disabled even for an answer with audio.
    NodeDialogLogic adding(bool audioHardware = true) {
        return NodeDialogLogic(settings, defaults, audioHardware);
    }
};

// IPv4 prints as dotted quads and IPv6 in compressed form. Mapped and compatible addresses keep
// their dotted tail, and "fe80:0:0:0:0:0:0:1" shortens to "fe80::1". In 2001:db8:0:0:1:0:0:1 the
// two zero runs are equally long, and only the first becomes "::".
TEST_F(NodeDialogTest, AddressTextOfAnAnswer) {
    const struct {
        LumoRecord answer;
        const char* text;
    } cases[] = {
        {ipv4Answer("1.2.3.4", 4), "1.2.3.4"},
        {ipv6Answer("::ffff:10.0.0.5"), "::ffff:10.0.0.5"},
        {ipv6Answer("::10.0.0.5"), "::10.0.0.5"},
        {ipv6Answer("fe80:0:0:0:0:0:0:1"), "fe80::1"},
        {ipv6Answer("2001:db8::1:0:0:1"), "2001:db8::1:0:0:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answerAddressText(c.answer), c.text);
}

// A duplicate address is refused and the first answer kept, so row 0 still holds "one" with audio.
// With the audio console on (second argument true), model 2 is refused but model 7 is taken.
TEST_F(NodeDialogTest, SearchListRules) {
    SearchList list;
    EXPECT_TRUE(list.add(ipv4Answer("10.0.0.1", 4, true, "one"), false));
    EXPECT_FALSE(list.add(ipv4Answer("10.0.0.1", 7, false, "again"), false)) << "same address";
    EXPECT_FALSE(list.add(ipv4Answer("10.0.0.2", 2), true)) << "motion-JPEG with the audio console";
    EXPECT_TRUE(list.add(ipv4Answer("10.0.0.3", 7), true)) << "streamer with the audio console";
    for (int i = 0; list.rows().size() < SearchList::kMaxRows; ++i) {
        const std::string address = "10.0.1." + std::to_string(i);
        ASSERT_TRUE(list.add(ipv4Answer(address.c_str(), 4), false));
    }
    EXPECT_FALSE(list.add(ipv4Answer("10.0.2.1", 4), false)) << "the 51st address";
    ASSERT_EQ(list.rows().size(), 50u);
    EXPECT_EQ(list.rows()[0].name, "one");
    EXPECT_TRUE(list.rows()[0].audio);
    EXPECT_EQ(list.rows()[1].model, 7);
}

// Only the link-local row gets the interface name appended, and the row's shown address stays
// bare. The global address ignores its scope id.
TEST_F(NodeDialogTest, LinkLocalRowsAreReachedOverTheirInterface) {
    SearchList list;
    list.add(ipv6Answer("fe80::1", 4, 1), false);  // interface 1 is loopback
    list.add(ipv6Answer("2001:db8::1", 4, 1), false);
    EXPECT_EQ(list.rows()[0].address, "fe80::1");
    EXPECT_EQ(nodeAddressOf(list.rows()[0]), "fe80::1%lo");
    EXPECT_EQ(nodeAddressOf(list.rows()[1]), "2001:db8::1");
}

// A zone suffix is accepted only on a link-local IPv6 address, and it must be non-empty and free
// of '/'. Spaces, shell characters, path parts, a bad hex digit, the empty string and a
// 254-character name are all refused.
TEST_F(NodeDialogTest, NodeAddresses) {
    for (const char* good : {"10.0.0.5", "cam-1.example", "::1", "fe80::1%eth0", "2001:db8::1"})
        EXPECT_TRUE(isNodeAddress(good)) << good;
    for (const char* bad : {"a b", "x;rm", "../x", "10.0.0.5%eth0", "2001:db8::1%eth0", "fe80::1%",
                            "fe80::1%a/b", "::g", ""})
        EXPECT_FALSE(isNodeAddress(bad)) << bad;
    EXPECT_FALSE(isNodeAddress(std::string(254, 'a')));
}

// check() tests the fields in a fixed order and stops at the first failure, returning a message
// number and the field to focus. An empty address yields 113 before the port is looked at. A
// malformed address yields 117 even with every other field filled. Only a fully filled form is ok,
// with number 0 and no focus.
TEST_F(NodeDialogTest, OkChecksInOrder) {
    const struct {
        const char* address;
        int port;
        const char* user;
        const char* password;
        int text;
        NodeField focus;
    } cases[] = {
        {"", 0, "", "", 113, NodeField::Address},
        {"bad address!", 1852, "u", "p", 117, NodeField::Address},
        {"10.0.0.5", 0, "", "", 114, NodeField::Port},
        {"10.0.0.5", 1852, "", "", 115, NodeField::User},
        {"10.0.0.5", 1852, "u", "", 116, NodeField::Password},
        {"10.0.0.5", 1852, "u", "p", 0, NodeField::None},
    };
    for (const auto& c : cases) {
        // Labels any failure with the expected message number so the failing row can be
        // identified.
        SCOPED_TRACE(c.text);
        auto dialog = adding();
        dialog.values().address = c.address;
        dialog.values().port = c.port;
        dialog.values().user = c.user;
        dialog.values().password = c.password;
        const NodeCheck check = dialog.check();
        EXPECT_EQ(check.ok, c.text == 0);
        EXPECT_EQ(check.message.number, c.text);
        EXPECT_EQ(check.focus, c.focus);
    }
}

// Ticking guest forces guest/guest, locks the account boxes, and clears and disables the mic.
// Unticking blanks the user and password rather than restoring the earlier values.
TEST_F(NodeDialogTest, GuestBox) {
    auto dialog = adding();
    EXPECT_EQ(dialog.state().user, "guest") << "the configured account";
    dialog.values().enableMic = true;
    dialog.setGuest(true);
    EXPECT_EQ(dialog.state().user, "guest");
    EXPECT_EQ(dialog.state().password, "guest");
    EXPECT_FALSE(dialog.state().accountEnabled);
    EXPECT_FALSE(dialog.state().enableMic);
    EXPECT_FALSE(dialog.state().micBoxEnabled);
    dialog.setGuest(false);
    EXPECT_EQ(dialog.state().user, "");
    EXPECT_EQ(dialog.state().password, "");
    EXPECT_TRUE(dialog.state().accountEnabled);
    EXPECT_TRUE(dialog.state().micBoxEnabled);
}

// Index 1 (streamers) disables the mic port and makes it follow the node port, 2000 here. Index 0
// enables the frame rate, mic port, UDP and channel controls and sets four channels. The copy
// taken first shows that choosing a type leaves the shared table unchanged.
TEST_F(NodeDialogTest, ServerTypeFaces) {
    const Settings before = settings;
    auto dialog = adding();
    dialog.values().port = 2000;
    dialog.chooseServerType(1);  // streamers
    EXPECT_TRUE(dialog.state().internalCodecShown);
    EXPECT_FALSE(dialog.state().frameRateEnabled);
    EXPECT_FALSE(dialog.state().micPortEnabled);
    EXPECT_EQ(dialog.state().micPort, 2000);
    dialog.chooseServerType(0);  // motion-JPEG cameras
    EXPECT_FALSE(dialog.state().internalCodecShown);
    EXPECT_TRUE(dialog.state().frameRateEnabled);
    EXPECT_TRUE(dialog.state().micPortEnabled);
    EXPECT_TRUE(dialog.state().udpEnabled);
    EXPECT_TRUE(dialog.state().channelEnabled);
    EXPECT_EQ(dialog.state().channels, 4);
    // The table the dialog chose from is the same after.
    ASSERT_EQ(settings.serverTypes.entries().size(), before.serverTypes.entries().size());
    for (size_t i = 0; i < before.serverTypes.entries().size(); ++i) {
        EXPECT_EQ(settings.serverTypes.entries()[i].name, before.serverTypes.entries()[i].name);
        EXPECT_EQ(settings.serverTypes.entries()[i].models, before.serverTypes.entries()[i].models);
    }
}

// Each model from 0 to 7 is found, then chosen as the only row. Choosing clears the typed name and
// switches guest off. The row's model picks the server type entry that lists it (4 and 7 pick
// entry 1) and locks it. Even models carry audio here, which sets audioPresent and enables the
// speaker box.
TEST_F(NodeDialogTest, ChoosingARowByModel) {
    for (int model = 0; model <= 7; ++model) {
        SCOPED_TRACE(model);
        auto dialog = adding();
        dialog.setGuest(true);
        dialog.values().name = "typed";
        dialog.addAnswer(ipv4Answer("10.0.0.9", model, model % 2 == 0));
        dialog.chooseRow(0);
        const auto& s = dialog.state();
        // The models this test expects to get four channels and the enabled channel, UDP and
        // output controls; every other model gets one channel.
        const bool four = model == 0 || model == 2 || model == 3 || model == 5;
        EXPECT_EQ(s.address, "10.0.0.9");
        EXPECT_EQ(s.name, "");
        EXPECT_EQ(s.channels, four ? 4 : 1);
        EXPECT_EQ(s.channelEnabled, four);
        EXPECT_EQ(s.udpEnabled, four);
        EXPECT_EQ(s.outputEnabled, four);
        EXPECT_EQ(s.serverType, model == 4 || model == 7 ? 1 : 0);
        EXPECT_TRUE(s.serverTypeLocked);
        EXPECT_EQ(s.audioPresent, model % 2 == 0);
        EXPECT_EQ(s.speakerBoxEnabled, model % 2 == 0);
        EXPECT_FALSE(s.guest) << "guest is switched off first";
        EXPECT_TRUE(s.accountEnabled);
    }
    auto noHardware = adding(false);
    noHardware.addAnswer(ipv4Answer("10.0.0.9", 4, true));
    noHardware.chooseRow(0);
    EXPECT_FALSE(noHardware.state().speakerBoxEnabled);
    EXPECT_FALSE(noHardware.state().micBoxEnabled);
}

// Clicking empty space (nullopt) resets the address, name, account and channels. Afterwards the
// server type stays locked only when the audio console is on.
TEST_F(NodeDialogTest, EmptySpaceClearsTheChoice) {
    for (int console : {0, 1}) {
        settings.enableAudioConsole = console;
        auto dialog = adding();
        dialog.addAnswer(ipv4Answer("10.0.0.9", 7));
        dialog.chooseRow(0);
        dialog.chooseRow(std::nullopt);
        const auto& s = dialog.state();
        EXPECT_EQ(s.address, "");
        EXPECT_EQ(s.name, "");
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.user, "");
        EXPECT_EQ(s.password, "");
        EXPECT_TRUE(s.accountEnabled);
        EXPECT_EQ(s.serverTypeLocked, console == 1);
        EXPECT_FALSE(s.udpEnabled);
        EXPECT_FALSE(s.outputEnabled);
        EXPECT_TRUE(s.internalCodecShown);
        EXPECT_FALSE(s.searchedModel);
    }
}

// For the streamer (model 7), the mic and speaker ports take the node port (2000), and output and
// rate are stored as 0 and 30 whatever the boxes hold. For the camera (model 2), the port boxes
// are used, output 1 is stored as 2, and frame rate index 5 is stored as 25. Transport 1 is stored
// as protocol 2.
TEST_F(NodeDialogTest, RecordFilledFromARow) {
    const struct {
        int model;
        int32_t micPort;
        int32_t speakerPort;
        int32_t outputForm;
        int32_t frameRate;
    } cases[] = {
        {7, 2000, 2000, 0, 30},  // a streamer: its audio on the node's port
        {2, 1900, 1901, 2, 25},  // a camera: the two port boxes, output and rate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto dialog = adding();
        dialog.addAnswer(ipv4Answer("10.0.0.9", c.model, true, "dev"));
        dialog.chooseRow(0);
        auto& v = dialog.values();
        v.port = 2000;
        v.micPort = 1900;
        v.speakerPort = 1901;
        v.output = 1;
        v.frameRateIndex = 5;
        v.transport = 1;
        v.user = "admin";
        v.password = "pw";
        v.enableSpeaker = true;
        ASSERT_TRUE(dialog.check().ok);
        NodeRecord r = dialog.newRecord();
        dialog.fill(r);
        EXPECT_EQ(r.name, "10.0.0.9") << "an empty name becomes the address";
        EXPECT_EQ(r.address, "10.0.0.9");
        EXPECT_EQ(r.port, 2000);
        EXPECT_EQ(r.channelCount, 1);
        EXPECT_EQ(r.cameraModel, c.model);
        EXPECT_EQ(r.micPort, c.micPort);
        EXPECT_EQ(r.speakerPort, c.speakerPort);
        EXPECT_EQ(r.outputForm, c.outputForm);
        EXPECT_EQ(r.frameRate, c.frameRate);
        EXPECT_EQ(r.protocol, 2);
        EXPECT_EQ(r.user, "admin");
        EXPECT_EQ(r.password.clear(), "pw");
        EXPECT_EQ(r.speakerEnabled, 1);
        EXPECT_EQ(r.audioPresent, 1);
    }
}

// With no row chosen, the model stored is the first one listed in the chosen entry (entry 1 gives
// 4), and the user stays the configured default.
TEST_F(NodeDialogTest, ModelByHandIsTheChosenEntrysFirst) {
    auto dialog = adding();
    dialog.values().address = "cam.example";
    dialog.chooseServerType(1);
    NodeRecord r = dialog.newRecord();
    dialog.fill(r);
    EXPECT_EQ(r.cameraModel, 4);
    EXPECT_EQ(r.user, "guest");
}

// Unticking "Enable SPK." turns audio off at once on the node's shown channels.
struct RecordingSwitch : NodeAudioSwitch {
    // Each disableAudio call, kept in order as a (position, channel) pair.
    std::vector<std::pair<int, int>> calls;
    void disableAudio(int position, int channel) override { calls.emplace_back(position, channel); }
};

// Builds the dialog in modify mode for the node at list position 3. displayed {1,0,1,0} marks
// zero-based slots 0 and 2, and unticking the speaker reports them as channels 1 and 3, giving
// {3,1},{3,3}. A stored rate of 45 shows as index 0 and is written back as 30. The channel count
// is not editable and is kept at 4.
TEST_F(NodeDialogTest, ModifyingANode) {
    NodeRecord node;
    node.name = "door";
    node.address = "10.0.0.7";
    node.port = 1852;
    node.user = "guest";
    node.password.set("guest");
    node.cameraModel = 2;
    node.channelCount = 4;
    node.frameRate = 45;
    node.speakerEnabled = 1;
    node.audioPresent = 1;
    node.displayed = {1, 0, 1, 0};
    RecordingSwitch audio;
    NodeDialogLogic dialog(settings, node, 3, true, &audio);
    const auto& s = dialog.state();
    EXPECT_EQ(dialog.mode(), NodeDialogLogic::Mode::Modify);
    EXPECT_EQ(s.frameRateIndex, 0) << "a rate outside 1…30 shows 30";
    EXPECT_TRUE(s.guest);
    EXPECT_TRUE(s.serverTypeLocked);
    EXPECT_EQ(s.serverType, 0);
    EXPECT_FALSE(s.channelEnabled);
    // The server type is locked for an existing node, so this choice is ignored.
    dialog.chooseServerType(1);
    EXPECT_EQ(s.serverType, 0) << "locked";
    dialog.setEnableSpeaker(false);
    EXPECT_EQ(audio.calls, (std::vector<std::pair<int, int>>{{3, 1}, {3, 3}}));

    NodeRecord stored = node;
    dialog.fill(stored);
    EXPECT_EQ(stored.channelCount, 4) << "a changed node keeps its channels";
    EXPECT_EQ(stored.cameraModel, 2);
    EXPECT_EQ(stored.frameRate, 30);
    EXPECT_EQ(stored.speakerEnabled, 0);
}

TEST_F(NodeDialogTest, AccountDefaultsFromTheSettings) {
    // Only ever in the test's own suite folder.
    if (!std::getenv("VANTREL_HOME")) GTEST_SKIP() << "run through ctest";
    // The first read happens before the file exists, so it gives the built-in guest account. The
    // file is removed right after the second read, so later runs start without it.
    const auto file = os::suiteFolder() / "Vantrel.ini";
    std::filesystem::create_directories(file.parent_path());
    EXPECT_EQ(nodeDialogDefaults().user, "guest");
    std::ofstream(file) << "[NodeDialog]\nUser=operator\nPassword=secret\n";
    const auto d = nodeDialogDefaults();
    std::filesystem::remove(file);
    EXPECT_EQ(d.user, "operator");
    EXPECT_EQ(d.password, "secret");
    NodeDialogLogic dialog(settings, d, true);
    EXPECT_EQ(dialog.state().user, "operator");
    EXPECT_EQ(dialog.newRecord().user, "operator");
}

}  // namespace
}  // namespace vtl::manager
