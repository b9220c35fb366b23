// Associative-commutative pattern matching: every place in an expression
// where a pattern matches, with the bindings of the pattern's wildcards.
//
// Sums and products match up to the order of their operands (down to depth
// 5 of the pattern; deeper ones positionally), and a sum or product pattern
// that ends in a wildcard lets that wildcard absorb the operands left over.
// The arrangement search is a backtracking assignment of pattern operands to
// target positions in ascending order, so it finds the first arrangement in
// lexicographic order while abandoning every prefix that already fails,
// instead of trying the t! permutations one by one.
//
// Bounds. The search makes at most `max_attempts` node comparisons per
// subexpression of the target; a subexpression that needs more counts as not
// matching and `truncated` is set. Every 256 comparisons the search polls
// the budget (budget::stop_requested); on a stop it ends at once with
// `stopped` set and the refusal left in the calling thread's slot, and its
// list of matches is not an answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::matcher {

using Bindings = std::map<std::string, ExprId, std::less<>>;

inline constexpr uint64_t kDefaultMaxAttempts = 200'000;
inline constexpr uint32_t kCommutativeDepth = 6;  // below this depth sums and products match up to order

struct MatchResult {
  std::vector<Bindings> matches;  // one per matching subexpression, in visiting order
  bool truncated = false;         // some subexpression ran out of comparisons
  std::optional<budget::BudgetError> stop;  // the refusal when the budget stopped the search
};

// The search state of one call: the comparison allowance and the outcome flags.
struct SearchState {
  ExprPool& pool;
  uint8_t flags;
  uint64_t attempts_left;
  bool exhausted = false;
  bool stopped = false;
  std::optional<budget::BudgetError> refusal{};  // the budget's refusal once stopped
  uint32_t poll = 0;
  // Counts one comparison; false when the allowance is used up or the budget stopped.
  bool tick();
};

bool bind(Bindings& b, const std::string& name, ExprId id);

std::optional<Bindings> match_node(ExprId pattern, ExprId target, const Bindings& b, uint32_t depth, SearchState& s);
std::optional<Bindings> match_in_order(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                       const Bindings& b, uint32_t depth, SearchState& s);
std::optional<Bindings> match_commutative(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                          const Bindings& b, uint32_t depth, bool is_sum, SearchState& s);
std::optional<Bindings> match_with_rest(std::span<const ExprId> pattern, std::span<const ExprId> target,
                                        const Bindings& b, uint32_t depth, bool is_sum, SearchState& s);

// Every match of `pattern` in `target`: a pre-order, left-to-right walk of
// the distinct subexpressions of `target` (each tried once).
MatchResult find_matches(ExprId pattern, ExprId target, ExprPool& pool, bool wildcards,
                         uint64_t max_attempts = kDefaultMaxAttempts);

}  // namespace tessaryn::matcher
