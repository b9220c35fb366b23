// The folder src/integrate/algebraic/sqrt_tower holds square-root towers: weighted square-root
// integrals by radicand degree, the Risch equation b' + (P'/2P)·b = B, radicands of degree three
// and above with certified verdicts, residue fields and conjugate places, tower arithmetic.
//
// Exact arithmetic in square-root towers K = ℚ(α)(y), α a root of m(t) of
// degree n ≥ 2 and y² = P(α): one simple extension ℚ(θ) for the tower (a
// primitive element with its minimal polynomial, α and y written in θ), and
// for a quadratic base α² = d the field holding all four roots
// ±√(p0 ± p1·√d) (degree 4 when one exists, else degree 8). Also the small
// dense-polynomial helpers these use (difference, composition modulo a
// polynomial, denesting of √(a + b·√d)) and the exact rational square root.
//
// Polynomials are dense rationals, constant term first; every result is
// trimmed. Nothing here touches the pool or fails loudly: a construction
// that does not apply is absent. The `_or_stop` forms answer a budget stop
// of their exact products, divisions and eliminations as the budget's
// refusal (also recorded in the thread's slot); the plain forms answer
// nothing then, the refusal recorded. Sizes are fixed by the callers
// (n = 2 and 4), so every system solved here is at most 16 × 16.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "poly/ratunipoly.h"

namespace tessaryn::alg_tower {

// The element a(α) + b(α)·y.
struct TowerElem {
  RatUniPoly a;
  RatUniPoly b;
};

// θ generates the tower: minpoly(θ) = 0, alpha(θ) = α, y(θ) = y. minpoly is
// monic of degree 2n; it is the minimal polynomial of θ only when the
// tower is a field (it is not tested for irreducibility here).
struct PrimitiveElement {
  RatUniPoly minpoly;
  RatUniPoly alpha;
  RatUniPoly y;
};

// A degree-4 field ℚ(θ) holding all four roots of the quartic
// t⁴ − 2·p0·t² + (p0² − d·p1²): roots are the four distinct roots of
// minpoly in ℚ(θ), the images of θ under y ↦ −y and under α ↦ −α.
struct SplittingField4 {
  RatUniPoly minpoly;
  RatUniPoly alpha;
  RatUniPoly y;
  std::vector<RatUniPoly> roots;
};

// The degree-8 field ℚ(θ) = ℚ(α, y, ȳ) with ȳ² = p0 − p1·α.
struct SplittingField8 {
  RatUniPoly minpoly;
  RatUniPoly alpha;
  RatUniPoly y;
  RatUniPoly ybar;
};

// The largest modulus degree the tower constructions accept.
inline constexpr int64_t kMaxBaseDegree = 8;

// x with Σ x_j·columns[j] = rhs (each read at 0 … n−1) by qmat::rref, or
// absent when the matrix is singular; the budget's refusal (also recorded)
// when it stops the elimination.
std::expected<std::optional<std::vector<Rational>>, budget::BudgetError> solve_linear_q_or_stop(
    std::span<const std::vector<Rational>> columns, std::span<const Rational> rhs, std::size_t n);
// (a0 … a(n−1), b0 … b(n−1)): coordinates on 1, α, …, α^(n−1), y, …, α^(n−1)·y.
std::vector<Rational> tower_coords(const TowerElem& e, std::size_t n);
// The constructions: nothing for a modulus or radicand outside their shape
// (or a tower without the element), the budget's refusal when it stops the
// tower arithmetic or a solve.
std::expected<std::optional<PrimitiveElement>, budget::BudgetError> primitive_element_or_stop(
    std::span<const Rational> m, std::span<const Rational> P);
std::expected<std::optional<SplittingField4>, budget::BudgetError> quartic_splitting_field_deg4_or_stop(
    std::span<const Rational> m, std::span<const Rational> P);
std::expected<std::optional<SplittingField8>, budget::BudgetError> quartic_splitting_field_deg8_or_stop(
    std::span<const Rational> m, std::span<const Rational> P);
// c0 + (k·c1)·g, trimmed.
RatUniPoly qpoly_affine(const Rational& c0, std::span<const Rational> g, const Rational& c1, int64_t k);
// The non-negative rational r with r² = q, or absent.
std::optional<Rational> rational_sqrt(const Rational& q);

// Rationals (x, y) with (x + y·√d)² = a + b·√d, or absent.
std::optional<std::pair<Rational, Rational>> denest_sqrt(const Rational& a, const Rational& b, const Rational& d);

}  // namespace tessaryn::alg_tower
