// Bounded polynomial expansion: the pre-pass of simplify_expanded.
//
// The pre-pass walks an expression to the products and integer powers that
// have something to multiply out, expands each such node as a whole
// polynomial with rational coefficients (FLINT's multivariate integer
// polynomials with one common denominator), and rebuilds the expanded form
// as an expression, logging one step "expand_polynomial" per expanded node.
//
// Polynomial variables ("generators") are the commutative symbols of the
// node (not I, not "∞") and its commutative function applications, which
// stand for themselves (sin(t) * (x + 1)^2 expands with sin(t) as a
// variable). A node that holds anything else -- a float, a power with an
// exponent that is not a positive integer, a non-commutative factor -- is
// declined and left to the rule engine.
//
// Limits. Every product and power is admitted before it is computed:
//
//   | what                                  | limit                          |
//   |---------------------------------------|--------------------------------|
//   | exponent of a power                   | 2 <= n < 2^32 (n = 1: the base)|
//   | terms of any result (estimated)       | 2^18                           |
//   | coefficient products of one product   | 2^30                           |
//   | coefficient growth n * bits           | 65,536 bits                    |
//   | memory of a result (estimated)        | from 1 MiB, the budget's bytes |
//   | cancel flag, deadline, steps          | before every power and product |
//
// The term estimate of a result is the smallest of the plain bound (t * o
// for a product, C(n + t - 1, t - 1) for a power of t terms), the dense
// bound (the product over the variables of degree + 1) and the total-degree
// bound (C(D + k, k) for total degree D in k variables). A node declined by a
// size limit is recorded as an expansion-limit event of the pool (a step
// "expand_pow_limit_reached" or "expand_mul_limit_reached" of the run); a
// refusal of the budget stops the pre-pass, which then leaves every later
// node unchanged.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::poly_expand {

inline constexpr uint64_t kMaxExpandedTerms = uint64_t{1} << 18;
inline constexpr uint64_t kMaxTermProducts = uint64_t{1} << 30;
inline constexpr uint64_t kMaxCoefficientBits = 65536;

// The memoised estimate of the work an expression holds: 0 exactly when it
// holds no product with a sum among its factors and no power of a sum with
// an integer exponent of at least 2 (outside function arguments). The
// factors of a product and powers are counted by rules::term_count_estimate.
using EstimateCache = absl::flat_hash_map<ExprId, uint64_t, ExprIdHash>;
uint64_t expansion_estimate(ExprId id, const ExprPool& pool, EstimateCache& cache);

// The state of one pre-pass run.
struct PassState {
  ExprPool& pool;
  EstimateCache estimates;
  absl::flat_hash_map<ExprId, ExprId, ExprIdHash> memo;
  std::vector<RewriteStep> steps;
  // The budget refusal that stopped the run (recorded in the thread's
  // pending slot as well): every later node is left as it is.
  std::optional<budget::BudgetError> stop;
};

// The pre-pass of `node`: its expanded form, steps appended to state.steps.
ExprId expand_pass(ExprId node, PassState& state);

// The expanded form of a product or power as a whole polynomial, or nothing
// when it is declined (size limits, non-polynomial parts, budget). Records
// the limit event of a size refusal.
std::optional<ExprId> expand_node(ExprId node, ExprPool& pool);
// expand_node, or the budget refusal that stopped the expansion (recorded
// in the thread's pending slot as well), where expand_node declines.
std::expected<std::optional<ExprId>, budget::BudgetError> expand_node_or_stop(ExprId node, ExprPool& pool);

// The polynomial of `node` as a list of terms (coefficient, then the
// generator powers), for tests and comparisons: each term is (numerator,
// denominator, exponents by generator), generators in the order returned.
struct ExpandedTerms {
  std::vector<ExprId> generators;
  struct Term {
    Integer numerator;
    Integer denominator;
    std::vector<uint32_t> exponents;
  };
  std::vector<Term> terms;
};
std::optional<ExpandedTerms> expand_to_terms(ExprId node, ExprPool& pool);

}  // namespace tessaryn::poly_expand
