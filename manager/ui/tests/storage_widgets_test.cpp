// The storage gauge, the pie chart and the storage dialogs offscreen: the
// pictures checked pixel by pixel with ImageMagick, the dialogs driven by
// real key and mouse input.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/profile.h"
#include "manager/ui/pie_chart.h"
#include "manager/ui/storage_dialogs.h"
#include "manager/ui/storage_gauge.h"
#include "platform/os/testing/command.h"

namespace vtl::manager::ui {
namespace {
namespace fs = std::filesystem;

// Exercises the storage gauge, the pie chart and the storage dialogs on a live QApplication,
// checking both what they draw and what they change. Shot saves a widget's grab under the scratch
// folder, which is the folder named by an environment variable or else /tmp, and asks
// ImageMagick's convert for single pixels or for counts of passing pixels. StorageDialogTest wires
// the store, drive map, monitor and services over a fresh folder for each test. It adds a fake
// space manager that records start and stop calls, a save counter and a list that collects
// messages. The dialog tests assert on those records and on the settings file dumped by a helper
// script.
fs::path scratch() {
    const char* folder = std::getenv("VANTREL_TEST_SCRATCH");
    const fs::path path = folder ? folder : "/tmp";
    fs::create_directories(path);
    return path;
}

// Saves the widget's picture and answers "r,g,b" for each point, read back
// by ImageMagick.
class Shot {
  public:
    // saved_ is false when writing the grab fails, which is why tests assert saved() before
    // reading pixels.
    Shot(QWidget& widget, const std::string& name) : file_((scratch() / name).string()) {
        saved_ = widget.grab().save(QString::fromStdString(file_));
    }
    bool saved() const { return saved_; }
    std::string at(int x, int y) const {
        // One fx expression per channel scales the 0–1 value at (x, y) to 0–255 and rounds it, so
        // the answer reads like "125,125,125" and compares as a string.
        const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        return os::testing::commandOutput("convert " + file_ + " -format '%[fx:round(255*" + p +
                                          ".r)],%[fx:round(255*" + p + ".g)],%[fx:round(255*" + p +
                                          ".b)]' info:");
    }

    // Pixels of the region that pass an ImageMagick -fx test.
    int count(int w, int h, int x, int y, const std::string& test) const {
        // The crop and +repage leave only the w×h region with its offset reset, and -fx makes each
        // pixel 1 or 0 by the test. The mean times the area is the count: a 20×10 crop with 30
        // passing pixels has a mean of 0.15, giving 30. Output that is not a number gives 0
        // through atoi.
        return std::atoi(os::testing::commandOutput(
                             "convert " + file_ + " -crop " + std::to_string(w) + "x" +
                             std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                             " +repage -fx '" + test + "' -format '%[fx:round(mean*w*h)]' info:")
                             .c_str());
    }

  private:
    std::string file_;
    bool saved_ = false;
};

// Every start and stop is recorded in call order, and running() always answers true.
class SpaceManagerCalls : public SpaceManagerControl {
  public:
    void ensureRunning() override { calls.push_back("start"); }
    bool running() override { return true; }
    void stop(StopReason reason) override {
        // The two stop reasons become different strings so tests can tell them apart.
        calls.push_back(reason == StopReason::Shutdown ? "stop shutdown" : "stop settings");
    }
    std::vector<std::string> calls;
};

class StorageUiTest : public ::testing::Test {
  protected:
    // These are declared before app so they are built first and outlive it, since QApplication
    // keeps a reference to argc. name holds 16 characters plus the terminator.
    int argc = 1;
    char name[17] = "manager_ui_tests";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    TextLookup texts;
};

TEST_F(StorageUiTest, GaugeColoursAndTexts) {
    StorageGauge gauge(texts);
    gauge.resize(200, 60);
    gauge.bar()->setFixedSize(200, 14);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));

    GaugeState state;
    state.known = true;
    // A quarter of the 200-pixel bar is used, ending near x = 50, so x = 48 and x = 52 lie on
    // either side of that edge. y = 7 is mid-height of the 14-pixel bar.
    state.rangeMb = 1000;
    state.valueMb = 250;
    state.percentText = "25%";
    state.driveName = "D:\\";
    state.freeText = " 750MB\n Free";
    gauge.setState(state);
    {
        Shot shot(*gauge.bar(), "gauge_normal.png");
        ASSERT_TRUE(shot.saved());
        EXPECT_EQ(shot.at(10, 7), "255,253,0");
        EXPECT_EQ(shot.at(48, 7), "255,253,0");
        EXPECT_EQ(shot.at(52, 7), "125,125,125");
        EXPECT_EQ(shot.at(190, 7), "125,125,125");
    }
    EXPECT_EQ(gauge.percentLabel()->text(), "25%");
    EXPECT_EQ(gauge.driveLabel()->text(), "D:\\");
    EXPECT_EQ(gauge.freeLabel()->text(), " 750MB\n Free");
    EXPECT_EQ(gauge.bar()->toolTip(), "Display Used/Available Storage");
    EXPECT_EQ(gauge.percentLabel()->toolTip(), "Used Storage Percentage");

    // 900 of 1000 fills 180 pixels, so x = 170 is in the used part and x = 185 is not. red
    // switches the used colour.
    state.valueMb = 900;
    state.red = true;
    gauge.setState(state);
    {
        Shot shot(*gauge.bar(), "gauge_full.png");
        EXPECT_EQ(shot.at(170, 7), "255,0,0");
        EXPECT_EQ(shot.at(185, 7), "125,125,125");
    }

    // A drive that could not be read shows no value at all.
    GaugeState unknown;
    unknown.driveName = "D:\\";
    // Only the drive name is set, so known keeps its default and the whole bar shows the empty
    // colour.
    gauge.setState(unknown);
    {
        Shot shot(*gauge.bar(), "gauge_unknown.png");
        EXPECT_EQ(shot.at(10, 7), "125,125,125");
    }
    EXPECT_EQ(gauge.percentLabel()->text(), "");
    EXPECT_EQ(gauge.freeLabel()->text(), "");
}

TEST_F(StorageUiTest, PieChartWedgesLegendAndPercentages) {
    PieChart chart;
    EXPECT_EQ(chart.objectName(), "PIE_CHART_CTRL");
    chart.resize(240, 140);
    QPalette palette = chart.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    chart.setPalette(palette);
    chart.setAutoFillBackground(true);
    chart.setBaseColour(Qt::white);
    chart.setStartAngle(90);
    chart.setTitle("Disk Space");
    // The segments make 290 degrees in all, so 70 degrees stay in the base colour. The unlabelled
    // third segment gets a wedge but no legend row.
    chart.setSegments({{90, QColor(255, 0, 0), Qt::black, "Used"},
                       {180, QColor(0, 0, 255), Qt::white, "Free"},
                       {20, QColor(0, 255, 0), Qt::black, ""}});
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));

    const QRectF circle = chart.circleRect();
    ASSERT_GT(circle.width(), 60);
    const QPointF c = circle.center();
    const double r = circle.width() / 2;
    // Offsets are in radii from the centre, and y grows downward. With the centre at (70, 70) and
    // r = 60, the offset (0.8, -0.2) lands at (118, 58).
    auto point = [&](double dx, double dy) {
        return std::pair<int, int>(int(c.x() + dx * r), int(c.y() + dy * r));
    };
    Shot shot(chart, "pie_chart.png");
    ASSERT_TRUE(shot.saved());
    auto colourAt = [&](double dx, double dy) {
        const auto [x, y] = point(dx, dy);
        return shot.at(x, y);
    };
    // Clockwise from twelve o'clock: red to three, blue through six to nine,
    // green for 20 degrees, the rest the base colour.
    EXPECT_EQ(colourAt(0.8, -0.2), "255,0,0");
    EXPECT_EQ(colourAt(0.2, 0.8), "0,0,255");
    EXPECT_EQ(colourAt(-0.8, 0.2), "0,0,255");
    EXPECT_EQ(colourAt(-0.85, -0.1), "0,255,0");
    EXPECT_EQ(colourAt(-0.3, -0.7), "255,255,255");
    EXPECT_EQ(colourAt(1.3, 0), "0,0,0");  // outside the circle

    // Legend boxes and labels at the right edge, one text line apart, only
    // for labelled segments; the title at the top left.
    const int line = QFontMetrics([] {
                         QFont font("Arial");
                         font.setPixelSize(13);
                         return font;
                     }())
                         .height();
    // The legend runs from two pixels right of the circle to the chart's edge, and its rows start
    // at y = 4.
    const int legendX = int(c.x() + r) + 2;
    const int legendW = chart.width() - legendX;
    EXPECT_GT(shot.count(legendW, line, legendX, 4, "r>0.9 && g<0.1 && b<0.1"), 20);
    EXPECT_GT(shot.count(legendW, line, legendX, 4 + line, "r<0.1 && g<0.1 && b>0.9"), 20);
    EXPECT_EQ(shot.count(legendW, line, legendX, 4 + 2 * line, "g>0.9 && r<0.1"), 0);
    EXPECT_GT(shot.count(legendW, 2 * line, legendX, 4, "r>0.9 && g>0.9 && b>0.9"), 20);
    EXPECT_GT(shot.count(int(c.x()), int(circle.top()), 0, 0, "r>0.9 && g>0.9 && b>0.9"), 20);

    // Percentages inside wedges wider than 25 degrees only.
    EXPECT_EQ(PieChart::percentText(90), "25%");
    EXPECT_EQ(PieChart::percentText(180), "50%");
    EXPECT_EQ(PieChart::percentText(25), "");
    EXPECT_EQ(PieChart::percentText(26), "7%");
    // The region starts half a radius left of the centre and 0.35 radii below it, inside the blue
    // wedge where its text is drawn.
    EXPECT_GT(shot.count(int(r), int(r / 2), int(c.x() - r / 2), int(c.y() + r * 0.35),
                         "r>0.8 && g>0.8 && b>0.8"),
              5)
        << "the white \"50%\" in the blue wedge";
}

class StorageDialogTest : public StorageUiTest {
  protected:
    // Members are built in declaration order, so folder exists before drives maps D to its d
    // subfolder and before store is given the settings file. The save hook counts each save and
    // returns 0.
    StorageDialogTest()
        : drives(os::DriveMap::fromEntries({{"D", (folder / "d").string()}}, folder)),
          store{spaceManager, folder / "Vantrel.ini", nodeSettings, saveFolder,
                [this] { return ++saves, 0; }},
          monitor(spaceManager, drives, texts),
          services{store, drives, texts, &monitor, {}, {}} {
        fs::create_directories(folder / "d");
        std::ofstream(folder / "Vantrel.ini") << "[SAVE_FOLDER]\nSAVE_FOLDER=c:\\save\n";
        services.message = [this](QWidget*, const QString& text) {
            messages.push_back(text.toStdString());
        };
        // Drops the calls made while the members were built, so each test sees only its own.
        spaceManager.calls.clear();
    }
    // Tests search this output for section|key|value lines.
    std::string dump() const {
        return os::testing::commandOutput("python3 " + std::string(VTL_MANAGER_TEST_DIR) +
                                          "/check_profile.py dump " +
                                          (folder / "Vantrel.ini").string());
    }

    // The folder is named after the running test and wiped first, so files from an earlier run
    // cannot satisfy its checks.
    fs::path folder = [] {
        const fs::path path =
            scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    SpaceManagerCalls spaceManager;
    NodeFileSettings nodeSettings;
    std::string saveFolder = "c:\\save";
    int saves = 0;
    os::DriveMap drives;
    StorageStore store;
    StorageMonitor monitor;
    StorageDialogServices services;
    std::vector<std::string> messages;
};

TEST_F(StorageDialogTest, ExampleFollowsTheTypedTextAndOkStoresIt) {
    ChangeStorageLocationDialog dialog(services);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Change Storage Location");
    EXPECT_EQ(dialog.folderEdit()->text(), "c:\\save");
    EXPECT_EQ(dialog.exampleLabel()->text(), "c:\\save\\2005\\12\\06\\_FILENAME_.avi");

    dialog.folderEdit()->clear();
    // An empty folder leaves only the date path, with no leading separator.
    EXPECT_EQ(dialog.exampleLabel()->text(), "2005\\12\\06\\_FILENAME_.avi");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    // OK is refused with a message, focus returns to the field and the dialog stays open.
    EXPECT_EQ(messages, std::vector<std::string>{"New Folder is empty..."});
    EXPECT_TRUE(dialog.folderEdit()->hasFocus());
    EXPECT_TRUE(dialog.isVisible());

    QTest::keyClicks(dialog.folderEdit(), "D:\\ rec \\\\cam.");
    EXPECT_EQ(dialog.exampleLabel()->text(), "D:\\rec\\cam.\\2005\\12\\06\\_FILENAME_.avi");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), "Leading or Ending DOT(.) is NOT allowed ignoring blanks");
    EXPECT_TRUE(spaceManager.calls.empty());

    QTest::keyClick(dialog.folderEdit(), Qt::Key_Backspace);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Storing stops the space manager for shutdown, then starts it again.
    EXPECT_EQ(spaceManager.calls, (std::vector<std::string>{"stop shutdown", "start"}));
    // The stored folder keeps the text as typed, blanks and doubled backslash included; only the
    // example was tidied. The drive name is the folder's first three characters.
    EXPECT_EQ(saveFolder, "D:\\ rec \\\\cam");
    EXPECT_EQ(nodeSettings.driveName, "D:\\");
    EXPECT_NE(dump().find("SAVE_FOLDER|SAVE_FOLDER|D:\\ rec \\\\cam"), std::string::npos) << dump();
    EXPECT_EQ(monitor.config().saveFolder, "D:\\ rec \\\\cam");
    EXPECT_EQ(monitor.config().driveName, "D:\\");
}

TEST_F(StorageDialogTest, BrowseMapsTheChosenFolderToALetter) {
    ChangeStorageLocationDialog dialog(services);
    fs::create_directories(folder / "d" / "cams");
    QString title;
    services.chooseFolder = [&](QWidget*, const QString& t) {
        title = t;
        return QString::fromStdString((folder / "d" / "cams").string());
    };
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    EXPECT_EQ(title, "Choose your folder");
    // The chosen real path under the d folder maps back to letter D.
    EXPECT_EQ(dialog.folderEdit()->text(), "D:\\cams");
    EXPECT_EQ(dialog.exampleLabel()->text(), "D:\\cams\\2005\\12\\06\\_FILENAME_.avi");

    // A folder outside every mapped one gets a letter of its own, stored.
    const fs::path elsewhere = scratch() / "elsewhere";
    fs::create_directories(elsewhere);
    services.chooseFolder = [&](QWidget*, const QString&) {
        return QString::fromStdString(elsewhere.string());
    };
    // Only C is mapped now, to a folder that does not exist, so the chosen folder lies under no
    // drive.
    drives = os::DriveMap::fromEntries({{"C", "/nonexistent"}}, "/nonexistent");
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    const std::string stored = dialog.folderEdit()->text().toStdString();
    // The new mapping is given D and written to the Drives section. Converting the stored text
    // back yields the chosen folder.
    ASSERT_EQ(stored.substr(0, 3), "D:\\") << stored;
    ASSERT_TRUE(drives.drive('D'));
    EXPECT_NE(dump().find("Drives|D|" + drives.drive('D')->folder.string()), std::string::npos)
        << dump();
    EXPECT_EQ(drives.toRealPath(stored), elsewhere);

    // Cancelled: nothing changes.
    services.chooseFolder = [](QWidget*, const QString&) { return QString(); };
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.folderEdit()->text().toStdString(), stored);
}

TEST_F(StorageDialogTest, RefusedWhileRecording) {
    // The last argument says recording is on.
    EXPECT_FALSE(changeStorageLocation(nullptr, services, true));
    EXPECT_EQ(messages,
              std::vector<std::string>{"Stop all the recording before changing the save folder."});
    EXPECT_TRUE(spaceManager.calls.empty());
}

TEST_F(StorageDialogTest, RecordStorageGroupListsAndStore) {
    RecordStorageGroup group(texts);
    EXPECT_EQ(group.title(), "Record Storage");
    ASSERT_EQ(group.intervalList()->count(), 4);
    EXPECT_EQ(group.intervalList()->itemText(0), " 5min");
    EXPECT_EQ(group.deletionList()->itemText(1), "time");
    EXPECT_EQ(group.diskFullList()->itemText(3), "30GB");

    // The three values are the interval, deletion and threshold indexes. 9 is past the four
    // thresholds, so that list shows no selection while choice() keeps 9.
    group.setChoice({2, 1, 9});  // an out-of-range threshold index stays as stored
    EXPECT_EQ(group.intervalList()->currentIndex(), 2);
    EXPECT_EQ(group.diskFullList()->currentIndex(), -1);
    EXPECT_EQ(group.choice().storageLimit, 9);

    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    group.diskFullList()->setCurrentIndex(0);
    group.deletionList()->setCurrentIndex(0);
    // Storing stops the space manager for settings, saves once and restarts it. Interval index 2
    // is kept, and both lists set to 0 are stored as 0.
    EXPECT_EQ(storeRecordStorage(group, services), 0);
    EXPECT_EQ(spaceManager.calls, (std::vector<std::string>{"stop settings", "start"}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(nodeSettings.timerInterval, 2);
    EXPECT_EQ(nodeSettings.deleteUnit, 0);
    EXPECT_EQ(nodeSettings.storageLimit, 0);
    EXPECT_EQ(monitor.config().thresholdIndex, 0);
}

}  // namespace
}  // namespace vtl::manager::ui
