// The folder src/calculus holds series and limits: truncated power series over the rationals and
// over expressions, series expansion (`SeriesError`, refusals), the limit engine with its recursive
// core, its rules, the Gruntz comparison of exponential growth and the numeric cross-check
// (`LimitError`), multivariate limits (value, dne, undecided verdicts), asymptotic expansion at
// infinity (`AsymptoticError` codes), checked Puiseux series.
//
// Series expansion of an expression in one variable about a point: Taylor
// and Laurent series with symbolic coefficients.
//
// The core `expand` tries, in order: exact rational coefficients (tps.h);
// the same series arithmetic over expressions (parameters, Floats, constant
// terms of function arguments, any function head with a derivative rule);
// and repeated differentiation. The driver `series` bounds the work, widens
// a Laurent expansion until it reaches the requested order, refuses rather
// than return a shorter series or one with undefined coefficients, and
// assembles Σ c_k·h^k + O(h^order) with h = var − point. At point ±∞ it
// expands f(±1/t) at t = 0 instead and assembles Σ c_k·(±1)^k·var^(−k) +
// O(var^(−order)); a point that only contains ∞ (∞ + 1) is refused as an
// undefined coefficient.
//
// Every method polls the thread's budget (cancellation, wall clock, steps)
// at every node and every sixteenth step of its loops, whoever calls it; a
// refusal is answered as the error's Stopped kind, carrying the refusal
// (which is also left in the thread's pending slot, budget::refusal_slot,
// for enclosing code without an error channel).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "calculus/series_error.h"
#include "kernel/pool.h"

namespace tessaryn::series {

struct SeriesExpansion {
  // coefficients[k] multiplies h^(valuation + k); free of the variable.
  std::vector<ExprId> coefficients;
  int32_t valuation = 0;
  ExprId h = 0;
};

// The expansion to `order` coefficients (see above). For a pole the
// coefficients start at the (negative) valuation; the list may be shorter
// than asked when the node cap stopped the work. A budget stop is answered
// as SeriesError::Kind::Stopped.
std::expected<SeriesExpansion, SeriesError> expand(ExprId expr, ExprId var, ExprId point, uint32_t order,
                                                   ExprPool& pool);

// As expand at the point 0, for a variable known to be positive: a
// fractional power of a series with a zero or pole at 0 whose leading
// coefficient is a positive number is expanded as t^(v·q)·(rest)^q when v·q
// is an integer (the limit engine's one-sided expansions).
std::expected<SeriesExpansion, SeriesError> expand_positive(ExprId expr, ExprId t, uint32_t order, ExprPool& pool);

// The methods `expand` tries after the series arithmetic, on N (the
// expression with the variable already replaced by point + t), with h left 0:
// the rational-function shortcut (a quotient of polynomials in t times
// other factors: the zero or pole order at t = 0 is read off exactly and the
// rest expanded by differentiation; plain differentiation when N is not of
// that shape; a budget stop is answered as Stopped), and the quotient of the
// expansions of N's cancelled numerator and denominator (nothing when it does
// not apply; expand_cancelled_quotient_or_stop answers a budget stop as
// Stopped, expand_cancelled_quotient as nothing, the refusal then pending).
std::expected<SeriesExpansion, SeriesError> expand_direct(ExprId N, ExprId t, uint32_t n, ExprPool& pool);
std::expected<std::optional<SeriesExpansion>, SeriesError> expand_cancelled_quotient_or_stop(ExprId N, ExprId t,
                                                                                            uint32_t n,
                                                                                            ExprPool& pool);
std::optional<SeriesExpansion> expand_cancelled_quotient(ExprId N, ExprId t, uint32_t n, ExprPool& pool);

// var when the point is the integer 0, else var + (−1)·point.
ExprId expansion_variable(ExprId var, ExprId point, ExprPool& pool);

// Why the driver refused.
struct SeriesRefusal {
  std::optional<budget::BudgetError> budget;  // the budget stopped the work
  int32_t kind = -2;    // −2 none, −1 work ceiling or undefined coefficient, ≥ 0 budget kind
  uint32_t requested = 0;
  uint32_t reached = 0;
  bool indeterminate = false;
  std::string message() const;
};

// The outcome of the driver: the assembled expression, or refused (see
// take_last_refusal; an empty slot means an invalid order), or an error. A
// budget stop met anywhere in the work, or pending when it ends, is the
// error's Stopped kind, never a value or a refusal.
struct SeriesOutcome {
  std::optional<ExprId> value;
  std::optional<SeriesError> error;
};
SeriesOutcome series(ExprId expr, ExprId var, ExprId point, uint32_t order, ExprPool& pool);
SeriesRefusal take_last_refusal();

// The node cap read by the expansion: while active, work stops once the
// pool holds more than `max` nodes. Per thread.
struct NodeCap {
  bool active = false;
  uint64_t max = 0;
};
NodeCap& node_cap_slot();

// The first coefficient that is an indeterminate form (0 to a negative
// power, log 0) or evaluates to NaN or an infinity, nothing when there is
// none, or the budget's stop of a search as the error.
std::expected<std::optional<std::size_t>, budget::BudgetError> first_bad_coefficient_or_stop(
    const std::vector<ExprId>& coefficients, const ExprPool& pool);

// Σ c·h^e for the exponents below `order` plus O(h^order).
ExprId assemble(const std::vector<ExprId>& coefficients, int32_t valuation, ExprId h, uint32_t order,
                ExprPool& pool);

}  // namespace tessaryn::series
