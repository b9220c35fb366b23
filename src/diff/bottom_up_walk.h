// The bottom-up walk of the differentiators (internal), on an explicit stack
// so that deep expressions do not exhaust the thread's stack.
#pragma once

#include <absl/container/inlined_vector.h>

#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "diff/diff_error.h"
#include "kernel/pool.h"

namespace tessaryn::diff_impl {

// Visits the nodes below `root` children first. A node for which done(id)
// holds is skipped; any other node first lists, through children(id, out),
// the nodes to finish before it (those not done are visited, in order), and
// is then finished by finish(id), after which done(id) holds. The first
// error of children or finish ends the walk. The budget is polled at every
// node: on a refusal (left in the thread's pending slot as well) the walk
// ends at once and answers it, and the caller must not use what it
// computed; nothing when the walk completed.
template <class Done, class Children, class Finish>
std::expected<std::optional<budget::BudgetError>, DiffError> walk_bottom_up(ExprId root, Done&& done,
                                                                            Children&& children, Finish&& finish) {
  struct Frame {
    ExprId node;
    bool expanded;
  };
  absl::InlinedVector<Frame, 32> stack{{root, false}};
  std::vector<ExprId> kids;
  // Written out: completion is the caller's state (done), and children and
  // finish may fail with a DiffError.
  while (!stack.empty()) {
    Frame& fr = stack.back();
    const ExprId id = fr.node;
    if (done(id)) {
      stack.pop_back();
      continue;
    }
    if (auto polled = budget::poll(); !polled) return std::optional<budget::BudgetError>(polled.error());
    if (!fr.expanded) {
      fr.expanded = true;
      kids.clear();
      if (auto c = children(id, kids); !c) return std::unexpected(c.error());
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (!done(*it)) stack.push_back({*it, false});
      }
      continue;
    }
    if (auto f = finish(id); !f) return std::unexpected(f.error());
    stack.pop_back();
  }
  return std::nullopt;
}

}  // namespace tessaryn::diff_impl
