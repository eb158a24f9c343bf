/*
 * Keeps the nodes in a fixed array of owning pointers; append, take and move leave slots 0 to
 * count_ − 1 filled and the rest empty.
 */
#include "manager/core/node_list.h"

#include <algorithm>

namespace vtl::manager {

bool NodeList::append(std::unique_ptr<Node> node) {
    if (full() || !node) return false;
    nodes_[static_cast<size_t>(count_++)] = std::move(node);
    return true;
}

std::unique_ptr<Node> NodeList::take(int position) {
    if (!valid(position)) return nullptr;
    auto first = nodes_.begin() + position;
    std::unique_ptr<Node> node = std::move(*first);
    std::move(first + 1, nodes_.begin() + count_, first);
    --count_;
    return node;
}

// With A B C D, moving 1 to 3 gives A C D B; moving 3 to 1 gives A D B C.
void NodeList::move(int from, int to) {
    if (!valid(from) || !valid(to) || from == to) return;
    auto base = nodes_.begin();
    if (from < to)
        std::rotate(base + from, base + from + 1, base + to + 1);
    else
        std::rotate(base + to, base + from, base + from + 1);
}

void NodeList::clear() {
    for (auto& node : nodes_)
        node.reset();
    count_ = 0;
}

}  // namespace vtl::manager
