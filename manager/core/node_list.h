#pragma once
// The registered nodes in list order: at most 50, always contiguous from
// position 0. Position + 1 is the node's number shown to the operator and
// the number of its section in the node file.

#include <array>
#include <memory>

#include "manager/core/node.h"

namespace vtl::manager {

class NodeList {
  public:
    static constexpr int kMaxNodes = 50;

    int count() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kMaxNodes; }
    bool valid(int position) const { return position >= 0 && position < count_; }

    Node& at(int position) { return *nodes_[static_cast<size_t>(position)]; }
    const Node& at(int position) const { return *nodes_[static_cast<size_t>(position)]; }

    // Appends at the next free position; false when the list is full.
    bool append(std::unique_ptr<Node> node);
    // Takes the node out; the later nodes move up by one position.
    std::unique_ptr<Node> take(int position);
    // Moves the node at `from` so that it ends up at position `to`.
    void move(int from, int to);
    void clear();

  private:
    std::array<std::unique_ptr<Node>, kMaxNodes> nodes_;
    int count_ = 0;
};

}  // namespace vtl::manager
