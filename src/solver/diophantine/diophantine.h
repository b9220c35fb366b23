// The folder src/solver/diophantine holds one equation in two integer variables: linear families,
// the circle x² + y² = n from the factorisation of n over the Gaussian integers, Pell-type
// equations by the continued fraction of √D; `DiophantineError`.
//
// One polynomial equation P(x, y) = 0 with integer coefficients in two
// integer variables: linear equations (a one-parameter family in the symbol
// "_t"), the circle x² + y² = n after a common factor is removed (every
// point with x, y ≥ 0), and the Pell type X² − D·Y² = N (the fundamental
// unit, or one particular solution with the unit). Every other shape is
// refused with a named reason.
//
// Partial answers by design: circle points are listed with x, y ≥ 0 only
// (the signs give the rest); a generalised Pell equation reports one
// particular solution (one class), the others following from other
// classes; a Pell-type equation with N = 0 reports the family with the
// positive sign.
//
// The circle is decided from the factorisation of n (no point when a prime
// ≡ 3 mod 4 has an odd exponent); the points come from the products of the
// Gaussian primes above each p ≡ 1 mod 4. The Pell searches stop after two
// periods of the continued fraction of √D: for |N| < √D every primitive
// solution is a convergent, so an unmatched target there is no solution.
// The factorisation, the convergent loops and the particular-solution
// search poll the budget; a poll that comes every k iterations charges k
// steps.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::diophantine {

// In code order E-DIOPH-001 .. E-DIOPH-004, then the budget's stop.
enum class DiophantineErrorKind : uint8_t { Invalid, NonIntegerCoefficients, Unsupported, NoIntegerSolution, Stopped };

}  // namespace tessaryn::diophantine

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::diophantine::DiophantineErrorKind> {
  static constexpr std::string_view codes[] = {"E-DIOPH-001", "E-DIOPH-002", "E-DIOPH-003", "E-DIOPH-004", ""};
};

namespace tessaryn::diophantine {

// "diophantine: <m>", "diophantine: coefficients must be rational integers",
// "diophantine: unsupported: <m>", "diophantine: no integer solution"; a
// stop of the budget (Stopped) shows the refusal's own code and text.
class DiophantineError : public error_catalog::StopCodedError<DiophantineErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  static DiophantineError invalid(std::string m) { return DiophantineError(Kind::Invalid, std::move(m)); }
  static DiophantineError non_integer() { return DiophantineError(Kind::NonIntegerCoefficients); }
  static DiophantineError unsupported(std::string m) { return DiophantineError(Kind::Unsupported, std::move(m)); }
  static DiophantineError no_integer_solution() { return DiophantineError(Kind::NoIntegerSolution); }
  // The budget stopped the computation (a stopped conversion of the
  // equation included).
  static DiophantineError stopped(budget::BudgetError stop) { return DiophantineError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }

  friend bool operator==(const DiophantineError&, const DiophantineError&) = default;
};

struct DiophantineSolution {
  enum class Kind : uint8_t { Finite, ParametricLinear, PellFundamental, PellGeneralized, NoSolution };
  Kind kind = Kind::NoSolution;
  std::vector<std::array<ExprId, 2>> points;  // Finite
  std::array<ExprId, 2> family{};             // ParametricLinear: x(_t), y(_t)
  ExprId parameter = 0;                       // ParametricLinear: _t
  // PellFundamental: D, x0, y0; PellGeneralized: D, N, x0, y0, ux, uy.
  std::vector<ExprId> pell;
};

// The solutions of equation = 0 in the two unknowns `vars`; Invalid
// (E-DIOPH-001) when vars names one symbol twice; Stopped when the budget
// stops the call.
std::expected<DiophantineSolution, DiophantineError> solve(ExprPool& pool, ExprId equation,
                                                           std::span<const ExprId> vars);

// The points (x, y) with x, y >= 0 and x² + y² = n, in the order: the two
// orders of the representation built from the Gaussian primes chosen by the
// Euclid descent, then every other point by increasing min(x, y), each as
// (min, max) and then (max, min).
std::expected<std::vector<std::array<Integer, 2>>, DiophantineError> circle_points(const Integer& n);

}  // namespace tessaryn::diophantine
