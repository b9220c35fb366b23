// Checks of a candidate antiderivative F against an integrand f: the exact
// identity F' - f = 0 after simplification, then sampling of F' and f at
// twelve fixed points (further symbols bound to sample values by their
// domain). Each point is compared in double precision first; a point that
// doubles cannot settle (F' or f overflows or has no double value while the
// other side has one, or the two values differ, possibly by cancellation) is
// decided by ball evaluation, so a disagreement is only counted when the
// balls prove one or, without balls, when the double difference exceeds the
// rounding error of its terms. Nothing here fails: a point that cannot be
// decided is skipped and every other problem gives the verdict `failed`. A
// budget stop met on the way is answered as the stop by the `_or_stop`
// forms (and by sample_agreement and ball_refutation); the plain verdicts
// answer `failed` for it, its refusal pending on the thread.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"
#include "simplify/assumptions.h"

namespace tessaryn::integrate {

enum class Verdict : unsigned char { Exact = 0, Numeric = 1, Failed = 2 };

inline constexpr double kSamplePoints[12] = {0.3719,  0.9137,  1.4231,  2.1719,  2.8123,  3.6411,
                                             -0.3719, -0.9137, -1.4231, -2.1719, -2.8123, -3.6411};

// simplify(diff(F) - f) is the Integer 0.
bool derivative_identity(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// The same, or the budget's stop that cut a simplification short.
std::expected<bool, budget::BudgetError> derivative_identity_or_stop(ExprId F, ExprId f, ExprId var, ExprPool& pool);

struct Agreement {
  bool agreed = true;        // no point disagreed
  std::size_t compared = 0;  // points where both sides were evaluated
  // The budget's stop that ended the sampling (the points after it are not
  // compared), or nothing.
  std::optional<budget::BudgetError> stop;
};
// d against f at the sample points of var (kSamplePoints unless given),
// under `bindings`.
Agreement sample_agreement(ExprId d, ExprId f, ExprId var, const jit::BindingMap& bindings, const ExprPool& pool,
                           std::span<const double> points = kSamplePoints);

// Exact, or numeric when F' agrees with f at two or more evaluable points and
// disagrees nowhere. Further symbols stay unbound unless nothing can be
// compared without them; then they are bound as by check_antiderivative
// (any number of them, by parameter_assignments).
Verdict antiderivative_verdict(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// antiderivative_verdict, or the budget's stop met by the simplifications or
// the sampling.
std::expected<Verdict, budget::BudgetError> antiderivative_verdict_or_stop(ExprId F, ExprId f, ExprId var,
                                                                           ExprPool& pool);
// As antiderivative_verdict, binding one or two further symbols to three
// sample values each; three or more further symbols fail unless exact.
Verdict check_antiderivative(ExprId F, ExprId f, ExprId var, ExprPool& pool);
// check_antiderivative, or the budget's stop, as antiderivative_verdict_or_stop.
std::expected<Verdict, budget::BudgetError> check_antiderivative_or_stop(ExprId F, ExprId f, ExprId var,
                                                                         ExprPool& pool);

// The bits of the integers and rationals of e (numerators and
// denominators): the size of its exact numbers, which fixes the working
// precision of a ball that must tell e from a neighbour.
std::size_t number_bits(ExprId e, const ExprPool& pool);

// A point among `points` where a rigorous ball proves d != f although the
// doubles of d and f agree within the sampling tolerance, or nothing. Double
// samples cannot tell an integrand from its neighbour within the tolerance
// (1 + 10^-12 beside 1): the balls are taken at a working precision well
// above the bit size of the numbers of d and f, where such a change shows.
// At most four points are tried, spread over those where the doubles agree;
// nothing when d or f holds a Float (its value is only as exact as the
// Float) or a ball has no value; the budget's stop when it stopped the
// evaluation.
std::expected<std::optional<double>, budget::BudgetError> ball_refutation(
    ExprId d, ExprId f, ExprId var, const ExprPool& pool, std::span<const double> points = kSamplePoints);

// Admissible values (assumptions::admissible_value) of further symbols.
using assumptions::admissible_assignment;
using assumptions::admissible_value;

// The three sample values of a further symbol, by its domain: Integer −2, 1,
// 3; Positive and NonNegative 0.6131, 1.3719, 2.8123; otherwise −1.7231,
// 0.6131, 2.8123. Values that the assumptions in force rule out
// (admissible_value) are replaced by admissible ones from a fixed list of
// further candidates (repeated when fewer than three are admissible); when no
// candidate is admissible, the domain's values are kept.
std::array<double, 3> parameter_sample_values(ExprId s, const ExprPool& pool);
// parameter_sample_values, or the budget's stop met by an admissibility
// test (the walk or evaluation of an ambient predicate). The plain form
// takes a predicate that a stop kept it from looking at as ruling nothing
// out, the refusal left pending.
std::expected<std::array<double, 3>, budget::BudgetError> parameter_sample_values_or_stop(ExprId s,
                                                                                          const ExprPool& pool);
// Assignments of sample values to further symbols: every combination for one
// or two symbols (3 or 9), three rotating ones (symbol i takes value number
// (j + i) mod 3) for more; one empty assignment when there are none. With
// `distinct`, the values of symbol i (other than Integer ones) are scaled by
// 1 + 0.0917·i, so that no two symbols take the same value (a scaled value
// that is not admissible stays unscaled). Assignments that an assumption
// relating several symbols rules out are dropped, unless that drops all.
std::vector<std::vector<std::pair<ExprId, double>>> parameter_assignments(const std::vector<ExprId>& extra,
                                                                          const ExprPool& pool, bool distinct = false);
// parameter_assignments, or the budget's stop met by an admissibility test,
// as parameter_sample_values_or_stop.
std::expected<std::vector<std::vector<std::pair<ExprId, double>>>, budget::BudgetError> parameter_assignments_or_stop(
    const std::vector<ExprId>& extra, const ExprPool& pool, bool distinct = false);

// Whether a constant (no symbol but pi) is undetermined although it may have
// a double value: its ball at 128 bits, then at 256, is not finite or wider
// than 1e-6·(1 + |midpoint|), as at a pole (tan(pi/2), which double
// precision turns into a large number). False when the balls give no value.
bool ball_undetermined(ExprId c, const ExprPool& pool);
// ball_undetermined, or the budget's stop met by a ball evaluation (or
// pending when it starts). The plain form answers false for it.
std::expected<bool, budget::BudgetError> ball_undetermined_or_stop(ExprId c, const ExprPool& pool);

// Appends to `out` the parameters of e: the symbols reachable through Add,
// Mul, Pow and Func other than var, infinity and pi (I is kept), in
// first-seen pre-order, without those already in `out`. A budget stop leaves
// the list partial and the refusal in the pending slot.
void append_parameters(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out);
// append_parameters answering the budget's stop of its walk (also left
// pending, `out` partial).
budget::CheckResult append_parameters_or_stop(ExprId e, ExprId var, const ExprPool& pool, std::vector<ExprId>& out);

}  // namespace tessaryn::integrate
