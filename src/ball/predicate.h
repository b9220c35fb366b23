// Three-valued decision of predicates and folding of decided predicates.
//
// A predicate is true or false only when exact arithmetic (on numeric
// leaves) or rigorous ball arithmetic proves it; everything else is unknown.
// Folding rewrites every predicate it can decide into the True or False node
// and drops the Piecewise branches that can no longer be taken.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::eval_const {

inline constexpr uint8_t kFalse = 0;
inline constexpr uint8_t kTrue = 1;
inline constexpr uint8_t kUnknown = 2;

// The truth of a predicate of `kind` on `args`.
uint8_t decide_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);
// A truth, or the refusal of a budget stop (also recorded in the pending
// slot).
using CheckedTruth = std::expected<uint8_t, budget::BudgetError>;
// decide_predicate of the comparison `left kind right` (Lt, Le, Gt, Ge, Eq,
// Ne), answering a budget stop of its ball evaluations as its refusal where
// decide_predicate answers unknown.
CheckedTruth decide_comparison_or_stop(PredicateKind kind, ExprId left, ExprId right, const ExprPool& pool);
// The truth of a Predicate node; unknown for every other node.
uint8_t predicate_truth(const ExprPool& pool, ExprId id);
// `id` with every decidable predicate folded (the same id when nothing
// changed, and when the budget stops the walk: the refusal is then in the
// pending slot).
ExprId fold_decided_predicates(ExprPool& pool, ExprId id);

}  // namespace tessaryn::eval_const
