// The three folding passes that follow an e-graph extraction: exact integer
// powers, like terms of sums, and the identity and constant-folding rules of
// the rewrite engine.
//
// Each pass works bottom-up over Add, Mul, Pow and Func nodes and leaves
// every other node (numbers, symbols, and Piecewise, Predicate, Forall,
// Exists, BigO and RootSum with everything below them) as it is. A pass
// takes a memo from node to result that the caller makes empty; through it
// each distinct node is processed once. Walks use explicit stacks, so
// expressions of any depth are folded.
//
// The passes poll the calling thread's budget (budget::poll) and answer
// the first refusal met (a poll's, or the byte limit's refusal of an exact
// power), recorded in the thread's pending slot as well, in place of a
// value.
//
// A pass leaves the result of its own root out of the memo; its _memo form
// answers the memo's entry for the root when there is one, else runs the
// pass and enters the root's result (unless the budget stopped it). The
// driver calls only the _memo forms.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn::egraph {

using FoldMemo = absl::flat_hash_map<ExprId, ExprId>;
// A pass's result, or the budget refusal that stopped it.
using Folded = std::expected<ExprId, budget::BudgetError>;
using Flattened = std::expected<std::vector<ExprId>, budget::BudgetError>;

// The largest exact power the first pass computes, in bits of the result
// (an upper estimate, exponent times the bit length of the base): 2^26 bits,
// 8 MiB. Larger powers, and powers the process could not map, stay powers;
// a power the frame's byte limit does not admit stops the pass.
inline constexpr std::uint64_t kMaxFoldedPowerBits = std::uint64_t{1} << 26;
// The most rewrites the basic pass makes at one node (each rewrite only
// shrinks or folds, so real inputs need a handful).
inline constexpr std::uint32_t kMaxBasicRewrites = 64;

// Integer powers: 1^e = 1 and (-1)^e = ±1 for every integer e; b^e exactly
// for 0 <= e <= 2^32 - 1 within the size limit above; sqrt of an integer
// through the rewrite engine's sqrt_integer rule.
Folded fold_integer_powers(ExprId id, ExprPool& pool, FoldMemo& memo);
Folded fold_integer_powers_memo(ExprId id, ExprPool& pool, FoldMemo& memo);

// Like terms of sums: symbols and products (64-bit integer)·symbol are
// collected per symbol with exact coefficient sums.
Folded merge_like_terms(ExprId id, ExprPool& pool, FoldMemo& memo);
Folded merge_like_terms_memo(ExprId id, ExprPool& pool, FoldMemo& memo);

// Re-flattening of sums and products, then the rules add_zero, mul_zero,
// mul_one, pow_zero, pow_one and const_fold at each node until none
// rewrites or a rewrite comes back, once normalised, to the node it started
// from (at most kMaxBasicRewrites rewrites per node).
Folded fold_basic(ExprId id, ExprPool& pool, FoldMemo& memo);
Folded fold_basic_memo(ExprId id, ExprPool& pool, FoldMemo& memo);

// The operands of the sum `id`, in order, each passed through
// fold_basic_memo with `memo`; an operand whose folded form is a sum
// contributes that sum's operands, in their order, in its place (one level:
// folded sums are flat). A node that is not a sum is read as a sum of one
// operand. flattened_factors is the same for products. fold_basic builds
// every sum and product from these lists. A refusal folding an operand is
// the answer.
Flattened flattened_terms(ExprId id, ExprPool& pool, FoldMemo& memo);
Flattened flattened_factors(ExprId id, ExprPool& pool, FoldMemo& memo);

}  // namespace tessaryn::egraph
