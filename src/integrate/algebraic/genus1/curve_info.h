// Small helpers beside the elliptic logarithmic part that other square-root
// routes use too: a double-precision evaluator of the expressions that
// integration produces, for the numeric checks of candidate antiderivatives,
// a one-line description of the curve y^2 = P for messages, and the
// enumeration of all orderings of a short list (for the positive-
// semidefinite decomposition of the real-algebra code, which runs over every
// permutation of n indices).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "integrate/risch/qpoly_ops.h"
#include "kernel/pool.h"

namespace tessaryn::genus1_log {

// The value of e at var = t in double precision: numbers, sums, products,
// powers (C pow) and the one-argument functions exp, log, sqrt and cbrt.
// Nothing for any other node (another symbol, a float, another function,
// piecewise, predicates, quantifiers, BigO, RootSum) or when an operand has
// none. There is no domain check: log or sqrt of a negative value is a NaN,
// which is present; callers test finiteness.
std::optional<double> eval_at_point(ExprId e, ExprId var, const ExprPool& pool, double t);

// "on y² = P, deg P = {d} squarefree ⇒ genus {g}" for a squarefree P, else
// "on y² = P, deg P = {d}, genus not determined (P is not squarefree, so
// ⌊(deg P − 1)/2⌋ does not describe the normalised curve)"; d is -1 for the
// zero polynomial.
std::string describe_curve(const RatUniPoly& P);

}  // namespace tessaryn::genus1_log

namespace tessaryn::psd {

// The longest list all_permutations orders (10! = 3628800 lists).
inline constexpr std::size_t kMaxPermutationItems = 10;

// Appends to out every ordering of items that keeps the first `depth`
// entries in place, by exchange and recursion: for j = depth … n − 1,
// exchange items[depth] and items[j], recurse with depth + 1, exchange back;
// at depth = n a copy of items is appended. From depth 0 that is all n!
// orderings, the unchanged list first; a depth above n appends nothing;
// items are left as they were. False (and out as it was) for a list longer
// than kMaxPermutationItems or when the budget stops the enumeration (the
// refusal then waits in the thread's slot).
bool all_permutations(std::vector<std::uint64_t>& items, unsigned depth, std::vector<std::vector<std::uint64_t>>& out);

}  // namespace tessaryn::psd
