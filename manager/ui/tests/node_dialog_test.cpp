// The node dialog offscreen: filled by hand, searched through the real
// discovery module against the simulator's answers, and changing a node.
// Each case runs in a network namespace of its own, where the module may bind
// its fixed ports and only loopback exists.

#include "manager/ui/node_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>

#include "platform/os/testing/net_namespace.h"
#include "platform/qt/ui_thread.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::manager::ui {
namespace {

// Reports every channel stop as successful, so registry changes that stop channels go ahead.
class AcceptingControl : public ChannelControl {
  public:
    bool stopChannel(int, const Node&, int) override { return true; }
};

// Keeps each disableAudio call as a (position, channel) pair in call order, so a case can compare
// the exact calls the dialog made.
struct RecordingSwitch : NodeAudioSwitch {
    std::vector<std::pair<int, int>> calls;
    void disableAudio(int position, int channel) override { calls.emplace_back(position, channel); }
};

class NodeDialogWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // When no private namespace can be had, the case is skipped and the reason is printed.
        // Otherwise prepareNamespace must succeed before any dialog or module binds its ports.
        if (const std::string why = os::testing::privateNetNamespaceProblem(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(os::testing::prepareNamespace());
    }

    template <class W>
    static W* find(QWidget* dialog, const char* name) {
        // A missing widget is a non-fatal failure that is reported with its object name, and null
        // is returned.
        W* w = dialog->findChild<W*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    static void click(QWidget* dialog, const char* button) {
        QTest::mouseClick(find<QPushButton>(dialog, button), Qt::LeftButton);
    }
    static void type(QWidget* dialog, const char* field, const QString& text) {
        auto* edit = find<QLineEdit>(dialog, field);
        // Clearing first makes the typed text replace what the dialog filled in, such as "guest"
        // in the user field.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    NodeDialogContext context(DeviceDiscovery* discovery = nullptr) {
        // Built from the fixture's settings, texts and audio switch; discovery stays null for
        // cases that never search.
        return {settings, texts, discovery, true, &audio};
    }
    // The dialog shows its messages here.
    void collectMessages(NodeDialog& dialog) {
        // Every message is appended, so cases can check the count and the last one after each
        // click.
        dialog.setMessageSink([this](const QString& text) { messages << text; });
    }

    // QApplication keeps references to argc and argv, so both are members declared before app and
    // outlive it. name is a writable array because argv holds char*.
    int argc = 1;
    char name[16] = "manager_ui_test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    Settings settings;
    TextLookup texts;
    RecordingSwitch audio;
    QStringList messages;
};

TEST_F(NodeDialogWindow, FilledByHandWithTheChecksInOrder) {
    NodeDialog dialog(context());
    collectMessages(dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Add Node Info.");
    EXPECT_EQ(find<QPushButton>(&dialog, "switchButton")->text(), "Search");
    EXPECT_EQ(find<QLineEdit>(&dialog, "user")->text(), "guest");
    EXPECT_EQ(find<QLineEdit>(&dialog, "password")->echoMode(), QLineEdit::Password);

    // With every field empty, only the address check fires: one message, and focus moves back to
    // the address field.
    click(&dialog, "okButton");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.last(), "Write an IP Address, Please!!!");
    EXPECT_TRUE(find<QLineEdit>(&dialog, "address")->hasFocus());

    type(&dialog, "address", "cam.example");
    // Port 0 fails the port check even though an address is now set, and the dialog stays open.
    find<QSpinBox>(&dialog, "port")->setValue(0);
    click(&dialog, "okButton");
    EXPECT_EQ(messages.last(), "Write a PORT Number, Please!!!");
    EXPECT_TRUE(dialog.isVisible());

    find<QSpinBox>(&dialog, "port")->setValue(2000);
    // Ticking guest and then unticking it leaves the user field empty, which reaches the login-ID
    // check.
    QTest::mouseClick(find<QCheckBox>(&dialog, "guest"), Qt::LeftButton);  // on
    QTest::mouseClick(find<QCheckBox>(&dialog, "guest"), Qt::LeftButton);  // off: emptied
    EXPECT_EQ(find<QLineEdit>(&dialog, "user")->text(), "");
    click(&dialog, "okButton");
    EXPECT_EQ(messages.last(), "Write a Login ID, Please!!!");
    EXPECT_TRUE(find<QLineEdit>(&dialog, "user")->hasFocus());
    type(&dialog, "user", "admin");
    click(&dialog, "okButton");
    EXPECT_EQ(messages.last(), "Write a Password, Please!!!");
    type(&dialog, "password", "pw");
    // In this case, serverType index 1 ends up as cameraModel 4 in the record.
    find<QComboBox>(&dialog, "serverType")->setCurrentIndex(1);
    type(&dialog, "name", "Gate");
    click(&dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const NodeRecord& r = dialog.record();
    EXPECT_EQ(r.name, "Gate");
    EXPECT_EQ(r.address, "cam.example");
    EXPECT_EQ(r.port, 2000);
    EXPECT_EQ(r.user, "admin");
    // The password reads back as the typed text, and the mic and speaker ports take the node port
    // 2000.
    EXPECT_EQ(r.password.clear(), "pw");
    EXPECT_EQ(r.cameraModel, 4);
    EXPECT_EQ(r.micPort, 2000);
    EXPECT_EQ(r.speakerPort, 2000);
}

TEST_F(NodeDialogWindow, SearchedThroughTheModuleAndConfirmed) {
    // The simulator runs two streamers and one MJPEG device, with discovery on.
    camsim::testing::CamsimProcess camsim({"--streamer", "s1", "--streamer",
                                           "s2,model=R24C,audio=none", "--mjpeg", "m1,model=2",
                                           "--discovery", "on"});
    // The scan port must be open before the module loads and searches.
    ASSERT_NE(camsim.port("lumo-scan"), 0);
    std::string error;
    // The module is loaded from VANTREL_BIN_DIR with the UI-thread poster; if loading fails, error
    // holds the reason.
    auto binding =
        LumoBinding::load(std::filesystem::path(std::getenv("VANTREL_BIN_DIR")) / "libLUMOM.so",
                          qt::uiPoster(), &error);
    ASSERT_TRUE(binding) << error;

    NodeList nodes;
    AcceptingControl control;
    int saves = 0;
    // saves counts each save the registry asks for; the comma expression then returns 0.
    NodeRegistry registry(
        nodes, control, [&](const NodeList&) { return ++saves, 0; }, texts);

    // Through the main window's entry point: the dialog runs modal.
    bool driven = false;
    // A zero timer fires once the modal dialog's event loop runs, so this lambda drives the dialog
    // that addNodeWithDialog opens. A failed ASSERT here leaves only the lambda, which is why
    // driven is checked afterwards.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<NodeDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        driven = true;
        collectMessages(*dialog);
        click(dialog, "switchButton");
        EXPECT_TRUE(dialog->searchFaceShown());
        EXPECT_EQ(find<QPushButton>(dialog, "switchButton")->text(), "OK");

        // "abc" fails the address syntax check. A .invalid name passes that check but never
        // resolves, which gives the second message.
        type(dialog, "scanAddress", "abc");
        click(dialog, "scanButton");
        EXPECT_EQ(messages.last(), "Invalid Address\nInput again..");
        type(dialog, "scanAddress", "no-such-host.invalid");
        click(dialog, "scanButton");
        EXPECT_EQ(messages.last(), "Host Name is Invalid");

        type(dialog, "scanAddress", "127.0.0.1");
        find<QSpinBox>(dialog, "scanPort")->setValue(camsim.port("lumo-scan"));
        click(dialog, "scanButton");
        auto* list = find<QTreeWidget>(dialog, "searchList");
        // All three devices answer from one address: one row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 3000));
        QTest::qWait(200);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        QTreeWidgetItem* row = list->topLevelItem(0);
        EXPECT_EQ(row->text(0), "127.0.0.1");
        const QString audio = row->text(1);
        EXPECT_TRUE(audio == "enabled" || audio == "disabled");
        // Clicking the row fills the form from it and locks the server type. After switching back,
        // only the login fields remain to fill.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        EXPECT_FALSE(find<QComboBox>(dialog, "serverType")->isEnabled());
        click(dialog, "switchButton");
        type(dialog, "user", "admin");
        type(dialog, "password", "pw");
        click(dialog, "okButton");
    });
    // This call blocks in the modal dialog until the lambda presses OK, then adds the node through
    // the registry, which saves once.
    const auto result = addNodeWithDialog(nullptr, context(binding.get()), registry);
    ASSERT_TRUE(driven);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->changed);
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(nodes.count(), 1);
    const NodeRecord& r = nodes.at(0).record;
    EXPECT_EQ(r.address, "127.0.0.1");
    // The name is taken from the address, since none was typed.
    EXPECT_EQ(r.name, "127.0.0.1");
    EXPECT_EQ(r.channelCount, 1);
    // The module is released: a new registration succeeds.
    EXPECT_EQ(binding->registerForAnswers([](const LumoRecord&) {}), kLumoOk);
    binding->release();
}

TEST_F(NodeDialogWindow, ChangingANode) {
    NodeList nodes;
    AcceptingControl control;
    NodeRegistry registry(
        nodes, control, [](const NodeList&) { return 0; }, texts);
    NodeRecord node;
    node.name = "Door";
    node.address = "10.0.0.7";
    node.port = 1852;
    node.user = "admin";
    node.password.set("secret");
    node.cameraModel = 7;
    node.channelCount = 4;
    node.frameRate = 15;
    node.speakerEnabled = 1;
    node.audioPresent = 1;
    node.displayed = {0, 1, 0, 0};
    // The same record is added twice, so the dialog edits index 1 rather than the first entry.
    registry.add(node);
    registry.add(node);

    // Passing a record and an index opens the modify face. The search switch is hidden, and the
    // server type and channel count are locked.
    NodeDialog dialog(context(), nodes.at(1).record, 1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Modify Node Info.");
    EXPECT_FALSE(find<QPushButton>(&dialog, "switchButton")->isVisible());
    EXPECT_EQ(find<QLineEdit>(&dialog, "name")->text(), "Door");
    EXPECT_EQ(find<QLineEdit>(&dialog, "user")->text(), "admin");
    auto* password = find<QLineEdit>(&dialog, "password");
    EXPECT_EQ(password->text(), "secret");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(find<QComboBox>(&dialog, "serverType")->isEnabled());
    EXPECT_EQ(find<QComboBox>(&dialog, "serverType")->currentIndex(), 1);
    EXPECT_FALSE(find<QSpinBox>(&dialog, "channels")->isEnabled());
    EXPECT_EQ(find<QComboBox>(&dialog, "frameRate")->currentText(), "15");

    // Unticking the speaker (on because speakerEnabled is 1) calls disableAudio at once, before
    // OK, with the pair {1, 2}.
    QTest::mouseClick(find<QCheckBox>(&dialog, "enableSpeaker"), Qt::LeftButton);
    EXPECT_EQ(audio.calls, (std::vector<std::pair<int, int>>{{1, 2}}));
    type(&dialog, "name", "Back door");
    click(&dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // modify reports a change; the channel count and password survive the edit unchanged.
    EXPECT_EQ(registry.modify(1, dialog.record()).changed, true);
    EXPECT_EQ(nodes.at(1).record.name, "Back door");
    EXPECT_EQ(nodes.at(1).record.speakerEnabled, 0);
    EXPECT_EQ(nodes.at(1).record.channelCount, 4);
    EXPECT_EQ(nodes.at(1).record.password.clear(), "secret");
}

// Here: vtl0 with 10.77.0.1 and the default route. In the peer namespace:
// vtl1 with 10.77.0.2 and the simulator, which hears the search broadcast.
TEST_F(NodeDialogWindow, SearchFaceListsTheSimulatorAcrossNamespaces) {
    using os::testing::shell;
    // A second namespace is created, and enter() lets prepareNamespace set it up as well.
    os::testing::PeerNamespace peer;
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(os::testing::prepareNamespace(peer.enter()));
    // The veth pair is created here, and its vtl1 end moves into the peer namespace, found by its
    // pid.
    ASSERT_TRUE(
        shell("ip link add vtl0 type veth peer name vtl1 netns " + std::to_string(peer.pid())));
    ASSERT_TRUE(
        shell("ip addr add 10.77.0.1/24 dev vtl0 && ip link set vtl0 up && "
              "ip route add default dev vtl0"));
    ASSERT_TRUE(peer.shell("ip addr add 10.77.0.2/24 dev vtl1 && ip link set vtl1 up"));
    // nsenter starts the simulator inside the peer's network namespace. Its discovery binds IPv4
    // any address, with no IPv6.
    camsim::testing::CamsimProcess camsim(
        {"--streamer", "quiet,model=R24C,audio=none", "--discovery", "bind=0.0.0.0,bind6=none"},
        {"nsenter", "--net=/proc/" + std::to_string(peer.pid()) + "/ns/net"});
    ASSERT_NE(camsim.port("lumo-search"), 0);
    std::string error;
    auto binding =
        LumoBinding::load(std::filesystem::path(std::getenv("VANTREL_BIN_DIR")) / "libLUMOM.so",
                          qt::uiPoster(), &error);
    ASSERT_TRUE(binding) << error;

    NodeDialog dialog(context(binding.get()));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The first switch to the search face registers with the module and broadcasts a search, which
    // crosses the veth pair.
    click(&dialog, "switchButton");  // registers and searches
    auto* list = find<QTreeWidget>(&dialog, "searchList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 3000));
    QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(0), "10.77.0.2");
    // "disabled" follows from audio=none. Hidden column 2 keeps the streamer's name.
    EXPECT_EQ(row->text(1), "disabled");
    EXPECT_EQ(row->text(2), "quiet");
    EXPECT_TRUE(list->isColumnHidden(2));

    // Shown again later, the face searches afresh.
    click(&dialog, "switchButton");
    click(&dialog, "switchButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 3000));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    // A device without audio leaves the speaker box disabled once its row is chosen.
    EXPECT_FALSE(find<QCheckBox>(&dialog, "enableSpeaker")->isEnabled()) << "no audio";
    click(&dialog, "switchButton");
    type(&dialog, "user", "admin");
    type(&dialog, "password", "pw");
    click(&dialog, "okButton");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.record().address, "10.77.0.2");
    // In this case, model R24C ends up as cameraModel 7, and audioPresent follows audio=none.
    EXPECT_EQ(dialog.record().cameraModel, 7);
    EXPECT_EQ(dialog.record().audioPresent, 0);
}

}  // namespace
}  // namespace vtl::manager::ui
