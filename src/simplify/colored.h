// The fact-conditioned rebuild: rewrites that hold only under assumptions
// (log(a*b) = log a + log b needs a, b > 0), applied after the rule passes of
// every engine run that has facts in force.
//
// Equalities live in a `ColoredUnionFind` with two layers over the nodes of
// the expression: the base layer for equalities that always hold, the
// colored layer for those that hold under the facts (every base merge is
// repeated there). Nine conditioned rules propose equalities with their side
// conditions; one is adopted in the colored layer only when the facts in
// force entail every condition, and then logged as a step carrying exactly
// those conditions. Congruence closes each layer, and the value is the
// expression rebuilt from the colored representatives.
//
// Entailment of a condition by the facts: the literal facts (Positive(s)
// entails NonZero(s); InDomain(s, d) entails Real for every d but Complex and
// NonZero, NonNegative for NonNegative and Positive, NonZero for NonZero and
// Positive), and beyond them what sign inference derives under the facts and
// the ambient assumptions (assumptions::known_sign_under): Positive(2*p) for
// a positive p, NonZero(x) for a negative x, Real for a real expression.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn {

// Two union-find layers over the nodes of one expression: color 0 (base)
// and color 1 (colored). An id without an entry is its own class.
class ColoredUnionFind {
 public:
  // Every node of `root` (poly_expand::add_subnodes) in its own class.
  ColoredUnionFind(ExprId root, const ExprPool& pool);

  // The representative of `id` in layer `color`, with path compression.
  ExprId find(int color, ExprId id);
  // Makes `into`'s representative the parent of `from`'s in layer `color`;
  // false when they are already one class.
  bool merge_into(int color, ExprId from, ExprId into);
  // Merges the classes of a and b in layer `color`, the root of the larger
  // id under the root of the smaller; a base merge is repeated in the
  // colored layer. False when nothing changed.
  bool merge_congruent(int color, ExprId a, ExprId b);

  // Congruence closure of one layer: nodes of the same kind (and name) whose
  // operands, position by position, share representatives become one class.
  // At most 16 passes; true when something merged.
  bool rebuild(const ExprPool& pool, int color);

  // The expression of `id`'s class rebuilt from representatives of layer
  // `color` (any other color: the ids themselves). A representative met
  // again in the same extraction gives its first rebuilt node.
  ExprId extract(ExprId id, ExprPool& pool, int color);

  // Adds `id` and everything below it to the node set.
  void add_subnodes(ExprId id, const ExprPool& pool);
  // The nodes, in order of insertion.
  const std::vector<ExprId>& nodes() const noexcept { return order_; }
  bool contains(ExprId id) const { return nodes_.contains(id); }

 private:
  absl::flat_hash_map<ExprId, ExprId, ExprIdHash> parent_[2];
  absl::flat_hash_set<ExprId, ExprIdHash> nodes_;
  std::vector<ExprId> order_;
};

namespace poly_expand {

// The result of the rebuild: its steps and the value, and the budget
// refusal that stopped it (recorded in the thread's pending slot as well);
// the value of a stopped rebuild is the point it reached.
struct RebuildResult {
  std::vector<RewriteStep> steps;
  ExprId value = 0;
  std::optional<budget::BudgetError> stop;
};

// The fact-conditioned rebuild of `expr` under `facts` (at most 32
// iterations, each after a budget poll). With no facts nothing can be
// adopted: the value is `expr`.
RebuildResult colored_rebuild(ExprId expr, ExprPool& pool, std::span<const AssumptionFact> facts);

// Whether the facts (and the ambient assumptions) entail `condition`.
bool entailed(const AssumptionFact& condition, std::span<const AssumptionFact> facts, const ExprPool& pool);

// The single argument of a one-argument Func named `name`.
std::optional<ExprId> match_unary(std::string_view name, ExprId id, const ExprPool& pool);

// The names of the nine conditioned rules, in the order they are tried.
std::span<const std::string_view> conditioned_rule_names();

}  // namespace poly_expand
}  // namespace tessaryn
