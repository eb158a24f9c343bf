#pragma once
// The registry operations on the node list: add, modify, delete, move by
// drag, camera-number lookup and the node information text. Every change is
// saved at once through the save function the owner gives.

#include <functional>
#include <optional>
#include <string>

#include "manager/core/node_list.h"
#include "manager/core/texts.h"

namespace vtl::manager {

// Stops the control that serves a channel on screen or in the background.
// The owner also closes a running recording and deregisters a schedule.
class ChannelControl {
  public:
    virtual ~ChannelControl() = default;
    // `position` is the node's list position, `channel` 1…4. False when the
    // control could not be stopped.
    virtual bool stopChannel(int position, const Node& node, int channel) = 0;
};

struct RegistryResult {
    bool changed = false;
    // A warning for the operator (already in the operator's language), or empty.
    std::string message;
    // 0, or the errno of the save that followed the change.
    int saveError = 0;
};

struct CameraChoice {
    int position = 0;
    int channel = 1;
};

class NodeRegistry {
  public:
    using SaveFunction = std::function<int(const NodeList&)>;

    NodeRegistry(NodeList& nodes, ChannelControl& control, SaveFunction save,
                 const TextLookup& texts);

    NodeList& nodes() { return nodes_; }
    const NodeList& nodes() const { return nodes_; }

    // Appends a node filled by the add dialog; refused with text 127 when
    // the list is full.
    RegistryResult add(NodeRecord record);
    // Replaces the stored part of the node at `position`.
    RegistryResult modify(int position, NodeRecord record);
    // Stops every control serving one of the node's channels, then removes
    // it. The first control that cannot be stopped ends the deletion there
    // and the node stays registered.
    RegistryResult remove(int position);
    // A node dragged onto another node: upwards it lands before the target,
    // downwards after it. Onto itself, nothing.
    RegistryResult move(int from, int onto);

    // Camera number k (1…16): the first channel of the k-th node; "Sorry!! No
    // Camera" when there is no such node or it has no channel.
    std::optional<CameraChoice> cameraNumber(int k, std::string* message) const;

    // "Camrea Info:\n Camera Name : <name>\n Number : <position + 1>".
    std::string infoText(int position) const;

  private:
    RegistryResult saved();

    NodeList& nodes_;
    ChannelControl& control_;
    SaveFunction save_;
    const TextLookup& texts_;
};

// The name shown for a node: its address when the name is empty or "default".
std::string displayName(const NodeRecord& record);

}  // namespace vtl::manager
