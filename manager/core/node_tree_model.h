#pragma once
// The node tree without a window: one item per node in list order, labelled
// with the node's name, and under it "CH #1" … "CH #n" for its channels, each
// with the image of its state. The tree view draws exactly this.

#include <string>
#include <vector>

#include "manager/core/node_list.h"

namespace vtl::manager {

// Item images, in the order the view draws them.
enum class TreeImage : int {
    Node = 0,
    Idle = 1,
    Shown = 2,
    Recorded = 3,
    ShownRecorded = 4,
    MotionEvent = 5,
    InputEvent = 6,
    ScheduledIdle = 7,
    ScheduledShown = 8,
    ConnectionLost = 9,
};

// The image of channel 1…4 of `node` from its displayed, recording, event,
// schedule and connection states: a lost connection first, then events, then
// what is on screen and recorded.
TreeImage channelImage(const Node& node, int channel);

struct TreeChannelItem {
    std::string label;  // "CH #%d"
    int channel = 1;    // travels with the item
    TreeImage image = TreeImage::Idle;
};

struct TreeNodeItem {
    std::string label;
    TreeImage image = TreeImage::Node;
    bool expanded = false;
    std::vector<TreeChannelItem> channels;
};

class NodeTreeModel {
  public:
    // Rebuilds every item from the list.
    void build(const NodeList& nodes);
    // Recomputes the items of one node (after a change of its state).
    void refresh(const NodeList& nodes, int position);

    const std::vector<TreeNodeItem>& items() const { return items_; }
    int nodeCount() const { return static_cast<int>(items_.size()); }

    // The expand state is stored with the node.
    void setExpanded(NodeList& nodes, int position, bool expanded);

    static TreeNodeItem itemFor(const Node& node);

  private:
    std::vector<TreeNodeItem> items_;
};

}  // namespace vtl::manager
