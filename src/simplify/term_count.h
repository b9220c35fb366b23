// The one-level term count of a node: how many terms it gives when it is
// multiplied out, without looking below its own operands. The memoised
// expansion estimate (poly_expand::expansion_estimate) multiplies these
// counts over the factors of a product and takes them for powers, and
// simplify_expanded and the conditioned rewrite pass admit a node for
// expansion by that estimate.
#pragma once

#include <cstdint>

#include "kernel/pool.h"

namespace tessaryn::rules {

// The count that stands for "2^64 - 1 or more".
inline constexpr uint64_t kTermCountSaturated = UINT64_MAX;

// - an Add: the number of its operands;
// - Pow(Add of n operands, Integer k) with 0 <= k <= 2^32 - 1: n^k for
//   k >= 2 and n for k = 0 or 1, saturating at kTermCountSaturated;
// - everything else (a power of a non-sum, a rational, negative or huge
//   exponent, every other kind): 1.
// Reads the pool only; an id the pool never handed out panics
// "ExprPool: ExprId out of range".
uint64_t term_count_estimate(const ExprPool& pool, ExprId id);

// m^k by repeated squaring, saturating at kTermCountSaturated on the first
// multiplication that overflows.
uint64_t saturating_pow(uint64_t m, uint64_t k);

}  // namespace tessaryn::rules
