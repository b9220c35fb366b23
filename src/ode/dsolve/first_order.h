// The first-order methods of dsolve: Clairaut on the raw equation, then, on
// the normal form y' = f(x, y), separable, linear, Bernoulli, exact (on the
// raw equation, with integrating factors in x or y), homogeneous and
// Riccati; and the solving of the relations Φ(x, y) = 0 that separable,
// exact and homogeneous produce.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "ode/dsolve/dsolve.h"

namespace tessaryn::first_order {

using dsolve::DsolveContext;
using dsolve::DsolveError;
using dsolve::DsolveRequest;
using dsolve::SolutionCandidate;

struct NotApplicable {};
struct Failed {
  DsolveError error;
};
struct Solved {
  SolutionCandidate candidate;
};
using MethodOutcome = std::variant<NotApplicable, Failed, Solved>;

// The first budget stop met by the steps of a method that answer a bare
// value (a simplification, a zero test, a cancellation, a double value):
// each step takes its callee's stop as a value, notes it here and goes on
// with a bare value (after a stop, the steps do no more work), and the
// method answers the stop as its outcome.
class StopNote {
 public:
  void note(const DsolveError& stop) {
    if (!stop_) stop_ = stop;
  }
  void note(const budget::BudgetError& refusal) { note(DsolveError::stopped(refusal)); }
  const std::optional<DsolveError>& stop() const noexcept { return stop_; }
  // `out`, or Failed with the stop noted first.
  MethodOutcome answer(MethodOutcome out) const {
    if (stop_) return Failed{*stop_};
    return out;
  }

 private:
  std::optional<DsolveError> stop_;
};

// The shared operations (dsolve::simplified_or_stop, sub, quotient, is_zero,
// substitute_simplified, exp_of; ∂e/∂v) through their checked forms, a stop
// noted: the simplifications then answer their input, is_zero false and
// partial nothing (as for a failed derivative).
ExprId simplified(StopNote& note, ExprId e, ExprPool& pool);
ExprId sub(StopNote& note, ExprId a, ExprId b, ExprPool& pool);
ExprId quotient(StopNote& note, ExprId a, ExprId b, ExprPool& pool);
bool is_zero(StopNote& note, ExprId e, ExprPool& pool);
ExprId substitute_simplified(StopNote& note, ExprId e, ExprId symbol, ExprId value, ExprPool& pool);
ExprId exp_of(StopNote& note, ExprId b, ExprPool& pool);
std::optional<ExprId> partial(StopNote& note, ExprId e, ExprId v, ExprPool& pool);

// The solver of one first-order equation (exactly one derivative symbol).
std::expected<std::vector<SolutionCandidate>, DsolveError> solve(const DsolveRequest& request, DsolveContext& context,
                                                                 ExprPool& pool);

MethodOutcome try_clairaut(const DsolveRequest& rq, DsolveContext& ctx, ExprPool& pool);
MethodOutcome try_separable(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool);
MethodOutcome try_linear(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool);
MethodOutcome try_bernoulli(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool);
MethodOutcome try_exact(const DsolveRequest& rq, DsolveContext& ctx, ExprPool& pool);
MethodOutcome try_homogeneous(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool);
MethodOutcome try_riccati(const DsolveRequest& rq, ExprId f, DsolveContext& ctx, ExprPool& pool);

// The functions below that take a StopNote note their stops there.
MethodOutcome verify_explicit(StopNote& note, const DsolveRequest& rq, ExprId y, std::vector<ExprId> constants,
                              std::string_view method, ExprPool& pool);
MethodOutcome verify_implicit(StopNote& note, const DsolveRequest& rq, ExprId relation,
                              std::vector<ExprId> constants, std::string_view method, ExprPool& pool);

// e = g*h with g free of y and h free of x.
std::optional<std::pair<ExprId, ExprId>> split_product(StopNote& note, ExprId e, ExprId x, ExprId y, ExprPool& pool);
// t = c*y^n with c free of y; nothing when an exponent is not an Integer of
// 64 bits or the exponent sum overflows.
std::optional<std::pair<ExprId, std::int64_t>> match_power_term(StopNote& note, ExprId t, ExprId y, ExprPool& pool);
// Bernoulli exponents at or beyond this magnitude are declined.
inline constexpr std::int64_t kMaxBernoulliExponent = std::int64_t{1} << 31;

// --- relations -----------------------------------------------------------

// The relation Φ = 0 made explicit when it can be solved for y and that
// solution verifies, otherwise verified as it stands. `constants` must not
// be empty.
MethodOutcome finish_relation(StopNote& note, const DsolveRequest& rq, ExprId relation,
                              std::vector<ExprId> constants, std::string_view method, ExprPool& pool);
// y from e = 0 by a fixed set of closed-form patterns.
std::optional<ExprId> solve_relation_for(StopNote& note, ExprId e, ExprId x, ExprId y, ExprId c, ExprPool& pool);
std::optional<ExprId> solve_linear_in(StopNote& note, ExprId e, ExprId v, ExprPool& pool);
ExprId exp_absorbing_constant(StopNote& note, ExprId r, ExprId k, ExprId c, ExprPool& pool);
std::optional<std::pair<ExprId, ExprId>> match_log_term(StopNote& note, ExprId t, ExprPool& pool);
std::optional<std::string_view> match_unary_call(ExprId e, ExprId target, const ExprPool& pool);
ExprId strip_singleton(ExprId e, const ExprPool& pool);

// Every tuple of length d over `values`, the first position varying slowest.
std::vector<std::vector<ExprId>> coefficient_tuples(std::size_t d, std::span<const ExprId> values);

}  // namespace tessaryn::first_order
