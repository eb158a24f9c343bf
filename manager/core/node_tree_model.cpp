/*
 * Turns the node list into the items a tree view draws. build makes one item per node in list
 * order, and refresh replaces a single node's item. setExpanded writes the expand flag into the
 * node record before refreshing, so a later build keeps it. Each channel item takes its image from
 * channelImage, which ranks runtime alarms above the stored display, recording and schedule flags.
 */
#include "manager/core/node_tree_model.h"

#include "manager/core/node_registry.h"
#include "manager/core/text_format.h"

namespace vtl::manager {

TreeImage channelImage(const Node& node, int channel) {
    if (channel < 1 || channel > kMaxChannels) return TreeImage::Idle;
    const size_t c = static_cast<size_t>(channel - 1);
    const NodeRecord& r = node.record;
    // The order of these checks decides which state wins: a channel that lost its connection shows
    // that image even while it is displayed and recording.
    if (node.runtime.connectionLost[c]) return TreeImage::ConnectionLost;
    if (node.runtime.motionEvent[c]) return TreeImage::MotionEvent;
    if (node.runtime.inputEvent[c]) return TreeImage::InputEvent;
    const bool shown = r.displayed[c] != 0;
    if (r.recording[c] != 0) return shown ? TreeImage::ShownRecorded : TreeImage::Recorded;
    // The schedule flag counts only when the channel is not recording; for example recording 0,
    // reserved 1 and displayed 1 gives ScheduledShown.
    if (r.reserved[c] != 0) return shown ? TreeImage::ScheduledShown : TreeImage::ScheduledIdle;
    return shown ? TreeImage::Shown : TreeImage::Idle;
}

TreeNodeItem NodeTreeModel::itemFor(const Node& node) {
    TreeNodeItem item;
    item.label = displayName(node.record);
    item.expanded = node.record.treeExpanded != 0;
    // Only usable channels get items, so a node with two usable channels shows "CH #1" and "CH #2"
    // whatever the size of its arrays.
    for (int channel = 1; channel <= node.record.usableChannels(); ++channel)
        item.channels.push_back(
            {formatText("CH #%d", {int64_t{channel}}), channel, channelImage(node, channel)});
    return item;
}

void NodeTreeModel::build(const NodeList& nodes) {
    items_.clear();
    for (int position = 0; position < nodes.count(); ++position)
        items_.push_back(itemFor(nodes.at(position)));
}

void NodeTreeModel::refresh(const NodeList& nodes, int position) {
    // A position outside the list, or beyond the items built so far (the list grew since the last
    // build), rebuilds everything instead of indexing past items_.
    if (!nodes.valid(position) || position >= nodeCount()) return build(nodes);
    items_[static_cast<size_t>(position)] = itemFor(nodes.at(position));
}

void NodeTreeModel::setExpanded(NodeList& nodes, int position, bool expanded) {
    if (!nodes.valid(position)) return;
    nodes.at(position).record.treeExpanded = expanded ? 1 : 0;
    refresh(nodes, position);
}

}  // namespace vtl::manager
