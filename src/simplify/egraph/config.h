// The settings of the e-graph simplifier.
#pragma once

#include <cstdint>
#include <optional>

namespace tessaryn::egraph {

// Eight settings, in this order. No combination is refused: zero counts and
// a zero node limit are ordinary settings.
struct EgraphConfig {
  std::uint64_t shrink_iters = 5;      // iterations of each shrink run line
  std::uint64_t explore_iters = 3;     // iterations of each explore run line
  std::uint64_t const_fold_iters = 3;  // iterations of each const-fold run line
  // Most distinct nodes an input may have; a larger input comes back
  // unchanged with the step "egraph_node_limit_exceeded".
  std::optional<std::uint64_t> node_limit{};
  // Caps each of the three iteration counts.
  std::optional<std::uint64_t> iter_limit{};
  bool include_trig_rules = true;     // the Pythagorean rewrites, and the explore-trig run
  bool include_log_exp_rules = true;  // the explore-log run (no rule is written for it)
  bool disjoint_schedule = true;      // match-disjoint rulesets instead of the combined ones

  // The three counts after the iteration cap.
  std::uint64_t effective_shrink() const noexcept { return capped(shrink_iters); }
  std::uint64_t effective_explore() const noexcept { return capped(explore_iters); }
  std::uint64_t effective_const_fold() const noexcept { return capped(const_fold_iters); }

 private:
  std::uint64_t capped(std::uint64_t n) const noexcept { return iter_limit && *iter_limit < n ? *iter_limit : n; }
};

}  // namespace tessaryn::egraph
