// Puiseux expansions by Newton polygons: the branches y(x) of a plane
// curve F(x, y) = 0 through the line x = 0 at a rational height, as
// truncated series y = sum c_k x^(e_k) with rational exponents and
// coefficients, found by repeated Newton polygons, characteristic
// polynomials and substitutions, all in exact rational arithmetic.
//
// Only rational roots of the characteristic polynomials (and of F(0, y))
// are followed. Every branch that starts from an irrational or complex root
// is listed among the `left_out` records of the expansion, with the terms
// computed before it and the irreducible factor whose roots it would need,
// so a caller never mistakes a partial list for all branches.
//
// The work polls the budget; a refusal ends the expansion with that
// refusal. Also here: the monic irreducible factors over Q of a
// univariate rational polynomial.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::puiseux {

// One term q x^x_exp y^y_exp of F; zero coefficients are ignored and equal
// exponent pairs are added.
struct PuiseuxTerm {
  uint32_t x_exp = 0;
  uint32_t y_exp = 0;
  Rational coeff;
};

// A key of the working polynomial: (x-exponent, y-exponent), ordered by the
// x-exponent and then the y-exponent.
struct Key {
  Rational x;
  uint32_t y = 0;
  friend bool operator<(const Key& a, const Key& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  }
  friend bool operator==(const Key& a, const Key& b) { return a.x == b.x && a.y == b.y; }
};
// Non-zero coefficients only.
using PuiseuxPoly = std::map<Key, Rational>;

// An edge of the lower Newton polygon with slope gamma > 0 and the keys of
// every term on its line (x + gamma y equal to the edge's value), in key
// order.
struct NewtonEdge {
  Rational slope;
  std::vector<Key> keys;
};

using SeriesTerm = std::pair<Rational, Rational>;  // (exponent, coefficient)

// The result of one Newton step: terms with exponents relative to the step;
// exact when the remainder after them is identically zero.
struct PartialBranch {
  std::vector<SeriesTerm> terms;
  bool exact = false;
};

struct PuiseuxBranch {
  // Sorted by ascending exponent; exponent 0 carries a non-zero starting
  // height; no coefficient is zero.
  std::vector<SeriesTerm> terms;
  // The lcm of the exponents' denominators (1 for no term); saturates at
  // 2^64 - 1.
  uint64_t ramification = 1;
  // Absent for an exact branch; else the truncation order N: every term not
  // listed has an exponent >= N.
  std::optional<Rational> remainder_order;
};

// A branch that was not followed: its terms before the point where it
// needed a root that is not rational, the exponent of the term it would
// have had next, and the monic irreducible factor (degree >= 2, constant
// term first) of the characteristic polynomial whose roots that term's
// coefficient would be, with its multiplicity. Each root of the factor
// starts at least one branch.
struct LeftOut {
  std::vector<SeriesTerm> prefix;
  Rational exponent;
  std::vector<Rational> factor;
  uint32_t multiplicity = 1;
};

struct Expansion {
  std::vector<PuiseuxBranch> branches;
  std::vector<LeftOut> left_out;
  // Every branch through x = 0 at a finite height is in `branches`.
  bool complete() const noexcept { return left_out.empty(); }
};

struct MonicFactor {
  std::vector<Rational> coeffs;  // constant term first, leading coefficient 1
  int64_t degree = 0;
};

// The branches of F at x = 0 truncated at order N, or the budget refusal
// that stopped the expansion.
std::expected<Expansion, budget::BudgetError> expand_branches(const std::vector<PuiseuxTerm>& terms, uint32_t order);

// One Newton step on F with remaining order R at the given depth (branches
// below depth 64 are cut off). Roots that are not rational are appended to
// `left_out` when it is given, with exponents relative to the step. Stops
// with the budget's refusal.
std::expected<std::vector<PartialBranch>, budget::BudgetError> newton_step(const PuiseuxPoly& F, const Rational& R,
                                                                           uint32_t depth,
                                                                           std::vector<LeftOut>* left_out = nullptr);
std::vector<NewtonEdge> newton_polygon(const std::vector<Key>& keys);

// The distinct rational roots of c_0 + c_1 z + ... (0 first when it is a
// root). The others come in the order in which the rational-root test meets
// ±p/q with p dividing the constant and q the leading coefficient of the
// cleared integer polynomial (divisors in the order of divisors(), + before
// -); they are found from the polynomial's factorisation over the integers,
// so no divisor search runs. The budget's refusal of the factorisation is
// the error.
std::expected<std::vector<Rational>, budget::BudgetError> rational_roots(const std::vector<Rational>& coeffs);
// The positive divisors of |n|: 1, |n|, 2, |n|/2, ... by trial division up
// to sqrt|n|, polling the budget; [1] for |n| <= 1. Nothing when sqrt|n|
// exceeds 2^32 (too long a search); the budget's refusal when it stops the
// search.
std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> divisors(const Integer& n);

// F(x, x^gamma (c + y)) divided by the lowest power of x.
PuiseuxPoly substitute_branch(const PuiseuxPoly& F, const Rational& gamma, const Rational& c);
// F(x, y + c); a copy for c = 0.
PuiseuxPoly translate_y(const PuiseuxPoly& F, const Rational& c);
// F divided by x^m, m the smallest x-exponent.
PuiseuxPoly normalize_x(PuiseuxPoly F);
// A dense list of length (largest index + 1), zeros elsewhere.
std::vector<Rational> dense_from_map(const std::map<uint32_t, Rational>& m);

// The monic irreducible factors over Q, in factor order (qgcd::factor), of
// the polynomial without its power of x; empty for zero, a monomial, or when
// the factorisation is refused (the refusal recorded). Multiplicities and
// content are not reported.
std::vector<MonicFactor> monic_irreducible_factors(const std::vector<Rational>& coeffs);

}  // namespace tessaryn::puiseux
