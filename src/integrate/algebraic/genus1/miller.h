// Miller functions on a Weierstrass curve Y^2 = X^3 + a X + b over Q: for
// points P_i with integer multiplicities m_i and sum m_i P_i = O, a rational
// function on the curve with divisor sum m_i ([P_i] - [O]), written as a
// product of powers of line functions over another such product.
//
// Each multiple m_i is built by double-and-add (the chord steps of iP + jP
// combined as f_(i+j) = f_i f_j * chord), so the work and the number of
// distinct line factors grow with log |m_i|, not |m_i|; the line factors are
// kept with exponents. The functions of the terms and the chords that fold
// them into the running sum are collected as numerator and denominator
// lists, whose common lines cancel_common_lines removes at the end. All
// arithmetic is exact.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "budget/budget.h"
#include "integrate/algebraic/genus1/weierstrass.h"

namespace tessaryn::elliptic {

// The largest |m_i| miller_function accepts (its coordinates grow like m^2
// in height, as for scalar_mul).
inline constexpr std::uint64_t kMaxMillerMultiple = kMaxScalarMultiple;

// Y - slope X - intercept (a line), or X - x (a vertical line: no slope).
struct LineFunction {
  std::optional<Rational> slope;
  Rational value;  // the intercept of a line, the x of a vertical
  static LineFunction line(Rational slope, Rational intercept) { return {std::move(slope), std::move(intercept)}; }
  static LineFunction vertical(Rational x) { return {std::nullopt, std::move(x)}; }
  bool is_vertical() const { return !slope.has_value(); }
  friend bool operator==(const LineFunction&, const LineFunction&) = default;
};

// Prod numerators / prod denominators has divisor [S] + [P] - [sum] - [O].
struct LineStep {
  std::vector<LineFunction> numerators;
  std::vector<LineFunction> denominators;
  CurvePoint sum;
};

struct PointTerm {
  CurvePoint point;
  std::int64_t multiplicity = 0;
};

// A line function raised to a positive power.
struct LineFactor {
  LineFunction line;
  std::uint64_t power = 1;
};

// Prod numerators^power / prod denominators^power (an empty product is 1).
// Equal lines are merged into one factor, so no line occurs twice and none
// on both sides.
struct MillerFunction {
  std::vector<LineFactor> numerators;
  std::vector<LineFactor> denominators;
};

LineStep chord_step(const WeierstrassCurve& curve, const CurvePoint& s, const CurvePoint& p);
LineStep tangent_step(const WeierstrassCurve& curve, const CurvePoint& p);

// Why miller_function found no function.
enum class MillerRefusal : std::uint8_t {
  NotPrincipal,  // the points with their multiplicities do not sum to O
  TooLarge,      // some |m_i| above kMaxMillerMultiple
  Stopped,       // the budget asked to stop (the refusal is `stop`)
};
struct MillerResult {
  std::optional<MillerFunction> function;
  MillerRefusal refusal = MillerRefusal::NotPrincipal;  // meaningful without a function
  std::optional<budget::BudgetError> stop;              // the budget's refusal when Stopped
};
MillerResult miller_function(const WeierstrassCurve& curve, const std::vector<PointTerm>& terms);

// Removes matching pairs from the two lists in place: each numerator, from
// the first, is matched with the first equal denominator (same kind, equal
// rationals); both are removed and the numerator now at that index is
// examined next. Stops when either list is exhausted; order is kept.
void cancel_common_lines(std::vector<LineFunction>& numerators, std::vector<LineFunction>& denominators);
// The same for lines with powers: a matching pair loses its common power,
// and a factor whose power reaches 0 is removed.
void cancel_common_lines(std::vector<LineFactor>& numerators, std::vector<LineFactor>& denominators);

}  // namespace tessaryn::elliptic
