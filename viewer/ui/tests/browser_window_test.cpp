// The recording browser window offscreen, on a tree written by the suite's
// recorder.

#include "viewer/ui/browser_window.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "formats/avi/index_writer.h"
#include "formats/avi/tests/test_media.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;

// QApplication holds a reference to argc, so the arguments live at file scope and outlast every
// fixture's application.
int argc = 1;
char name[] = "browser_window_test";
char* argv[] = {name, nullptr};

class BrowserWindowTest : public ::testing::Test {
  protected:
    // Made and ended with each test, before and after its widgets.
    QApplication app{argc, argv};
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    ViewerTexts texts;
    // This is what confirmDelete answers, and asked counts every time it is called.
    bool answer = false;
    int asked = 0;

    // Builds a window over the tree, with storage on D and the given slice size, answers its
    // deletes with answer, and shows it.
    std::unique_ptr<BrowserWindow> open(size_t slice = 2) {
        BrowserWindow::Options options;
        options.settingsFile = tree.drive() / "Vantrel.ini";
        options.drives = tree.drives();
        options.settings.storagePath = "D:\\";
        options.sliceSize = slice;
        options.confirmDelete = [this](QWidget*) {
            ++asked;
            return answer;
        };
        auto window = std::make_unique<BrowserWindow>(options, texts);
        window->show();
        return window;
    }
    // Waits up to ten seconds per wait for the listing the new date starts. A timeout ends the
    // loop so the test's own checks fail instead of hanging, and a listing that finished during
    // setDate needs no wait.
    static void showDay(BrowserWindow& window, const CalendarDate& day) {
        QSignalSpy done(&window, &BrowserWindow::listingFinished);
        window.calendar()->setDate(day);
        while (done.isEmpty()) {
            if (!done.wait(10000)) break;
        }
    }
    static QStringList labels(QTreeWidgetItem* item) {
        QStringList out;
        for (int i = 0; i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }
};

// Two recordings differ only in port; a third, on channel 3 of another host, starts in the day's
// last hour and ends past midnight.
TEST_F(BrowserWindowTest, ListsTheDayWithFiltersAndResolvesEachPort) {
    test::RecordingPlan plan;
    plan.frames = 2;
    const fs::path port80 = tree.add(plan);
    plan.port = 8080;
    const fs::path port8080 = tree.add(plan);
    plan.start.hour = 23;
    plan.channel = 3;
    plan.address = "10.0.0.2";
    plan.end = {2005, 12, 7, 0, 5, 0};
    tree.add(plan);

    auto window = open();
    EXPECT_EQ(window->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_TRUE(window->playerArea()->isVisible());
    showDay(*window, {2005, 12, 6});
    // Bit 5 marks the sixth, the day all three recordings start on.
    EXPECT_EQ(window->calendar()->marks(), 1u << 5);
    QTreeWidget* t = window->tree();
    ASSERT_EQ(t->topLevelItemCount(), 2);
    QTreeWidgetItem* node = t->topLevelItem(0);
    EXPECT_EQ(node->text(0), "10.0.0.1");
    EXPECT_EQ(labels(node), (QStringList{"CH# 1", "CH# 2", "CH# 3", "CH# 4"}));
    QTreeWidgetItem* ch1 = node->child(0);
    ASSERT_EQ(ch1->childCount(), 2);
    EXPECT_EQ(ch1->child(0)->text(0), "10:00:00-10:05:00");
    // Both port variants land under one time label; a set compares them, so their order does not
    // matter.
    std::set<fs::path> resolved{window->resolveItem(ch1->child(0)),
                                window->resolveItem(ch1->child(1))};
    EXPECT_EQ(resolved, (std::set<fs::path>{port80, port8080}));
    EXPECT_TRUE(window->resolveItem(ch1).empty());
    EXPECT_TRUE(window->resolveItem(node).empty());

    // Host "All": the lists below hold "All" alone.
    EXPECT_EQ(window->hostFilter()->count(), 3);
    // There are three host entries: All and the two hosts.
    EXPECT_EQ(window->channelFilter()->count(), 1);
    EXPECT_EQ(window->timeFilter()->count(), 1);
    // Each filter change relists the tree, and from here on the spy collects every
    // listingFinished.
    QSignalSpy done(window.get(), &BrowserWindow::listingFinished);
    window->hostFilter()->setCurrentIndex(2);  // 10.0.0.2
    ASSERT_TRUE(done.wait(10000));
    // Picking a host fills the channel list with All plus four channels.
    EXPECT_EQ(window->channelFilter()->count(), 5);
    window->channelFilter()->setCurrentIndex(3);
    ASSERT_TRUE(done.wait(10000));
    // All plus twelve ranges; the last runs from 22:00 to 23:59, so each spans two hours.
    EXPECT_EQ(window->timeFilter()->count(), 13);
    window->timeFilter()->setCurrentIndex(12);  // 22:00 ~ 23:59
    ASSERT_TRUE(done.wait(10000));
    ASSERT_EQ(t->topLevelItemCount(), 1);
    // Only the late recording, under that host's third channel, falls in the last range.
    EXPECT_EQ(t->topLevelItem(0)->child(2)->childCount(), 1);
    // The range before it holds no recording, so no host is listed.
    window->timeFilter()->setCurrentIndex(11);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(t->topLevelItemCount(), 0);
    // Back on All, both lower lists shrink to All alone and both hosts return.
    window->hostFilter()->setCurrentIndex(0);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(window->channelFilter()->count(), 1);
    EXPECT_EQ(window->timeFilter()->count(), 1);
    EXPECT_EQ(t->topLevelItemCount(), 2);

    // Started at 23:00 and ending after midnight: its start day only.
    showDay(*window, {2005, 12, 7});
    EXPECT_EQ(t->topLevelItemCount(), 0);
}

TEST_F(BrowserWindowTest, DeleteAsksAndPrunesEmptiedItems) {
    test::RecordingPlan plan;
    plan.frames = 2;
    const fs::path first = tree.add(plan);
    plan.start.minute = 1;
    const fs::path second = tree.add(plan);
    auto window = open();
    showDay(*window, {2005, 12, 6});
    QTreeWidgetItem* ch1 = window->tree()->topLevelItem(0)->child(0);
    ASSERT_EQ(ch1->childCount(), 2);
    window->tree()->setCurrentItem(ch1->child(0));

    // A refusal deletes nothing; asked shows the question was put once.
    answer = false;
    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(first));
    answer = true;
    // Accepting removes the recording and its index file and drops its item from the channel.
    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(avi::indexPathFor(first)));
    ASSERT_EQ(ch1->childCount(), 1);
    // deleteItem asks just as the key does; answer is still true, so the second recording goes.
    window->deleteItem(ch1->child(0));
    EXPECT_FALSE(fs::exists(second));
    QTreeWidgetItem* node = window->tree()->topLevelItem(0);
    // Channel 1, emptied, is pruned, while channels that never held a recording stay.
    EXPECT_EQ(labels(node), (QStringList{"CH# 2", "CH# 3", "CH# 4"}));
    // Node and channel items are not recordings.
    window->deleteItem(node->child(0));
    // Three questions in all: two key presses and one deleteItem on a recording; the channel item
    // raised none.
    EXPECT_EQ(asked, 3);
}

TEST_F(BrowserWindowTest, MissingIndexIsRebuiltBehindTheProgressWindow) {
    test::RecordingPlan plan;
    plan.channel = 2;
    plan.frames = 30;
    plan.motionFrames = {10, 11, 12};
    const fs::path recording = tree.add(plan);
    // Keeps the index bytes, then removes the index so that opening the day must rebuild it.
    const auto original = avi::test::readFile(avi::indexPathFor(recording));
    fs::remove(avi::indexPathFor(recording));
    auto window = open();
    QSignalSpy rebuilt(window.get(), &BrowserWindow::rebuildFinished);
    showDay(*window, {2005, 12, 6});
    EXPECT_EQ(window->tree()->topLevelItem(0)->child(1)->childCount(), 1);
    // count covers a rebuild that already finished while showDay spun the event loop, which wait
    // alone would miss.
    ASSERT_TRUE(rebuilt.count() > 0 || rebuilt.wait(20000));
    EXPECT_EQ(avi::test::readFile(avi::indexPathFor(recording)), original);
    // After the rebuild no dialog is kept, and none named RebuildDialog stays visible.
    EXPECT_EQ(window->rebuildDialog(), nullptr);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(top->objectName() == "RebuildDialog" && top->isVisible());
    }
}

TEST_F(BrowserWindowTest, ProgressWindowIgnoresEnterAndEscapeOnlySaysSo) {
    QWidget parent;
    RebuildDialog dialog(texts, &parent);
    dialog.show();
    EXPECT_EQ(dialog.label()->text().toStdString(), texts::kPleaseWait.builtin);
    // Return does nothing, Escape keeps the dialog open and swaps in the cannot-quit text, close()
    // is ignored too, and only finish hides it.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.label()->text().toStdString(), texts::kCannotQuit.builtin);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    dialog.finish();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BrowserWindowTest, DrivesFreeSpaceAndTheDefaultFolder) {
    auto window = open();
    // D is mapped; C is the suite folder's default mapping when there is one.
    EXPECT_GE(window->driveList()->findData(int('D')), 0);
    EXPECT_TRUE(window->freeSpace()->text().endsWith(" Free"));
    EXPECT_EQ(window->browser().storedRoot(), "D:\\save");
    // Q is not among the drives, so selectDrive refuses it and the stored root stays unchanged.
    EXPECT_FALSE(window->selectDrive('Q'));
    EXPECT_EQ(window->browser().storedRoot(), "D:\\save");

    // With no settings file and a storage path on Q, the drive list still gets a Q entry saying
    // the path does not exist, and selects it.
    BrowserWindow::Options options;
    options.drives = tree.drives();
    options.settings.storagePath = "Q:\\";
    BrowserWindow missing(options, texts);
    const int q = missing.driveList()->findData(int('Q'));
    ASSERT_GE(q, 0);
    EXPECT_TRUE(missing.driveList()->itemText(q).contains("The Path does NOT exist"));
    EXPECT_EQ(missing.driveList()->currentIndex(), q);
}

}  // namespace
}  // namespace vtl::viewer
