/*
 * Shows the node registry as a two-level tree: top-level items are nodes and their children are
 * channels. Each item carries its node position and channel number in data roles, with channel 0
 * marking a node item. rebuild() recreates every item from a tree model built over the registry;
 * refreshNode() updates only channel icons. A left press on a node arms a reorder that the release
 * completes through registry.move(). Dragging a channel item starts a QDrag carrying kChannelMime.
 * A right click opens an OwnerMenu, and releasing Delete removes the current node after a
 * confirmation. Registry changes pass through applyResult(), which warns, rebuilds and emits
 * nodesChanged. Panes dropped with kPaneMime emit paneDropped.
 */
#include "manager/ui/node_tree_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <utility>

#include "manager/ui/drag_formats.h"
#include "manager/ui/owner_menu.h"

namespace vtl::manager::ui {
namespace {

// Edge of every drawn icon in pixels, also used as the view's icon size.
constexpr int kImageSize = 16;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws image `index` 0…9: the node as a small camera, each channel state
// as a coloured screen with marks for recording, events, schedule and loss.
QPixmap drawImage(int index) {
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(150, 150, 150);
    const QColor green(60, 200, 80);
    const QColor red(230, 40, 40);
    // Image 0 is the node picture, and it returns before the screen shape is drawn.
    if (index == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 200, 210));
        p.drawRoundedRect(QRectF(1, 4, 10, 8), 2, 2);
        p.drawPolygon(
            QPolygonF({QPointF(11, 6), QPointF(15, 4), QPointF(15, 12), QPointF(11, 10)}));
        return pixmap;
    }
    // Screens 2, 4 and 8 are filled green and the others dark grey. The switch below adds a mark:
    // a red dot for 3 and 4, an orange line for 5, a yellow triangle for 6, a blue ring for 7 and
    // 8, a red cross for 9. Image 1 gets no mark.
    const bool shown = index == 2 || index == 4 || index == 8;
    p.setPen(QPen(grey, 1));
    p.setBrush(shown ? green : QColor(70, 70, 70));
    p.drawRect(QRectF(1.5, 2.5, 12, 9));
    switch (index) {
        case 3:
        case 4:
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            p.drawEllipse(QRectF(8, 8, 7, 7));
            break;
        case 5:
            p.setPen(QPen(QColor(255, 150, 0), 2));
            p.drawLine(QPointF(3, 13), QPointF(7, 9));
            p.drawLine(QPointF(7, 9), QPointF(13, 14));
            break;
        case 6:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 220, 0));
            p.drawPolygon(QPolygonF({QPointF(8, 6), QPointF(15, 15), QPointF(1, 15)}));
            break;
        case 7:
        case 8:
            p.setPen(QPen(QColor(80, 140, 255), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(8, 8, 7, 7));
            break;
        case 9:
            p.setPen(QPen(red, 2));
            p.drawLine(QPointF(2, 2), QPointF(14, 14));
            p.drawLine(QPointF(14, 2), QPointF(2, 14));
            break;
        default:
            break;
    }
    return pixmap;
}

}  // namespace

// The enum value is the drawing index 0…9.
QIcon NodeTreeView::image(TreeImage which) {
    return QIcon(drawImage(static_cast<int>(which)));
}

NodeTreeView::NodeTreeView(NodeRegistry& registry, const TextLookup& texts, QWidget* parent)
    : QTreeWidget(parent), registry_(registry), texts_(texts) {
    // Running panes are dragged here to be disconnected.
    setAcceptDrops(true);
    // Each icon is drawn once here and reused from images_ on every rebuild.
    for (int i = 0; i < kImageCount; ++i)
        images_[size_t(i)] = image(static_cast<TreeImage>(i));
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);  // labels are never edited
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::NoContextMenu);  // the right button is handled below
    setIconSize(QSize(kImageSize, kImageSize));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::ToolTipBase, Qt::black);
    colours.setColor(QPalette::ToolTipText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    // Default confirmation: true only when the user picks Ok. Cancel or closing the box refuses.
    confirm_ = [this](const QString& text) {
        return QMessageBox::warning(this, QStringLiteral("Vantrel"), text,
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // Only node items record their state: treeExpanded becomes 1 or 0 in the node's record.
    // Channel items are ignored.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!item->parent())
            registry_.nodes().at(indexOfTopLevelItem(item)).record.treeExpanded = 1;
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!item->parent())
            registry_.nodes().at(indexOfTopLevelItem(item)).record.treeExpanded = 0;
    });
}

void NodeTreeView::rebuild() {
    // Blocks signals during the rebuild so that setExpanded() below does not echo into the records
    // through the expand and collapse handlers.
    const QSignalBlocker block(this);
    clear();
    model_.build(registry_.nodes());
    // Items are appended in registry order, so a top-level index equals the node's registry
    // position.
    for (int position = 0; position < model_.nodeCount(); ++position) {
        const TreeNodeItem& node = model_.items()[size_t(position)];
        auto* item = new QTreeWidgetItem(this, {qs(node.label)});
        item->setIcon(0, images_[size_t(node.image)]);
        item->setData(0, kPositionRole, position);
        // Channel 0 marks a node item. itemClicked() and openMenu() use it to tell nodes from
        // channels.
        item->setData(0, kChannelRole, 0);
        const NodeRecord& r = registry_.nodes().at(position).record;
        item->setToolTip(0, qs(node.label + "\n" + r.address.str() + ":" + std::to_string(r.port)));
        for (const TreeChannelItem& channel : node.channels) {
            auto* child = new QTreeWidgetItem(item, {qs(channel.label)});
            child->setIcon(0, images_[size_t(channel.image)]);
            child->setData(0, kPositionRole, position);
            child->setData(0, kChannelRole, channel.channel);
            child->setToolTip(0, qs(node.label + " " + channel.label));
        }
        item->setExpanded(node.expanded);
    }
}

void NodeTreeView::refreshNode(int position) {
    // Only the icons are updated; labels and the child count stay as the last rebuild() made them.
    model_.refresh(registry_.nodes(), position);
    QTreeWidgetItem* item = nodeItem(position);
    if (!item || position >= model_.nodeCount()) return;
    const TreeNodeItem& node = model_.items()[size_t(position)];
    // Children are matched by index, and the loop stops at the shorter of the two lists.
    for (int i = 0; i < item->childCount() && i < int(node.channels.size()); ++i)
        item->child(i)->setIcon(0, images_[size_t(node.channels[size_t(i)].image)]);
}

QTreeWidgetItem* NodeTreeView::channelItem(int position, int channel) const {
    QTreeWidgetItem* node = nodeItem(position);
    // Channels are 1-based: channel 1 is child 0. A channel of 0 or above the child count gives
    // null.
    if (!node || channel < 1 || channel > node->childCount()) return nullptr;
    return node->child(channel - 1);
}

// The registry's message, if any, is shown before the rebuild. The save error is passed on to
// listeners.
void NodeTreeView::applyResult(const RegistryResult& result) {
    if (!result.message.empty())
        QMessageBox::warning(this, QStringLiteral("Vantrel"), qs(result.message));
    rebuild();
    emit nodesChanged(result.saveError);
}

void NodeTreeView::itemClicked(QTreeWidgetItem* item) {
    const int position = item->data(0, kPositionRole).toInt();
    const int channel = item->data(0, kChannelRole).toInt();
    if (channel == 0) {
        emit infoTextChanged(qs(registry_.infoText(position)));
        return;
    }
    // A channel counts as shown only if its node is valid, its viewSlot entry (index channel − 1)
    // is not −1 and its displayed entry is nonzero.
    const bool shown = registry_.nodes().valid(position) &&
                       registry_.nodes().at(position).record.viewSlot[size_t(channel - 1)] != -1 &&
                       registry_.nodes().at(position).record.displayed[size_t(channel - 1)] != 0;
    emit channelClicked(position, channel, shown);
}

void NodeTreeView::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // The right button never reaches the base class, so the only selection change is the
    // setCurrentItem() below.
    if (event->button() == Qt::RightButton) {
        // Right click selects first, then opens the item's menu.
        if (item) {
            setCurrentItem(item);
            openMenu(item, event->globalPosition().toPoint());
        }
        return;
    }
    // The base handler runs first so that the selection has changed before itemClicked() reports
    // it.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !item) return;
    itemClicked(item);
    // A channel press arms a channel drag. A node press arms a reorder from its position.
    channelPressed_ = item->parent() ? item : nullptr;
    pressPos_ = event->position().toPoint();
    if (!item->parent()) {
        dragFrom_ = indexOfTopLevelItem(item);
        dragMoved_ = false;
        pressPos_ = event->position().toPoint();
    }
}

void NodeTreeView::mouseMoveEvent(QMouseEvent* event) {
    // A channel drag starts once the pointer has moved the platform's start distance with the left
    // button held. exchange() disarms it so one press starts at most one drag.
    if (channelPressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPos_).manhattanLength() >=
            QApplication::startDragDistance()) {
        // A channel item dragged onto a pane puts it on screen there.
        QTreeWidgetItem* item = std::exchange(channelPressed_, nullptr);
        auto* data = new QMimeData;
        // The payload is the position and channel as ASCII numbers, for example "2 3" for channel
        // 3 of node 2.
        data->setData(kChannelMime, QByteArray::number(item->data(0, kPositionRole).toInt()) + ' ' +
                                        QByteArray::number(item->data(0, kChannelRole).toInt()));
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (dragFrom_ >= 0 && !dragMoved_ &&
        (event->position().toPoint() - pressPos_).manhattanLength() >=
            QApplication::startDragDistance()) {
        dragMoved_ = true;
        viewport()->setCursor(Qt::DragMoveCursor);
    }
    // While a node reorder is armed, the base move handler is skipped, so dragging does not change
    // the selection.
    if (dragFrom_ < 0) QTreeWidget::mouseMoveEvent(event);
}

void NodeTreeView::mouseReleaseEvent(QMouseEvent* event) {
    channelPressed_ = nullptr;
    // The drag state is copied before cancelDrag() so that it is reset on every path, including
    // the early returns below.
    const int from = dragFrom_;
    const bool moved = dragMoved_;
    cancelDrag();
    QTreeWidget::mouseReleaseEvent(event);
    if (from < 0 || !moved || event->button() != Qt::LeftButton) return;
    // Only a node dropped onto another node moves; a channel item or the
    // node itself as target does nothing.
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (!target || target->parent()) return;
    const int onto = indexOfTopLevelItem(target);
    // Dropping a node onto itself does nothing. After a move, the item now at the target position
    // is selected.
    if (onto == from) return;
    applyResult(registry_.move(from, onto));
    setCurrentItem(nodeItem(onto));
}

void NodeTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item && item->parent() && event->button() == Qt::LeftButton) {
        emit channelActivated(item->data(0, kPositionRole).toInt(),
                              item->data(0, kChannelRole).toInt());
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void NodeTreeView::keyPressEvent(QKeyEvent* event) {
    // Escape disarms a pending node reorder without moving anything.
    if (event->key() == Qt::Key_Escape && dragFrom_ >= 0) {
        cancelDrag();
        return;
    }
    // Delete is swallowed on press and acted on at release. Auto-repeat releases are ignored, so a
    // held key deletes at most once.
    if (event->key() == Qt::Key_F2 || event->key() == Qt::Key_Delete) return;
    QTreeWidget::keyPressEvent(event);
}

void NodeTreeView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        QTreeWidgetItem* item = currentItem();
        if (item && !item->parent()) deleteNode(indexOfTopLevelItem(item));
        return;
    }
    QTreeWidget::keyReleaseEvent(event);
}

void NodeTreeView::cancelDrag() {
    // The cursor was set only once the reorder passed the start distance, so it is reset only
    // then.
    if (dragMoved_) viewport()->unsetCursor();
    dragFrom_ = -1;
    dragMoved_ = false;
}

// For a channel item this is the position of its node; with no current item it is −1.
int NodeTreeView::currentNode() const {
    QTreeWidgetItem* item = currentItem();
    if (!item) return -1;
    return item->data(0, kPositionRole).toInt();
}

void NodeTreeView::deleteCurrentNode() {
    const int position = currentNode();
    if (position >= 0) deleteNode(position);
}

void NodeTreeView::deleteNode(int position) {
    if (!registry_.nodes().valid(position)) return;
    // Nothing is removed unless confirm_ answers true.
    if (!confirm_(qs(texts_.text(texts::kRemoveNode)))) return;
    applyResult(registry_.remove(position));
}

void NodeTreeView::openMenu(QTreeWidgetItem* item, const QPoint& globalPos) {
    // Deleting the previous menu keeps at most one menu alive. lastMenu_ keeps the new one alive
    // while its non-blocking popup is open.
    delete lastMenu_;
    auto* menu = new OwnerMenu(this);
    lastMenu_ = menu;
    const int position = item->data(0, kPositionRole).toInt();
    const int channel = item->data(0, kChannelRole).toInt();
    if (channel == 0) {
        connect(menu->addItem(qs(texts_.text(texts::kDeleteNodeMenu))), &QAction::triggered, this,
                [this, position] { deleteNode(position); });
        connect(menu->addItem(qs(texts_.text(texts::kModifyNodeMenu))), &QAction::triggered, this,
                [this, position] { emit modifyRequested(position); });
        OwnerMenu* captions = menu->addSubMenu(qs(texts_.text(texts::kCaptionMenu)));
        // The four caption switches are checkable; their checked state comes from
        // captionSwitches_, and a toggle emits the switch's index 0…3.
        const std::array<Text, 4> switches{texts::kCaptionFps, texts::kCaptionChannel,
                                           texts::kCaptionVideoSize, texts::kCaptionEvent};
        for (size_t i = 0; i < switches.size(); ++i) {
            QAction* action = captions->addItem(qs(texts_.text(switches[i])));
            action->setCheckable(true);
            action->setChecked(captionSwitches_[i]);
            connect(action, &QAction::triggered, this,
                    [this, i] { emit captionSwitchToggled(static_cast<int>(i)); });
        }
    } else {
        const std::array<std::pair<Text, int>, 3> commands{
            std::pair{texts::kStartRecording, 32775}, std::pair{texts::kEditRecordSchedule, 32782},
            std::pair{texts::kModifyRecordingOptions, 32799}};
        // Reads the record to enable the options command, assuming the item's position is valid.
        const NodeRecord& r = registry_.nodes().at(position).record;
        const size_t c = static_cast<size_t>(channel - 1);
        for (const auto& [text, command] : commands) {
            QAction* action = menu->addItem(qs(texts_.text(text)));
            // Options can be changed only while the channel records or is reserved.
            if (command == 32799) action->setEnabled(r.recording[c] != 0 || r.reserved[c] != 0);
            connect(action, &QAction::triggered, this,
                    [this, position, channel, command = command] {
                        emit recordingCommand(position, channel, command);
                    });
        }
        connect(menu->addItem(qs(texts_.text(texts::kDisconnect))), &QAction::triggered, this,
                [this, position, channel] { emit disconnectRequested(position, channel); });
    }
    lastMenu_->popup(globalPos);
}

}  // namespace vtl::manager::ui

namespace vtl::manager::ui {

void NodeTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Only panes are accepted; channel drags from this view and other data are refused.
    if (event->mimeData()->hasFormat(kPaneMime)) event->acceptProposedAction();
}

void NodeTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kPaneMime)) event->acceptProposedAction();
}

void NodeTreeView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(kPaneMime)) return;
    event->acceptProposedAction();
    // The payload is read as the slot number; QByteArray::toInt() gives 0 when it is not a number.
    emit paneDropped(event->mimeData()->data(kPaneMime).toInt());
}

}  // namespace vtl::manager::ui
