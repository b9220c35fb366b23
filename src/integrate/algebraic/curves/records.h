// The folder src/integrate/algebraic/curves holds the toolkit on algebraic curves: residue divisors
// of differentials, local expansions and truncated series at places, integral bases, Hermite
// reduction on yⁿ = a, elements (p + q·y)/d of y² = A as coefficient lists (`ElementParts`), the
// square-root normal form, quadratic closed forms, the numeric derivative gate of candidates on y^n
// = P.
//
// The records that the residue, torsion and logarithmic-part code on
// algebraic curves exchange, and the small exact routines on rationals they
// share: truncated Laurent series, rational square roots, rational roots of
// a polynomial and the divisors of an integer in the order of the
// rational-root test.
//
// Everything is exact (GMP integers and canonical rationals held by value);
// polynomials are dense RatUniPoly values (constant term first, trimmed
// before every degree decision).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

// Why a computation on a curve answered no value: it declined (the case is
// not one it handles, or the data has no such object), or the budget stopped
// it (the refusal is carried as the stop, `budget_refusal()`).
enum class CurveRefusalKind : std::uint8_t { Declined, Stopped };
using CurveRefusal = budget::KindOrStop<CurveRefusalKind, CurveRefusalKind::Stopped>;
// A value, or why there is none.
template <class T>
using CurveResult = std::expected<T, CurveRefusal>;
inline std::unexpected<CurveRefusal> curve_declined() { return std::unexpected(CurveRefusal(CurveRefusalKind::Declined)); }
inline std::unexpected<CurveRefusal> curve_stopped(const budget::BudgetError& refusal) {
  return std::unexpected(CurveRefusal::stopped(refusal));
}

// One place of a curve with rational data and its residue.
struct ResiduePlace {
  // The value of y at a finite place (the exponent-0 coefficient of its
  // branch, 0 when there is none); 0 at infinity.
  Rational y;
  // The x-coordinate of a finite place; 0 at infinity.
  Rational x;
  // Never 0 in a record made by the residue code; the torsion tests read it
  // as the weight of the place in the divisor.
  Rational residue;
  // The position of the representative branch in the list of branches at
  // x (finite places, and places at infinity found by the general
  // enumeration); for the two places at infinity of y^2 = P, 0 where y
  // behaves like +sqrt(lc) x^(deg P / 2) (and for the single one of odd
  // degree), 1 for the other.
  uint64_t branch = 0;
  // The ramification index (1 or 2 on y^2 = P).
  uint64_t e = 1;
  // A place at infinity carries no usable coordinates.
  bool at_infinity = false;

  friend bool operator==(const ResiduePlace&, const ResiduePlace&) = default;
};

// A family of conjugate places: every root t of m gives the place
// (A(t), B(t)) with multiplicity `mult`; with all_roots false only one root
// stands for a place of the divisor.
struct ResidueFamily {
  RatUniPoly m;
  RatUniPoly A;
  RatUniPoly B;
  Integer mult;
  bool all_roots = true;
};

// The verdict word of the torsion tests; an order travelling with it (a
// 64-bit word) carries information only with kTorsion.
using TorsionVerdict = uint32_t;
inline constexpr TorsionVerdict kTorsion = 0;
inline constexpr TorsionVerdict kNonTorsion = 1;
inline constexpr TorsionVerdict kUndecided = 2;

// A truncated Laurent series: exponent -> coefficient, ascending; an
// absent exponent is the coefficient 0, the empty map the zero series.
using LaurentSeries = std::map<int64_t, Rational>;

namespace residues {

// The coefficient at exponent k (0 when absent).
Rational series_coeff(const LaurentSeries& s, int64_t k);
// The product of f and g, keeping only exponents below `bound` (zero
// coefficients of the product are dropped).
LaurentSeries series_mul_trunc(const LaurentSeries& f, const LaurentSeries& g, int64_t bound);
// The rational square root when q is the square of a rational (0 gives 0).
std::optional<Rational> rational_sqrt(const Rational& q);
// The distinct rational roots of f: 0 first when it is a root, then the
// others in the order in which the rational-root test over the divisors of
// the lowest and the leading integer coefficient (the order of
// find_order::positive_divisors, + before -) meets them. They are read off
// the linear factors of f's factorisation over the integers, so no divisor
// search runs: only the gcd of the two cofactors of a root is factored to
// place it in that order. Empty for zero and for constants; the budget's
// refusal (also recorded in the thread's slot) when it stops a
// factorisation.
std::expected<std::vector<Rational>, budget::BudgetError> rational_roots_or_stop(const RatUniPoly& f);

}  // namespace residues

namespace find_order {

// The positive divisors of |n| in the order 1, |n|, 2, |n|/2, ... (the
// small divisor d, d^2 <= |n|, ascending, each followed by |n|/d unless it
// equals d); [1] for |n| <= 1. Found from the factorisation of n, which
// polls the budget: the budget's refusal (also recorded) when it stops the
// factorisation, empty when the factorisation fails otherwise.
std::expected<std::vector<Integer>, budget::BudgetError> positive_divisors_or_stop(const Integer& n);
// The first rational root of P in the order of residues::rational_roots
// (0 first); nothing for zero, constants and polynomials without one; the
// budget's refusal (also recorded) when it stops a factorisation.
std::expected<std::optional<Rational>, budget::BudgetError> rational_root_or_stop(const RatUniPoly& P);

}  // namespace find_order
}  // namespace tessaryn
