// Small exact tools shared by the substitution routes: expressions read as
// polynomials in one generator node with expression coefficients, rational
// square roots, rational points on conics, the rewriting of an expression in
// the variable u of a substitution u^n = P, and the stretches of a sampled
// line where a condition holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn {

namespace radical_subst {

// The largest power of the generator a polynomial map may hold.
inline constexpr uint64_t kMaxPolyMapExponent = 256;

// Exponent -> coefficient (an expression free of the generator). Ordered, so
// iteration is reproducible; absent exponents are zero.
using PolyMap = std::map<uint64_t, ExprId>;

// e as a polynomial in the node g: sums, products and non-negative integer
// powers of g and of g-free parts; nothing for anything else that contains g
// or beyond kMaxPolyMapExponent. Coefficients are built by the canonical Add
// and Mul, not simplified. Shared nodes are read once.
std::optional<PolyMap> coefficients_in(ExprId e, ExprId g, ExprPool& pool);
PolyMap poly_map_mul(const PolyMap& a, const PolyMap& b, ExprPool& pool);

// The rational square root of q, or nothing (q < 0 or not a square).
std::optional<Rational> rational_sqrt(const Rational& q);

// A rational point (t, y) on y^2 = A t^2 + B t + C, Δ = B^2 - 4AC: the root
// ((√Δ - B)/(2A), 0) when √Δ is rational and A ≠ 0, otherwise the first
// t = k/d (d = 1..12 outer, k = -144..144 inner) with a positive square value.
std::optional<std::pair<Rational, Rational>> conic_rational_point(const Rational& A, const Rational& B,
                                                                  const Rational& C, const Rational& delta);

}  // namespace radical_subst

namespace log_case {

struct Interval {
  double lo = 0;
  double hi = 0;
};

// The runs of consecutive points where the predicate holds, each shrunk by
// 12 % of its width at both ends, kept when wider than 0.2; the three widest
// (stable order for equal widths).
std::vector<Interval> admissible_intervals(const std::vector<double>& points,
                                           const std::function<bool(double)>& predicate);

// e with every occurrence of P^(p/q) replaced by u^(n·p/q) (sqrt(P) and
// cbrt(P) too); nothing when x occurs other than through P, when an exponent
// does not give an integer power of u, or when that power leaves the 32-bit
// range. Shared nodes are rewritten once.
std::optional<ExprId> rewrite_through_radicand(ExprId e, ExprId x, ExprId P, int64_t n, ExprId u, ExprPool& pool);

}  // namespace log_case
}  // namespace tessaryn
