// The node tree offscreen: clicks, double-clicks, keys, menus and dragging
// through real input events, and a screenshot of its look.

#include "manager/ui/node_tree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "manager/ui/tests/test_app.h"
#include "platform/os/testing/command.h"

namespace vtl::manager::ui {
namespace {

// Reports every channel stop as successful, so deleting a node is never blocked by its channels.
class AcceptingControl : public ChannelControl {
  public:
    bool stopChannel(int, const Node&, int) override { return true; }
};

class NodeTreeViewTest : public ::testing::Test {
  protected:
    NodeTreeViewTest()
        : registry(
              nodes, control, [this](const NodeList&) { return ++saves, 0; }, texts) {
        for (const char* name : {"Gate", "Yard", "default"}) {
            NodeRecord r;
            r.name = name;
            r.address = std::string("192.0.2.") + std::to_string(nodes.count() + 1);
            r.channelCount = nodes.count() + 1;
            registry.add(r);
        }
        nodes.at(1).record.displayed = {1, 1, 0, 0};
        nodes.at(1).record.viewSlot = {0, 1, -1, -1};
        nodes.at(1).record.recording = {0, 1, 0, 0};
        nodes.at(2).record.reserved = {1, 0, 0, 0};
        // default's third channel is marked as having lost its connection.
        nodes.at(2).runtime.connectionLost[2] = true;
        saves = 0;
        view = std::make_unique<NodeTreeView>(registry, texts);
        view->resize(220, 300);
        view->rebuild();
        view->expandAll();
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    QPoint centre(QTreeWidgetItem* item) const { return view->visualItemRect(item).center(); }
    void click(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view->viewport(), button, {}, centre(item));
    }
    // Node names in list order, used to check deletes and drags.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < nodes.count(); ++i)
            out.push_back(nodes.at(i).record.name.str());
        return out;
    }

    // app is declared first, so the application exists before the view is built and is destroyed
    // after it.
    testing::TestApp app;
    NodeList nodes;
    AcceptingControl control;
    TextLookup texts;
    int saves = 0;
    NodeRegistry registry;
    std::unique_ptr<NodeTreeView> view;
};

TEST_F(NodeTreeViewTest, ItemsLabelsAndImages) {
    ASSERT_EQ(view->topLevelItemCount(), 3);
    // A node's label is its address, not its name.
    EXPECT_EQ(view->nodeItem(2)->text(0), "192.0.2.3");
    ASSERT_EQ(view->nodeItem(1)->childCount(), 2);
    // Channel items count from 1: "CH #2" carries 2 in kChannelRole.
    EXPECT_EQ(view->channelItem(1, 2)->text(0), "CH #2");
    EXPECT_EQ(view->channelItem(1, 2)->data(0, NodeTreeView::kChannelRole).toInt(), 2);
    EXPECT_EQ(view->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(view->nodeItem(0)->toolTip(0).isEmpty());
}

TEST_F(NodeTreeViewTest, ClicksAndDoubleClicks) {
    QSignalSpy info(view.get(), &NodeTreeView::infoTextChanged);
    click(view->nodeItem(1));
    ASSERT_EQ(info.count(), 1);
    // The text is built from the node's name and its 1-based number, Yard being 2.
    EXPECT_EQ(info.at(0).at(0).toString(), "Camrea Info:\n Camera Name : Yard\n Number : 2");

    QSignalSpy channel(view.get(), &NodeTreeView::channelClicked);
    click(view->channelItem(1, 1));
    click(view->channelItem(2, 1));
    ASSERT_EQ(channel.count(), 2);
    // The third value is true for Yard channel 1, whose displayed flag is set, and false for
    // default channel 1.
    EXPECT_EQ(channel.at(0), (QList<QVariant>{1, 1, true}));
    EXPECT_EQ(channel.at(1), (QList<QVariant>{2, 1, false}));

    QSignalSpy activated(view.get(), &NodeTreeView::channelActivated);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre(view->channelItem(0, 1)));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0), (QList<QVariant>{0, 1}));
}

TEST_F(NodeTreeViewTest, DeleteReleasedAsksFirst) {
    QString asked;
    bool answer = false;
    view->setConfirm([&](const QString& text) {
        asked = text;
        return answer;
    });
    click(view->channelItem(1, 1));
    // Delete on a channel item never calls the confirm function.
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_TRUE(asked.isEmpty());  // a channel item: nothing

    click(view->nodeItem(1));
    // With the answer false, nothing is removed and nothing is saved.
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(asked, "Warning : \nYou are about to remove a node.\nAre You Sure?");
    EXPECT_EQ(nodes.count(), 3);
    EXPECT_EQ(saves, 0);

    answer = true;
    click(view->nodeItem(1));
    // Once confirmed, Yard is removed with one save, and the tree rebuilds to two top-level items.
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(names(), (std::vector<std::string>{"Gate", "default"}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(view->topLevelItemCount(), 2);

    click(view->nodeItem(0));
    // F2 must not open an editor for the label.
    QTest::keyClick(view.get(), Qt::Key_F2);
    EXPECT_EQ(view->findChildren<QLineEdit*>().size(), 0);  // no label editor
}

TEST_F(NodeTreeViewTest, RightClickSelectsThenOpensTheMenu) {
    click(view->nodeItem(0));
    // Switches set before the right-click decide which caption entries are checked.
    view->setCaptionSwitches({true, false, true, false});
    // The right-click first makes the node current, then builds the menu.
    click(view->nodeItem(2), Qt::RightButton);
    EXPECT_EQ(view->currentItem(), view->nodeItem(2));
    ASSERT_NE(view->lastMenu(), nullptr);
    const auto actions = view->lastMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Delete Node Info.");
    EXPECT_EQ(actions[1]->text(), "Modify Node Info.");
    EXPECT_EQ(actions[2]->text(), " Caption ");
    const auto captions = actions[2]->menu()->actions();
    ASSERT_EQ(captions.size(), 4);
    EXPECT_EQ(captions[1]->text(), "Channel");
    EXPECT_TRUE(captions[0]->isChecked());
    EXPECT_FALSE(captions[1]->isChecked());
    view->lastMenu()->close();

    click(view->channelItem(1, 2), Qt::RightButton);
    EXPECT_EQ(view->currentItem(), view->channelItem(1, 2));
    const auto channelActions = view->lastMenu()->actions();
    // Yard channel 2 records, so all four actions are enabled.
    ASSERT_EQ(channelActions.size(), 4);
    EXPECT_EQ(channelActions[3]->text(), "Disconnect");
    EXPECT_TRUE(channelActions[3]->isEnabled());
    // The channel records, so its options can be changed too.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(channelActions[i]->isEnabled()) << i;
    QSignalSpy recording(view.get(), &NodeTreeView::recordingCommand);
    channelActions[1]->trigger();
    ASSERT_EQ(recording.count(), 1);
    // The signal carries the node, the channel and the command value.
    EXPECT_EQ(recording.at(0), (QList<QVariant>{1, 2, 32782}));
    QSignalSpy disconnect(view.get(), &NodeTreeView::disconnectRequested);
    channelActions[3]->trigger();
    ASSERT_EQ(disconnect.count(), 1);
    EXPECT_EQ(disconnect.at(0), (QList<QVariant>{1, 2}));
    view->lastMenu()->close();

    // An idle channel has no options to change yet.
    click(view->channelItem(1, 3), Qt::RightButton);
    // Yard channel 3 neither shows nor records, so its third action is disabled.
    EXPECT_FALSE(view->lastMenu()->actions()[2]->isEnabled());
    view->lastMenu()->close();
}

TEST_F(NodeTreeViewTest, DraggingNodesAndEscape) {
    // A press, a small move and then a move to the target make up a drag. Escape cancels it, and
    // the release afterwards does nothing.
    auto drag = [&](QTreeWidgetItem* from, QTreeWidgetItem* onto, bool escape) {
        const QPoint start = centre(from);
        const QPoint end = centre(onto);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(view->viewport(), start + QPoint(0, 6));
        QTest::mouseMove(view->viewport(), end);
        if (escape) {
            EXPECT_TRUE(view->dragging());
            QTest::keyClick(view.get(), Qt::Key_Escape);
            EXPECT_FALSE(view->dragging());
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    };
    drag(view->nodeItem(2), view->nodeItem(0), true);
    EXPECT_EQ(names(), (std::vector<std::string>{"Gate", "Yard", "default"}));
    EXPECT_EQ(saves, 0);

    // Dropping the last node onto the first moves it to the front. The rebuilt item 0 shows
    // default's address and three channels, and one save follows.
    drag(view->nodeItem(2), view->nodeItem(0), false);  // last onto first: first
    EXPECT_EQ(names(), (std::vector<std::string>{"default", "Gate", "Yard"}));
    EXPECT_EQ(view->nodeItem(0)->text(0), "192.0.2.3");
    EXPECT_EQ(view->nodeItem(0)->childCount(), 3);
    EXPECT_EQ(saves, 1);

    view->expandAll();
    // A channel item is not a drop target, so the order stays.
    drag(view->nodeItem(0), view->channelItem(2, 1), false);  // onto a channel: nothing
    EXPECT_EQ(names(), (std::vector<std::string>{"default", "Gate", "Yard"}));
    drag(view->nodeItem(0), view->nodeItem(2), false);  // first onto last: last
    EXPECT_EQ(names(), (std::vector<std::string>{"Gate", "Yard", "default"}));
}

TEST_F(NodeTreeViewTest, ScreenshotShowsWhiteLabelsOnBlack) {
    // The screenshot goes to VANTREL_TEST_SCRATCH, which must be set.
    const char* scratch = std::getenv("VANTREL_TEST_SCRATCH");
    ASSERT_NE(scratch, nullptr);
    std::filesystem::create_directories(scratch);
    const std::string shot = std::string(scratch) + "/node_tree.png";
    ASSERT_TRUE(view->grab().save(QString::fromStdString(shot)));
    // Below the last item the tree is black.
    EXPECT_EQ(os::testing::commandOutput("convert " + shot +
                                         " -format '%[fx:p{200,290}.r+p{200,290}.g+p{200,290}.b]' "
                                         "info:"),
              "0");
    // This counts near-white pixels. More than 40 shows that labels were drawn white.
    const std::string white = os::testing::commandOutput(
        "convert " + shot + " -fx 'r>0.9 && g>0.9 && b>0.9' -format '%[fx:round(mean*w*h)]' info:");
    EXPECT_GT(std::atoi(white.c_str()), 40) << white;
    // Different states draw different pictures.
    EXPECT_NE(NodeTreeView::image(TreeImage::Shown).pixmap(16).toImage(),
              NodeTreeView::image(TreeImage::Recorded).pixmap(16).toImage());
}

}  // namespace
}  // namespace vtl::manager::ui
