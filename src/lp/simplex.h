// The folder src/lp holds exact linear programming over ℚ: the two-phase simplex (`lp::solve`,
// `lp::iterate`, `lp::pivot`, `LinearProgram`, `LpRow`, `LpOutcome`): a 128-bit float proposal of
// the optimal basis certified by exact FLINT solves, else the exact simplex (largest reduced cost,
// Bland's rule while pivots are degenerate), polling the budget per pivot.
//
// Exact linear programming over the rationals: the two-phase simplex method.
//
// A LinearProgram minimises c·x over x ≥ 0 subject to its rows; the answer
// is exact. A rounded (128-bit float) run of the two phases first proposes
// an optimal basis, which is certified exactly: B⁻¹b ≥ 0 and every reduced
// cost non-negative, from exact FLINT solves. A proposal that is feasible
// but not optimal is finished by the exact simplex from it; one that fails
// is refined from its exact tableau a few times; otherwise the exact
// two-phase simplex runs from the start (artificial columns, the largest
// reduced cost entering, Bland's rule while pivots are degenerate, so it
// cannot cycle). Rounding thus only chooses the path, never the answer.
// Callers that turn the optimum into a certificate re-check it themselves.
//
// The work is bounded twice: by the iteration cap 50·m·(k + 1) + 200,000 of
// each phase (m rows, k columns; saturating), which ends with the outcome
// IterationLimit, and by the caller's budget, polled once per pivot. A
// budget stop ends with the outcome Stopped, which carries the refusal
// (budget_refusal(); it is also recorded in the calling thread's pending
// slot); the caller reports that refusal, never a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"

namespace tessaryn::lp {

enum class LpRelation : uint8_t { Eq = 0, Ge = 1, Le = 2 };

// One row a·x (relation) b. Missing trailing coefficients count as 0; more
// coefficients than the programme has variables are ignored.
struct LpRow {
  std::vector<Rational> coefficients;
  LpRelation relation = LpRelation::Ge;
  Rational rhs;
};

struct LinearProgram {
  std::vector<LpRow> rows;
  std::vector<Rational> objective;  // missing trailing entries count as 0
  uint64_t num_vars = 0;
};

// A problem with n variables, no rows and a zero objective.
LinearProgram new_problem(uint64_t num_vars);

struct LpOutcome {
  enum class Kind : uint8_t { Optimal, Infeasible, Unbounded, IterationLimit, Stopped };
  Kind kind = Kind::Infeasible;
  std::vector<Rational> x;  // Optimal: an optimal vertex, one value per variable
  std::optional<budget::BudgetError> stop;  // Stopped: the budget's refusal

  // The refusal of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }

  // The variant's name ("Optimal", "Infeasible", "Unbounded",
  // "IterationLimit", "Stopped"); for Optimal followed by the values,
  // "Optimal([1, 3/2])".
  std::string debug_text() const;
};

// `guided` false skips the rounded proposal and runs the exact two phases
// alone (same outcomes; for tests and comparisons).
LpOutcome solve(const LinearProgram& problem, bool guided = true);

// --- the tableau steps (also for callers that run their own phases) ---

// Rows of the tableau: coefficients of every column, then the right-hand
// side as the last entry. basis[i] is the column basic in row i.
using Tableau = std::vector<std::vector<Rational>>;

// Makes column j the unit vector of row r (the entry (r, j) must be
// non-zero) and records j as basic in row r.
void pivot(Tableau& rows, std::vector<uint64_t>& basis, uint64_t r, uint64_t j);

struct IterateResult {
  enum class Status : uint8_t { Optimal = 0, Unbounded = 1, IterationLimit = 2, Stopped = 3 };
  Status status = Status::Optimal;
  Rational value;  // Optimal: the minimum of cost · x at the final basis
  std::optional<budget::BudgetError> stop;  // Stopped: the budget's refusal

  // The refusal of Stopped; nullptr for the other statuses.
  const budget::BudgetError* budget_refusal() const noexcept { return stop ? &*stop : nullptr; }
};

// Minimises cost · x from the given feasible basis: the entering column is
// the one of most negative reduced cost, or after a degenerate pivot the
// lowest-indexed one with a negative reduced cost (Bland's rule, so that a
// run of degenerate pivots ends); the leaving row is the one of smallest
// ratio, ties to the lowest basic column. Leaves the tableau and basis at
// the last basis reached. A budget stop answers Stopped with the refusal.
IterateResult iterate(Tableau& rows, std::vector<uint64_t>& basis, const std::vector<Rational>& cost);

}  // namespace tessaryn::lp
