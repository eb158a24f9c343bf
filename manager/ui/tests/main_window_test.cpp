// The main window against simulated cameras, offscreen: channels put on
// screen by double-click and drop, pictures checked with ImageMagick, a
// dropped connection coming back by itself.

#include "manager/ui/main_window.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "manager/core/node_file.h"
#include "manager/ui/node_tree_view.h"
#include "manager/ui/pane_frame.h"
#include "manager/ui/tests/test_app.h"
#include "platform/com/registry.h"
#include "platform/os/suite_folder.h"
#include "platform/os/testing/command.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::manager::ui {
namespace {

namespace fs = std::filesystem;

// The standard deviation (0…1) of a rectangle of a picture, by ImageMagick.
double deviation(const fs::path& picture, const QRect& r) {
    char command[512];
    std::snprintf(command, sizeof command,
                  "convert '%s' -crop %dx%d+%d+%d +repage -colorspace Gray "
                  "-format '%%[fx:standard_deviation]' info: 2>/dev/null",
                  picture.c_str(), r.width(), r.height(), r.x(), r.y());
    const std::string out = os::testing::commandOutput(command);
    // Empty output, as when convert is missing or fails, gives -1, which fails any check for a
    // positive value.
    return out.empty() ? -1 : std::atof(out.c_str());
}

// The mean difference (0…1) of the same rectangle in two pictures.
double difference(const fs::path& a, const fs::path& b, const QRect& r) {
    char command[768];
    // Both pictures are cropped to the same rectangle and composed by difference, so identical
    // panes give 0.
    std::snprintf(command, sizeof command,
                  "convert '%s' '%s' -crop %dx%d+%d+%d +repage -compose difference "
                  "-composite -colorspace Gray -format '%%[fx:mean]' info: 2>/dev/null",
                  a.c_str(), b.c_str(), r.width(), r.height(), r.x(), r.y());
    const std::string out = os::testing::commandOutput(command);
    return out.empty() ? -1 : std::atof(out.c_str());
}

template <class Done>
bool waitFor(Done done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Polls every 50 ms while letting Qt handle events, so the window keeps working during the
    // wait; it returns false once the time is up.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(50);
    }
    return true;
}

class MainWindowTest : public ::testing::Test {
  protected:
    // The component registry is scanned once for the whole suite, from the module folder.
    static void SetUpTestSuite() { com::Registry::instance().scan(os::moduleFolder()); }

    void writeNodes(const camsim::testing::CamsimProcess& sim,
                    const std::vector<std::pair<std::string, int>>& cameras) {
        // Every test writes its own node file with divideNum 2 and one channel per camera. Each
        // camera is at the loopback address on the simulator's port for its name, with admin
        // credentials and its tree entry expanded.
        NodeFileSettings screen;
        screen.divideNum = 2;
        NodeList nodes;
        for (const auto& [name, model] : cameras) {
            auto node = std::make_unique<Node>();
            node->record.name = name;
            node->record.address = "127.0.0.1";
            node->record.port = sim.port(name);
            node->record.channelCount = 1;
            node->record.cameraModel = model;
            node->record.user = "admin";
            node->record.password.set("admin");
            node->record.internalCodec = 1;
            node->record.treeExpanded = 1;
            nodes.append(std::move(node));
        }
        const ManagerFiles files{os::suiteFolder(), 1};
        // The old node file is removed first so the save starts from nothing; a non-zero result
        // fails the test.
        fs::remove(files.nodeFile());
        ASSERT_EQ(NodeFile(files.nodeFile(), files.keyFile()).save(screen, nodes, "c:\\save"), 0);
    }

    std::unique_ptr<MainWindow> open() {
        MainWindowOptions options;
        options.files = {os::suiteFolder(), 1};
        options.audio = false;
        auto window = std::make_unique<MainWindow>(options, texts);
        window->show();
        return window;
    }

    static void doubleClickChannel(MainWindow& w, int node) {
        NodeTreeView* tree = w.tree();
        QTreeWidgetItem* item = tree->channelItem(node, 1);
        ASSERT_NE(item, nullptr);
        // Double-clicks the centre of the row for the node's channel 1.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
                           tree->visualItemRect(item).center());
    }

    static void dropChannel(MainWindow& w, int slot, int node) {
        QWidget* target = w.paneFrame(slot)->inputLayer();
        QMimeData data;
        // The payload is the node index and channel 1, for example "2 1" for node 2.
        data.setData(kChannelMime, QByteArray::number(node) + " 1");
        const QPointF at(5, 5);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        // The drag-enter goes first, as in a real drag, and the drop on the pane's input layer
        // follows.
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
    }

    fs::path shot(MainWindow& w, const char* name) {
        const fs::path file = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / name;
        // The shot goes into the scratch folder under the given name and stays there after the
        // test.
        EXPECT_TRUE(w.grab().toImage().save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }

    testing::TestApp app;
    TextLookup texts;
};

TEST_F(MainWindowTest, ChannelsGoOnScreenByDoubleClickAndDrop) {
    camsim::testing::CamsimProcess sim({"--streamer", "s1,codec=MP4S,width=352,fps=25,audio=none",
                                        "--streamer", "s2,codec=MP4S,width=352,fps=25,audio=none",
                                        "--streamer", "s3,codec=MP4S,width=352,fps=25,audio=none",
                                        "--streamer", "s4,codec=MP4S,width=352,fps=25,audio=none",
                                        "--mjpeg", "m1", "--mjpeg", "m2"});
    ASSERT_EQ(sim.count(), 6u);
    // Four streaming cameras of model 4 and two MJPEG ones of model 0.
    writeNodes(sim, {{"s1", 4}, {"s2", 4}, {"s3", 4}, {"s4", 4}, {"m1", 0}, {"m2", 0}});
    auto w = open();
    PanePool& pool = w->pool();

    doubleClickChannel(*w, 0);
    doubleClickChannel(*w, 1);
    dropChannel(*w, 2, 2);
    dropChannel(*w, 3, 3);
    // Each put records its pane slot in channel 1's record at once, before any picture arrives.
    EXPECT_EQ(w->nodes().at(0).record.viewSlot[0], 0);
    EXPECT_EQ(w->nodes().at(1).record.viewSlot[0], 1);
    EXPECT_EQ(w->nodes().at(2).record.viewSlot[0], 2);
    EXPECT_EQ(w->nodes().at(3).record.viewSlot[0], 3);
    // The receiver control is not registered in this build: the cameras fail
    // like a failed start and leave the screen as it was.
    if (!com::Registry::instance().findByName("OrvOCX.OrvOCXCtrl.1")) {
        EXPECT_EQ(pool.putOnScreen(4, 1, PutSource::DoubleClick), PutOutcome::StartFailed);
        EXPECT_EQ(w->nodes().at(4).record.viewSlot[0], -1);
        for (int p = 0; p < kPositions; ++p)
            EXPECT_EQ(pool.slotAt(p), p);
    }
    // Waits up to five seconds for panes 0 and 3 to reach state 1, then gives the streams time to
    // show pictures.
    ASSERT_TRUE(waitFor([&] { return pool.state(0) == 1 && pool.state(3) == 1; }, 5000));
    QTest::qWait(2500);

    // Mode 2: each pane shows a picture that moves.
    const fs::path a = shot(*w, "mode2-a.png");
    QTest::qWait(700);
    const fs::path b = shot(*w, "mode2-b.png");
    for (int slot = 0; slot < 4; ++slot) {
        // Each pane's rectangle is inset by 20 pixels at the top and 4 on the other sides. A
        // deviation above 0.02 means the pane is not flat, and a difference above 0.0005 between
        // shots 700 ms apart means its picture moves.
        const QRect r = w->paneFrame(slot)->geometry().adjusted(4, 20, -4, -4);
        EXPECT_GT(deviation(a, r), 0.02) << "pane " << slot;
        EXPECT_GT(difference(a, b, r), 0.0005) << "pane " << slot;
    }

    // Mode 7: the selection frame around the last pane started.
    w->modeButton(7)->click();
    // In mode 7 the fourth pane moves to a fixed rectangle, and the selection frame must match it
    // exactly.
    EXPECT_EQ(w->paneFrame(3)->geometry(), QRect(586, 94, 179, 119));
    QTest::qWait(500);
    const QImage seven = w->grab().toImage();
    const QRect frame = w->selectionFrame();
    EXPECT_EQ(frame, QRect(586, 94, 179, 119));
    // The frame's colour is checked at the middle of its top edge and at the middle of its left
    // edge.
    EXPECT_EQ(seven.pixelColor(frame.center().x(), frame.top()), QColor(0xff, 0xd0, 0x00));
    EXPECT_EQ(seven.pixelColor(frame.left(), frame.center().y()), QColor(0xff, 0xd0, 0x00));
    const fs::path c = shot(*w, "mode7.png");
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_GT(deviation(c, w->paneFrame(slot)->geometry().adjusted(4, 20, -4, -4)), 0.02);

    // Double-click toggles single mode and back.
    QTest::mouseDClick(w->paneFrame(1)->inputLayer(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(pool.mode(), 1);
    EXPECT_TRUE(w->paneFrame(1)->isVisible());
    EXPECT_FALSE(w->paneFrame(0)->isVisible());
    QTest::mouseDClick(w->paneFrame(1)->inputLayer(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(pool.mode(), 7);
    w->close();
}

TEST_F(MainWindowTest, ADroppedConnectionComesBackByItself) {
    camsim::testing::CamsimProcess sim(
        {"--streamer", "d1,codec=MP4S,width=352,fps=25,audio=none,script=2:drop"});
    writeNodes(sim, {{"d1", 4}});
    auto w = open();
    PanePool& pool = w->pool();
    ASSERT_EQ(pool.putOnScreen(0, 1, PutSource::DoubleClick), PutOutcome::Started);
    // First the pane must show the disconnection warning, within eight seconds.
    ASSERT_TRUE(waitFor([&] { return !w->paneFrame(0)->message().isEmpty(); }, 8000));
    EXPECT_TRUE(w->paneFrame(0)->message().startsWith("Warning : Disconnected Server!!\n"))
        << w->paneFrame(0)->message().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return w->paneFrame(0)->message().isEmpty() && pool.state(0) == 1; }, 8000));
    EXPECT_EQ(w->nodes().at(0).record.displayed[0], 1);
    w->close();
}

TEST_F(MainWindowTest, LanguageTextsReachTheToolTips) {
    const ManagerFiles files{os::suiteFolder(), 1};
    {
        std::ofstream lang(files.language());
        // A language file with three entries is written into the suite folder before the texts are
        // loaded and the window is built.
        lang << "[Language]\n5=Eins\n200=Kameraname\n16=Nie\n";
    }
    texts.load(files.language());
    camsim::testing::CamsimProcess sim({"--streamer", "t1,audio=none"});
    writeNodes(sim, {{"t1", 4}});
    auto w = open();
    EXPECT_EQ(w->modeButton(1)->toolTip(), QStringLiteral("Eins"));
    // A mode button without an entry keeps its built-in tooltip.
    EXPECT_EQ(w->modeButton(2)->toolTip(), QStringLiteral("Display 4-Screen"));
    // Entry 16's text must not reach any tooltip.
    for (QWidget* child : w->findChildren<QWidget*>())
        EXPECT_NE(child->toolTip(), QStringLiteral("Nie"));
    EXPECT_EQ(w->nodes().count(), 1);
    w->close();
    // The texts are cleared and the file removed so later tests see the built-in texts.
    texts.clear();
    fs::remove(files.language());
}

}  // namespace
}  // namespace vtl::manager::ui

namespace vtl::manager::ui {
namespace {

// Two offscreen screens, set before the application object is made.
struct TwoScreens {
    TwoScreens() {
        const fs::path file = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / "screens.json";
        // Screen two sits right of screen one, 1600 by 1200 at x 1280.
        std::ofstream(file) << R"({"screens": [
            {"name": "one", "x": 0, "y": 0, "width": 1280, "height": 1024,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "two", "x": 1280, "y": 0, "width": 1600, "height": 1200,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        // The offscreen platform reads the layout from this file when the application is made.
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.c_str());
    }
};

class SecondDisplayTest : public ::testing::Test {
  protected:
    // Declared before app, so the environment variable is set before the application exists.
    TwoScreens screens;
    testing::TestApp app;
    TextLookup texts;
};

TEST_F(SecondDisplayTest, WindowAndFullScreenFollowTheInstancesDisplay) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    MainWindowOptions options;
    options.files = {os::suiteFolder(), 1};
    options.display = 2;
    options.audio = false;
    MainWindow w(options, texts);
    w.show();
    QTest::qWait(100);
    // The window is centred on screen two: x = 1280 + (1600 - 1024) / 2 = 1568 and y = (1200 -
    // 768) / 2 = 216, with the 1024 by 768 size checked below.
    EXPECT_EQ(w.pos(), QPoint(1568, 216));
    w.pool().layout(7);
    w.enterFullScreen();
    QTest::qWait(100);
    // Full screen covers exactly the second screen's geometry.
    EXPECT_EQ(w.geometry(), QRect(1280, 0, 1600, 1200));
    EXPECT_EQ(w.paneFrame(5)->geometry(), QRect(400, 300, 399, 299));
    w.leaveFullScreen();
    QTest::qWait(100);
    // Centred again; the offscreen platform's frame after full screen may
    // shift the reported corner by its two-pixel margin.
    EXPECT_LE((w.pos() - QPoint(1568, 216)).manhattanLength(), 4) << w.pos().x();
    EXPECT_EQ(w.size(), QSize(1024, 768));
    // Back in the window, pane 5 returns to its windowed rectangle.
    EXPECT_EQ(w.paneFrame(5)->geometry(), QRect(226, 214, 179, 119));
}

}  // namespace
}  // namespace vtl::manager::ui
