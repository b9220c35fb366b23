// The folder src/integrate/risch holds the exact kernel of the Risch method: expressions as
// rational polynomials, the Risch differential equation over ℚ(x) with its exact linear solve and
// refusals, polynomials over a coefficient field, polynomials over number fields (`src/nfield`)
// with the factorisation of squarefree ones by Trager's norm and square roots in the field, radical
// constants reduced to a true field, coefficients over it, roots of quadratics over ℚ(√d), the
// Risch differential equation over K(x), Cantor reduction, expressions as polynomials in a tower
// generator, the polynomial Risch equation of the exponential case, the field pieces of the
// exponential case (fractions over ℚ and number fields, ℚ(x)(√s), square roots of integers, the
// algebraicity test of exp(η)), algebraic function fields ℚ(x)[y]/(q) with their derivation, the
// Risch equation over them with complete denominator and degree bounds, irreducibility tests of
// defining polynomials.
//
// The Risch differential equation y' + f·y = g over ℚ(x) (the prime is
// d/dx), its polynomial-coefficient case, and the exact Gauss–Jordan solve
// over ℚ both rest on.
//
// Three answers, always kept apart: a solution (checked by substituting it
// back), a proof that none exists (an inconsistent linear system under
// bounds that are complete), and a refusal (an internal cap or a budget
// stop), after which nothing is known about solvability.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

// Why a Risch equation solver gave up.
enum class AlgRdeError : uint8_t {
  ZeroDenominator = 0,
  ResidueBoundTooLarge = 1,
  AnsatzTooLarge = 2,
  CheckFailed = 3,
  NoCompleteBound = 4,
  NotProvedIrreducible = 5,
  // A budget stop: the refusal itself travels beside the kind (RdeRefusal,
  // the `budget` member of the outcomes).
  Stopped = 6,
};

// The display text of a refusal.
std::string_view fmt(AlgRdeError e);

// A refusal as a value: its kind, and for Stopped the budget's refusal.
struct RdeRefusal {
  AlgRdeError kind;
  std::optional<budget::BudgetError> budget;  // set by stopped(), for the kind Stopped

  RdeRefusal(AlgRdeError k) : kind(k) {}  // NOLINT(implicit): a refusal of a cap or a missing proof
  static RdeRefusal stopped(const budget::BudgetError& e) {
    RdeRefusal r(AlgRdeError::Stopped);
    r.budget = e;
    return r;
  }
  const budget::BudgetError* budget_refusal() const noexcept { return budget ? &*budget : nullptr; }
  friend bool operator==(const RdeRefusal& r, AlgRdeError k) noexcept { return r.kind == k; }
};

struct RdeOutcome {
  enum class Kind : uint8_t { Solved, NoSolution, Refused };
  Kind kind = Kind::NoSolution;
  // Solved: y = num/den in lowest terms, den monic; y = 0 is (empty, [1]).
  RatUniPoly num;
  RatUniPoly den;
  // Refused: the cap that stopped the solver, or Stopped with `budget` set
  // to the budget stop, which is also recorded in the thread's refusal slot.
  AlgRdeError error = AlgRdeError::CheckFailed;
  std::optional<budget::BudgetError> budget;

  static RdeOutcome solved(RatUniPoly num, RatUniPoly den);
  static RdeOutcome no_solution();
  static RdeOutcome refused(AlgRdeError e);
  static RdeOutcome refused_by_budget(const budget::BudgetError& e);

  bool is_solved() const { return kind == Kind::Solved; }
  bool is_no_solution() const { return kind == Kind::NoSolution; }
  bool is_refused() const { return kind == Kind::Refused; }
};

namespace rational_rde {

// The named limits of the solvers over ℚ(x): positive integer residues of f
// searched for the denominator bound, and the degree bound of the numerator
// of y (the size of the linear system).
inline constexpr int64_t kMaxIntegerResidue = 1024;
inline constexpr int64_t kMaxAnsatzDegree = 512;

// y' + f·y = g with f = fn/fd, g = gn/gd (any of them untrimmed or
// unreduced). A budget stop met by the solver, or already pending when it
// is called, is its answer (Refused, Stopped, with `budget` set).
RdeOutcome solve_rde(const RatUniPoly& fn, const RatUniPoly& fd, const RatUniPoly& gn, const RatUniPoly& gd);
// y' + P·y = g with P a polynomial.
RdeOutcome solve_polynomial_part(const RatUniPoly& p, const RatUniPoly& gn, const RatUniPoly& gd);

}  // namespace rational_rde
}  // namespace tessaryn
