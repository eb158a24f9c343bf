#pragma once
// The node tree at the right of the main window: white text on black, one
// item per node with its channels, images drawn here from the channel state.
// It talks to the registry for changes and asks everything else of the main
// window through signals.

#include <QTreeWidget>

#include <array>
#include <functional>

#include "manager/core/node_registry.h"
#include "manager/core/node_tree_model.h"

class QMenu;

namespace vtl::manager::ui {

class NodeTreeView : public QTreeWidget {
    Q_OBJECT

  public:
    static constexpr int kPositionRole = Qt::UserRole;
    static constexpr int kChannelRole = Qt::UserRole + 1;  // 0 on node items
    static constexpr int kImageCount = 10;

    NodeTreeView(NodeRegistry& registry, const TextLookup& texts, QWidget* parent = nullptr);

    // Rebuilds every item from the node list (after a load or any change).
    void rebuild();
    // The "Del" button: the current item's node, after the operator agrees.
    void deleteCurrentNode();
    // The current item's node position, or -1.
    int currentNode() const;
    // Recomputes the images of one node's channels.
    void refreshNode(int position);

    // The caption switches shown checked in the node menu: "FPS", "Channel",
    // "Video Size", "Event".
    void setCaptionSwitches(const std::array<bool, 4>& on) { captionSwitches_ = on; }

    // Asks the operator; the default is a warning box with OK and Cancel.
    void setConfirm(std::function<bool(const QString&)> confirm) { confirm_ = std::move(confirm); }

    // Draws the picture of an item image.
    static QIcon image(TreeImage which);

    QTreeWidgetItem* nodeItem(int position) const { return topLevelItem(position); }
    QTreeWidgetItem* channelItem(int position, int channel) const;
    // The menu opened last by a right click (it stays alive until the next one).
    QMenu* lastMenu() const { return lastMenu_; }
    bool dragging() const { return dragFrom_ >= 0 && dragMoved_; }

  signals:
    // The node information text for the main window's information field.
    void infoTextChanged(const QString& text);
    // A click on a channel: the main window selects its pane when it is shown
    // and clears the pane selection otherwise.
    void channelClicked(int position, int channel, bool shown);
    // A double-click on a channel: put it on screen.
    void channelActivated(int position, int channel);
    void modifyRequested(int position);
    void captionSwitchToggled(int captionSwitch);
    void disconnectRequested(int position, int channel);
    // "Start Recording" (32775), "Edit Record Schedule" (32782) or "Modify
    // Recording Options" (32799) on a channel item.
    void recordingCommand(int position, int channel, int command);
    // A running pane was dragged onto the tree: disconnect it.
    void paneDropped(int slot);
    // A change was made and saved (or the save failed: errno, else 0).
    void nodesChanged(int saveError);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void openMenu(QTreeWidgetItem* item, const QPoint& globalPos);
    void deleteNode(int position);
    void applyResult(const RegistryResult& result);
    void itemClicked(QTreeWidgetItem* item);
    void cancelDrag();

    NodeRegistry& registry_;
    const TextLookup& texts_;
    NodeTreeModel model_;
    std::array<QIcon, kImageCount> images_;
    std::array<bool, 4> captionSwitches_{true, true, true, true};
    std::function<bool(const QString&)> confirm_;
    QMenu* lastMenu_ = nullptr;
    int dragFrom_ = -1;
    bool dragMoved_ = false;
    QPoint pressPos_;
    QTreeWidgetItem* channelPressed_ = nullptr;  // a channel item that may be dragged to a pane
};

}  // namespace vtl::manager::ui
