// The Risch differential equation over K(x) for a number field K:
// y' + P·y = g with P in K[x], the limited equation y' + c·(n+1)·g = a for
// a constant c of K, and Gauss–Jordan elimination over K.
//
// Three answers as over ℚ(x): solved (checked by substitution), no
// solution (an inconsistent system under complete bounds), refused (the
// degree cap, a budget stop, a field that is not proved to be one, a failed
// check). The degree bound of the numerator is capped like over ℚ(x).
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "integrate/risch/nf_poly.h"
#include "integrate/risch/rde.h"
#include "nfield/field.h"

namespace tessaryn {

struct NfRdeOutcome {
  enum class Kind : uint8_t { Solved, NoSolution, Refused };
  Kind kind = Kind::NoSolution;
  NfPoly num;  // Solved: y = num/den, reduced, den monic
  NfPoly den;
  AlgRdeError error = AlgRdeError::CheckFailed;  // Refused; Stopped when `budget` is set
  std::optional<budget::BudgetError> budget;

  bool is_solved() const { return kind == Kind::Solved; }
  bool is_no_solution() const { return kind == Kind::NoSolution; }
  bool is_refused() const { return kind == Kind::Refused; }
};

struct LimitedOutcome {
  // Constant: c found (y exists); ZeroG: (n+1)·g is zero, nothing to solve
  // for; NoSolution: no constant c works; Refused as above.
  enum class Kind : uint8_t { Constant, ZeroG, NoSolution, Refused };
  Kind kind = Kind::NoSolution;
  NfElem c;
  AlgRdeError error = AlgRdeError::CheckFailed;
  std::optional<budget::BudgetError> budget;
};

namespace rational_rde {

NfRdeOutcome solve_rde_over_nf(const numfield::NumberField& k, const NfPoly& p, const NfPoly& gn, const NfPoly& gd);
LimitedOutcome solve_limited_over_nf(const numfield::NumberField& k, const NfPoly& an, const NfPoly& ad,
                                     const NfPoly& gn, const NfPoly& gd, int64_t n);

// Value: the solution (free variables 0) or nothing when inconsistent.
// Error: a budget stop (polled per column, recorded), or a pivot without an
// inverse (only in a field whose modulus is not proved irreducible), which
// is reported as the NotProvedIrreducible refusal through `std::nullopt` in
// the error's place: see NfLinearSolve.
struct NfLinearFailure {
  std::optional<budget::BudgetError> budget;  // set: budget stop; empty: a pivot had no inverse
};
using NfLinearSolve = std::expected<std::optional<std::vector<NfElem>>, NfLinearFailure>;
NfLinearSolve solve_linear_system_nf(const numfield::NumberField& k, std::vector<std::vector<NfElem>> rows,
                                     std::vector<NfElem> rhs, std::size_t n);

}  // namespace rational_rde
}  // namespace tessaryn
