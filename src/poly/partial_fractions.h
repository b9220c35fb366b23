// Partial fractions of a rational function of one variable.
//
// apart() tries the decomposition over the rationals (apart_rational) and,
// when the input is not a rational function of the variable over Q (other
// symbols, ...) or too large to convert, the decomposition over the field
// of rational functions in the other symbols (apart_param.h), whose result
// rests on hypotheses about those symbols; apart() answers them with the
// result.
//
// Over Q the result is the polynomial part plus, for every irreducible
// factor p of the denominator (monic) with multiplicity e, the terms
// c_k * p^(-k), k = 1 .. e, with deg c_k < deg p; zero terms are left out.
// Nothing is split over an extension of Q: 1/(x^2 + 1) stays one term.
// Each fraction term is the pool's product of the numerator's expression and
// a power node with a negative integer exponent; nothing is simplified.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/assumption_fact.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"

namespace tessaryn::partial_fractions {

// A hypothesis on the parameters of a result (the decompositions here make
// only NonZero facts).
using SideCondition = AssumptionFact;

// The kinds of refusal of a decomposition.
enum class ApartErrorKind : uint8_t {
  NotRational = 0,
  ZeroDenominator = 1,
  FactorizationFailed = 2,
  // A rational function of the variable, but an exponent or a degree passes
  // what the decompositions convert (an exponent above 2^32 - 1, a power of
  // degree above 8192 over Q, a degree above 16 over the parameters).
  TooLarge = 3,
  // The budget stopped the decomposition (made by stopped(), which carries
  // the refusal).
  Stopped = 4,
};

// A refusal of a decomposition: its kind, and for Stopped the budget's
// refusal.
using ApartError = budget::KindOrStop<ApartErrorKind, ApartErrorKind::Stopped>;
// "apart: input is not a rational function of the variable",
// "apart: zero denominator", "apart: denominator factorization failed",
// "apart: exponent or degree too large for the decomposition"; for a stop,
// "apart: the budget stopped the decomposition" (a stop is reported as its
// refusal, not by this text).
std::string_view text(const ApartError& e) noexcept;

// Whether a refusal of apart_rational hands over to the parametric
// decomposition (never a stop).
constexpr bool tries_parametric(ApartErrorKind rational) noexcept {
  return rational == ApartErrorKind::NotRational || rational == ApartErrorKind::TooLarge;
}
inline bool tries_parametric(const ApartError& rational) noexcept { return tries_parametric(rational.kind()); }
// The refusal of a decomposition whose rational attempt refused with
// `rational` and whose parametric attempt refused with `parametric`: an input
// too large over Q stays too large when the parametric road finds it no
// rational function of the variable; a stop of the parametric road is
// that stop.
inline ApartError after_parametric(const ApartError& rational, const ApartError& parametric) {
  return rational.kind() == ApartErrorKind::TooLarge && parametric.kind() == ApartErrorKind::NotRational
             ? rational
             : parametric;
}

// A decomposition and the hypotheses it holds under (none over Q).
struct ApartOutput {
  ExprId value = 0;
  std::vector<SideCondition> side_conditions;
};

// The driver: tries apart_rational, and on NotRational or TooLarge the parametric
// decomposition, whose hypotheses come with its result. A budget refusal met
// on the way is the error Stopped, which carries it.
std::expected<ApartOutput, ApartError> apart(ExprPool& pool, ExprId expr, ExprId var);
// The decomposition over Q, which rests on no hypothesis; Stopped with the
// refusal when the budget stops it.
std::expected<ExprId, ApartError> apart_rational(ExprPool& pool, ExprId expr, ExprId var);

}  // namespace tessaryn::partial_fractions
