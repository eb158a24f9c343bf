/*
 * Carries out the operator's changes to the node list and reports each one as a RegistryResult.
 * Every successful add, modify, delete or move ends in saved(), which marks the result changed and
 * hands the whole list to the owner's save function, whose errno lands in saveError. Deletion
 * first asks the ChannelControl to stop each channel that holds a view slot, clearing that
 * channel's slot, displayed and recording flags as it goes. Camera-number lookup and the info text
 * only read the list.
 */
#include "manager/core/node_registry.h"

#include "manager/core/text_format.h"

namespace vtl::manager {

std::string displayName(const NodeRecord& record) {
    // An empty name or the literal "default" falls back to the address, so a node added without a
    // name still shows something distinct in the tree and the info text.
    if (record.name.str().empty() || record.name == "default") return record.address.str();
    return record.name.str();
}

// Keeps references to the list, the control and the texts, so all three must outlive the registry;
// only the save function is moved in and owned.
NodeRegistry::NodeRegistry(NodeList& nodes, ChannelControl& control, SaveFunction save,
                           const TextLookup& texts)
    : nodes_(nodes), control_(control), save_(std::move(save)), texts_(texts) {}

RegistryResult NodeRegistry::saved() {
    RegistryResult result;
    result.changed = true;
    // With no save function the save counts as succeeded and reports 0.
    result.saveError = save_ ? save_(nodes_) : 0;
    return result;
}

RegistryResult NodeRegistry::add(NodeRecord record) {
    // A full list refuses before anything is allocated: unchanged, the warning text in the
    // operator's language, and no save.
    if (nodes_.full()) return {false, texts_.text(texts::kCamerasFull), 0};
    auto node = std::make_unique<Node>();
    node->record = std::move(record);
    nodes_.append(std::move(node));
    return saved();
}

RegistryResult NodeRegistry::modify(int position, NodeRecord record) {
    // An out-of-range position returns the default result: unchanged, no message, no save.
    if (!nodes_.valid(position)) return {};
    nodes_.at(position).record = std::move(record);
    return saved();
}

RegistryResult NodeRegistry::remove(int position) {
    if (!nodes_.valid(position)) return {};
    Node& node = nodes_.at(position);
    for (int channel = 1; channel <= kMaxChannels; ++channel) {
        const size_t c = static_cast<size_t>(channel - 1);
        // A slot of -1 means the channel is not served by any control, so there is nothing to
        // stop.
        if (node.record.viewSlot[c] == -1) continue;
        if (!control_.stopChannel(position, node, channel)) {
            // What was stopped so far stays stopped; the node stays registered.
            RegistryResult result;
            // The list is saved even on refusal, because channels stopped before this one already
            // had their flags cleared; changed stays false.
            result.saveError = save_ ? save_(nodes_) : 0;
            return result;
        }
        node.record.viewSlot[c] = -1;
        node.record.displayed[c] = 0;
        node.record.recording[c] = 0;
    }
    // The node leaves the list only after every served channel has stopped.
    nodes_.take(position);
    return saved();
}

RegistryResult NodeRegistry::move(int from, int onto) {
    // Both positions must exist and differ; NodeList::move decides whether the node lands before
    // or after the target.
    if (!nodes_.valid(from) || !nodes_.valid(onto) || from == onto) return {};
    nodes_.move(from, onto);
    return saved();
}

std::optional<CameraChoice> NodeRegistry::cameraNumber(int k, std::string* message) const {
    // k is 1-based, so k = 3 picks position 2; a node with no usable channels counts as absent.
    if (k < 1 || k > nodes_.count() || nodes_.at(k - 1).record.usableChannels() == 0) {
        if (message) *message = std::string(kNoCamera);
        return std::nullopt;
    }
    return CameraChoice{k - 1, 1};
}

std::string NodeRegistry::infoText(int position) const {
    if (!nodes_.valid(position)) return {};
    const std::string name = displayName(nodes_.at(position).record);
    const std::string cameraName = texts_.text(texts::kInfoCameraName);
    const std::string number = texts_.text(texts::kInfoNumber);
    // The position is shown 1-based, so the node at position 0 reads as Number 1.
    return formatText(kNodeInfoFormat, {cameraName, name, number, int64_t{position + 1}});
}

}  // namespace vtl::manager
