// Freeing trees of any depth without recursion.
#pragma once

#include <utility>
#include <vector>

namespace tessaryn::egraph {

// Takes apart the subtrees in `children` (a node's list of child nodes,
// each holding its own list in the member `child_list`): the lists are moved
// to an explicit stack and freed from there, so each node is destroyed with
// no children left and the depth of the tree never reaches the call stack.
template <class Node>
void dismantle_children(std::vector<Node>& children, std::vector<Node> Node::*child_list) {
  std::vector<std::vector<Node>> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    std::vector<Node> current = std::move(pending.back());
    pending.pop_back();
    for (Node& n : current)
      if (!(n.*child_list).empty()) pending.push_back(std::move(n.*child_list));
    // `current` now holds only nodes without children.
  }
}

}  // namespace tessaryn::egraph
