// Root sums written out as logarithms and arctangents, the clean-up passes
// after such an expansion, and sums of sparse rational term maps.
//
// A RootSum {P(v), v, B} stands for Σ B over the roots of P. When P splits
// over ℚ into linear and quadratic pieces (rational roots found among small
// divisors, biquadratics x⁴ + a·x² + b split by square roots), each
// rational root gives B at that root, each real pair of a quadratic the
// body at both roots, and each complex-conjugate pair twice the real part
// of B at one root. Whether a quadratic has a double, real or complex pair
// is decided by the exact sign of its discriminant. The imaginary part of
// a logarithm becomes an arctangent of a polynomial argument (continuous
// on the real line); a complex pair whose logarithm has no such form
// refuses the expansion, and the caller keeps its RootSum.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn::rootsum_expand {

// x − root, root rational.
struct LinearPiece {
  ExprId root = 0;
};
// x² + p·x + q with disc = p² − 4q (rational, or with square roots for the
// factors of a biquadratic).
struct QuadraticPiece {
  ExprId p = 0;
  ExprId q = 0;
  ExprId disc = 0;
};
using RootPiece = std::variant<LinearPiece, QuadraticPiece>;

// The pieces of a trimmed polynomial over ℚ: recursively a rational root
// among ±p/q, p | a₀ and q | L with both at most 4096 (pieces of the
// quotient first, then the root), a quadratic as one piece, a biquadratic
// x⁴ + a·x² + b by split_biquadratic; nothing for anything else (an
// untrimmed input included). Empty for constants.
std::optional<std::vector<RootPiece>> split_rational_poly(std::span<const Rational> p, ExprPool& pool);
std::pair<RootPiece, RootPiece> split_biquadratic(const Rational& a, const Rational& b, ExprPool& pool);

// An exact square root of q: a rational when q is a square, sqrt(q) for
// negative q, else (c/d)·sqrt(m) with the square factors of m = n·d
// (q = n/d) pulled out.
ExprId sqrt_rational(const Rational& q, ExprPool& pool);
// sqrt_rational of a number node, else sqrt(e).
ExprId sqrt_expr(ExprId e, ExprPool& pool);
// −e with the sign pushed into numbers, sums and the first numeric factor
// of a product.
ExprId negate(ExprId e, ExprPool& pool);
// The positive divisors of |n| in increasing order for 1 ≤ |n| ≤ 4096;
// empty otherwise.
std::vector<Integer> small_divisors(const Integer& n);

// The exact sign (−1, 0, 1) of a constant r₁ + r₂·√q (rational r₁, r₂ and
// q ≥ 0, in any of the node shapes the splitter builds); nothing for other
// expressions.
std::optional<int> exact_sign(ExprId e, const ExprPool& pool);

// e at v = re + i·im (re, im real and free of v): (real part, imaginary
// part), or nothing outside sums, products, integer powers within ±64 and
// logarithms.
std::optional<std::pair<ExprId, ExprId>> complex_parts(ExprId e, ExprId v, ExprId re, ExprId im, ExprPool& pool);
std::pair<ExprId, ExprId> complex_mul(ExprId a, ExprId b, ExprId c, ExprId d, ExprPool& pool);
std::optional<std::pair<ExprId, ExprId>> complex_pow(ExprId a, ExprId b, int64_t n, ExprPool& pool);
// log(a + i·b) = (½·log(a² + b²), θ): θ = 0 for b = 0, atan(b/a) for a
// constant a, −atan(a/b) (the same up to a constant) for a constant b;
// nothing when both depend on a symbol (no continuous one-argument form).
std::optional<std::pair<ExprId, ExprId>> complex_log(ExprId a, ExprId b, ExprPool& pool);

// Every RootSum of e written out; nothing when one of them cannot be, the
// budget's refusal when it stops the expansion.
std::expected<std::optional<ExprId>, budget::BudgetError> expand_root_sums_or_stop(ExprId e, ExprPool& pool);
// Whether e contains a RootSum node; the budget's refusal when it stops
// the search.
std::expected<bool, budget::BudgetError> contains_root_sum_or_stop(ExprId e, const ExprPool& pool);

// sqrt(u)^n → u^⌊n/2⌋ (·sqrt(u) for odd n), |n| ≥ 2, bottom-up.
ExprId reduce_sqrt_powers(ExprId e, ExprPool& pool);
// Terms of every sum that differ only by a rational factor merged, in
// order of first occurrence; exponents are left as they are.
ExprId collect_like_terms(ExprId e, ExprPool& pool);

// Sparse rational vectors indexed by signed 64-bit keys (also the truncated
// Laurent series at the places of a curve).
using TermMap = std::map<int64_t, Rational>;
// a + b entrywise, without zero entries.
TermMap clone_term_map(const TermMap& a, const TermMap& b);

}  // namespace tessaryn::rootsum_expand
