// "OrvNet Property page" on a real source filter: what its buttons send to a
// scripted streamer, its "set" buttons, the Guest box and the connection test.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filters/netsource/net_source_interfaces.h"
#include "netlib/tests/test_peer.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "platform/qt/page_widgets.h"
#include "platform/qt/property_frame.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::netsource {
namespace {
using namespace std::chrono_literals;
using netlib::testing::Bytes;
using netlib::testing::TestPeer;

template <class T>
T* child(QWidget* page, const char* name) {
    // A missing child records a failure but still returns null to the caller.
    T* found = page->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The tag and payload of the next message that is not a keep-alive; empty
// when none comes within `timeoutMs`.
std::pair<std::string, Bytes> nextCommand(int fd, int timeoutMs = 500) {
    for (;;) {
        // Each message waits at most timeoutMs, so an ACK_ stream can extend the total wait.
        Bytes message = netlib::testing::readMessage(fd, timeoutMs);
        if (message.empty()) return {"", {}};
        const uint32_t command = netlib::testing::commandOf(message);
        if (command == netlib::tag("ACK_")) continue;
        // The payload is everything after the first 20 bytes of the message.
        return {netlib::tagText(command), Bytes(message.begin() + 20, message.end())};
    }
}

// The source in a paused graph, logged in to a scripted streamer when
// `login`, with its page open in a frame.
struct PageOnSource {
    // Without login, no graph is built. With login, the Preview pin is connected to a null
    // renderer and the graph is paused, after which LoggedIn expects the source to connect.
    explicit PageOnSource(uint16_t port, bool login = true) {
        com::Registry::instance().create(kNetSourceClsid, &filter);
        settings = filter.as<INetSourceSettings>();
        settings->SetServer("127.0.0.1", port, nullptr);
        if (login) {
            graph = graph::createGraph();
            graph->AddFilter(filter.get(), "source");
            com::Registry::instance().create(graph::kNullRendererClsid, &sink);
            graph->AddFilter(sink.get(), "sink");
            graph::ComPtr<graph::Pin> out, in;
            filter->FindPin(kPreviewPinName, out.put());
            sink->GetPin(0, in.put());
            graph->Connect(out.get(), in.get());
            graph->Pause();
        }
    }
    ~PageOnSource() {
        // The frame goes first so its page closes, and stops any movement, before the graph stops.
        frame.reset();
        if (graph) graph->Stop();
    }
    QWidget* open() {
        frame = std::make_unique<qt::PropertyFrame>("Properties");
        std::string error;
        EXPECT_EQ(frame->addPages({{"source", com::ComPtr<com::Unknown>(filter.get()),
                                    qt::pagesOf(filter.get())}},
                                  &error),
                  1)
            << error;
        frame->show();
        // The source's page is the frame's first page; null when none was added.
        return frame->pageCount() ? frame->pageWidget(0) : nullptr;
    }

    graph::ComPtr<graph::Graph> graph;
    graph::ComPtr<graph::Filter> filter, sink;
    graph::ComPtr<INetSourceSettings> settings;
    std::unique_ptr<qt::PropertyFrame> frame;
};

struct LoggedIn : ::testing::Test {
    TestPeer peer;
    PageOnSource source{peer.port()};
    os::UniqueFd connection;

    void SetUp() override {
        // The test waits for the source to connect, expects LOGI first, and answers LSUC with
        // server info.
        connection = peer.accept();
        ASSERT_TRUE(connection);
        const Bytes login = netlib::testing::readMessage(connection.get());
        ASSERT_EQ(netlib::testing::commandOf(login), netlib::tag("LOGI"));
        netlib::testing::sendAll(
            connection.get(),
            netlib::testing::control(netlib::tag("LSUC"), netlib::testing::serverInfo("R22C")));
        // Logged in once the address may no longer change.
        for (int i = 0;
             i < 200 && source.settings->SetServer("127.0.0.1", 1, nullptr) != com::E_FAIL; ++i)
            std::this_thread::sleep_for(10ms);
    }
    Bytes pctl(int8_t pan, int8_t tilt, int8_t zoom) {
        // Bytes 2..3 are 0x2002 little-endian, matching kPanTiltZoomControl, followed by the three
        // speeds as bytes.
        return {1, 0, 0x02, 0x20, uint8_t(pan), uint8_t(tilt), uint8_t(zoom)};
    }
};

TEST_F(LoggedIn, DirectionButtonsSendSpeedsWhileHeld) {
    QWidget* page = source.open();
    ASSERT_TRUE(page);
    auto* right = child<qt::HoldButton>(page, "ptz.R");
    auto* left = child<qt::HoldButton>(page, "ptz.L");
    auto* zoomIn = child<qt::HoldButton>(page, "ptz.T");

    QTest::mousePress(right, Qt::LeftButton);
    // 64 is the sliders' default speed.
    EXPECT_EQ(nextCommand(connection.get()), std::make_pair(std::string("PCTL"), pctl(64, 0, 0)));
    QTest::mousePress(left, Qt::LeftButton);  // pan already moving: keeps its value
    EXPECT_EQ(nextCommand(connection.get()), std::make_pair(std::string("PCTL"), pctl(64, 0, 0)));
    QTest::mouseRelease(left, Qt::LeftButton);
    // A 300 ms wait with nothing arriving shows the release sent no command.
    EXPECT_EQ(nextCommand(connection.get(), 300).first, "") << "L released while R moves";
    QTest::mouseRelease(right, Qt::LeftButton);
    EXPECT_EQ(nextCommand(connection.get()), std::make_pair(std::string("PCTL"), pctl(0, 0, 0)));

    // A zoom held while the page closes ends with its stop.
    QTest::mousePress(zoomIn, Qt::LeftButton);
    EXPECT_EQ(nextCommand(connection.get()), std::make_pair(std::string("PCTL"), pctl(0, 0, 64)));
    // Closing the frame runs the page's closing, which sends the stop for the zoom still held.
    source.frame->reject();
    EXPECT_EQ(nextCommand(connection.get()), std::make_pair(std::string("PCTL"), pctl(0, 0, 0)));
}

TEST_F(LoggedIn, ASetButtonSendsItsFieldOnlyWhenItDiffers) {
    QWidget* page = source.open();
    ASSERT_TRUE(page);
    auto* resolution = child<QComboBox>(page, "resolution");
    auto* setResolution = child<QPushButton>(page, "set.resolution");
    const QString before = resolution->currentText();
    EXPECT_FALSE(setResolution->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "set.bitrate")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "set.server")->isEnabled());

    // On a non-editable box this selects the matching entry, which fires currentIndexChanged and
    // refreshAll.
    resolution->setCurrentText("352 x 288");
    ASSERT_NE(before, "352 x 288");
    ASSERT_TRUE(setResolution->isEnabled());
    QTest::mouseClick(setResolution, Qt::LeftButton);
    EXPECT_EQ(nextCommand(connection.get()),
              std::make_pair(std::string("VRES"), Bytes{4, 0, 0, 0}));  // the code of 352 x 288
    EXPECT_FALSE(setResolution->isEnabled());

    // Back to the applied value: nothing to set.
    resolution->setCurrentText("320 x 240");
    EXPECT_TRUE(setResolution->isEnabled());
    resolution->setCurrentText("352 x 288");
    EXPECT_FALSE(setResolution->isEnabled());
}

TEST(NetSourcePageTest, TheGuestBoxCycle) {
    TestPeer peer;
    // No login, so the page works only on the filter's stored account.
    PageOnSource source(peer.port(), false);
    source.settings->SetAccount("admin", "s3cret-page-pw");
    QWidget* page = source.open();
    ASSERT_TRUE(page);
    auto* guest = child<QCheckBox>(page, "guest");
    auto* user = child<QLineEdit>(page, "user");
    auto* password = child<qt::PasswordEdit>(page, "password");
    auto* set = child<QPushButton>(page, "set.account");
    EXPECT_FALSE(guest->isChecked());
    EXPECT_EQ(user->text(), "admin");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->maxLength(), 64);

    QTest::mouseClick(guest, Qt::LeftButton);
    EXPECT_TRUE(guest->isChecked());
    EXPECT_EQ(user->text(), "guest");
    EXPECT_EQ(password->secret(), "guest");
    EXPECT_FALSE(user->isEnabled());
    // Guest differs from the applied admin rendering, so the button is on.
    EXPECT_TRUE(set->isEnabled());

    QTest::mouseClick(guest, Qt::LeftButton);
    EXPECT_FALSE(guest->isChecked());
    EXPECT_EQ(user->text(), "");
    EXPECT_EQ(password->secret(), "");
    EXPECT_TRUE(user->isEnabled());
    // The empty fields differ from admin too, yet guestClicked forces the button off.
    EXPECT_FALSE(set->isEnabled());

    QTest::keyClicks(user, "op");
    QTest::keyClicks(password, "pw");
    // Typed text reaches refreshAll through textChanged.
    ASSERT_TRUE(set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    char u[16] = {}, p[65] = {};
    // The values are read back from the filter to show the click reached SetAccount.
    source.settings->GetAccount(u, sizeof u, p, sizeof p);
    EXPECT_STREQ(u, "op");
    EXPECT_FALSE(set->isEnabled());
}

TEST(NetSourcePageTest, GetFormatFillsTheFieldsFromTheConnectionTest) {
    // Two streamers run in one process: "ok" reports its formats, and "slow" does not answer the
    // login.
    camsim::testing::CamsimProcess camsim(
        {"--streamer", "ok,model=R24C,codec=MPG2,width=720", "--streamer", "slow,silent-login=1"});
    PageOnSource source(camsim.port("ok"), false);
    source.settings->SetAccount("admin", "admin");
    QWidget* page = source.open();
    ASSERT_TRUE(page);
    QTest::mouseClick(child<QPushButton>(page, "getFormat"), Qt::LeftButton);
    auto* resolution = child<QComboBox>(page, "resolution");
    auto* coder = child<QComboBox>(page, "videoCoder");
    // The test polls for up to 500 × 10 ms, about five seconds, for showFormats to run.
    for (int i = 0; i < 500 && resolution->currentText() != "720 x 576"; ++i)
        QTest::qWait(10);
    EXPECT_EQ(resolution->currentText(), "720 x 576");
    EXPECT_EQ(coder->currentText(), "MPEG 2 (MPG2)");
    EXPECT_FALSE(child<QPushButton>(page, "set.resolution")->isEnabled())
        << "what the streamer reported is what the filter holds";

    // Closed while a test runs: the late result finds no page.
    PageOnSource silent(camsim.port("slow"), false);
    QWidget* second = silent.open();
    ASSERT_TRUE(second);
    QTest::mouseClick(child<QPushButton>(second, "getFormat"), Qt::LeftButton);
    // The frame closes right after the test starts. The wait gives a late result time to arrive,
    // and no expectation follows, so the test passes if that result does not reach the closed
    // page.
    silent.frame.reset();
    QTest::qWait(300);
}

}  // namespace
}  // namespace vtl::netsource

int main(int argc, char** argv) {
    // The QApplication must exist before any test creates widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
