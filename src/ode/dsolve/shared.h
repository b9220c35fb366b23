// The small operations every dsolve method uses: simplification, quotients,
// the zero test, derivatives, quadrature, alternative forms, the
// exponential of an integral, substitution, the dependence test.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.h"
#include "ode/dsolve/dsolve.h"
#include "zero_test/zero_test.h"

namespace tessaryn::dsolve {

// simplify_expanded, its log dropped, or the refusal that stopped the
// simplification as a Stopped error; quotient is simplified(a * b^-1), sub
// simplified(a + (-1)*b).
std::expected<ExprId, DsolveError> simplified_or_stop(ExprId e, ExprPool& pool);
std::expected<ExprId, DsolveError> quotient_or_stop(ExprId a, ExprId b, ExprPool& pool);
std::expected<ExprId, DsolveError> sub_or_stop(ExprId a, ExprId b, ExprPool& pool);
// Whether e is proven zero: its simplified form is the Integer 0 or a Float
// equal to 0.0, or the zero test proves it zero. A Rational leaf is never
// zero (a canonical rational has a non-zero numerator), however small its
// double value. A Stopped error when the simplification or the zero test
// stopped.
std::expected<bool, DsolveError> is_zero_or_stop(ExprId e, ExprPool& pool);
// e with `symbol` replaced by `value`, then simplified; a Stopped error when
// the simplification stopped.
std::expected<ExprId, DsolveError> substitute_simplified_or_stop(ExprId e, ExprId symbol, ExprId value,
                                                                 ExprPool& pool);
// The exponential of b with its logarithmic terms folded into powers, or a
// Stopped error when a simplification or the factorisation of a power's
// base stopped.
std::expected<ExprId, DsolveError> exp_of_or_stop(ExprId b, ExprPool& pool);
// Integer powers of products distributed over the factors, then simplified;
// a Stopped error when the walk or the simplification stopped.
std::expected<ExprId, DsolveError> normal_form_or_stop(ExprId e, ExprPool& pool);
// [e, its normal form, log/exp and trigonometric normal forms], without
// duplicates; the first element is e. A budget stop on the way (in the
// search for sin and cos, or in a simplification) is a Stopped error.
std::expected<std::vector<ExprId>, DsolveError> alternative_forms(ExprId e, ExprPool& pool);
// a = r*b for a double r, by the numeric quotient or small rationals; a
// Stopped error when a simplification or a zero test stopped.
std::expected<std::optional<double>, DsolveError> constant_ratio(ExprId a, ExprId b, ExprPool& pool);
// The verdict of the caller's assumption facts on e, compared through
// constant ratios with each fact's subject; a Stopped error when a
// comparison stopped.
enum class AssumptionVerdict : std::uint8_t { Positive = 0, Negative = 1, NonZero = 2, Unknown = 3 };
std::expected<AssumptionVerdict, DsolveError> assumption_verdict(const assumptions::AssumptionContext& assumptions,
                                                                 ExprId e, ExprPool& pool);
// Adds the side condition e ≠ 0 unless e is a non-zero number or the
// assumptions already settle its sign or non-vanishing; a Stopped error
// (and no condition) when a zero test or a simplification stopped.
std::expected<void, DsolveError> require_nonzero(ExprId e, DsolveContext& context, ExprPool& pool);
// Whether the list holds the fact (same kind and subject; same domain for a
// domain membership).
bool list_contains(const std::vector<AssumptionFact>& list, const AssumptionFact& fact);
// Appends the note unless an equal text is there.
void push_note(DsolveContext& context, std::string text);
// The canonical rational p/q (q != 0).
ExprId rational_i64(std::int64_t p, std::int64_t q, ExprPool& pool);
// An Integer node equal to 0.
bool is_integer_zero(ExprId e, const ExprPool& pool);
// e is a sum: its operands; else [e].
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool);
// e is a product: its factors; else [e].
std::vector<ExprId> factors_of(ExprId e, const ExprPool& pool);
// root rebuilt bottom up, each node once (an explicit stack and a memo):
// a node for which `replace` (when given) has a value becomes that value,
// its children unvisited; every other Add, Mul, Pow and Func node is made
// by make(node, children) from its children rebuilt first; every other
// node stays as it is.
ExprId rebuild_bottom_up(ExprId root, ExprPool& pool,
                         const std::function<ExprId(const ExprData& node, std::vector<ExprId> children)>& make,
                         const std::function<std::optional<ExprId>(ExprId id, const ExprData& node)>& replace = {});
// The poll of the solver (budget::poll): a Stopped error carrying the
// refusal already pending on the thread or the one the budget now makes.
std::optional<DsolveError> poll_stop();

// The checked operations above one after another, keeping the first stop,
// for a computation that builds many intermediate values and answers the
// stop once: after a stop every later call answers its input unchanged
// (is_zero and proved_zero false, verdict Undecided, constant_ratio
// nothing, assumption_verdict Unknown) without running, and `stop()` holds
// the Stopped error. A caller answers that stop before any other result.
class Checked {
 public:
  explicit Checked(ExprPool& pool) noexcept : pool_(pool) {}
  ExprId simplified(ExprId e);
  ExprId quotient(ExprId a, ExprId b);
  ExprId sub(ExprId a, ExprId b);
  bool is_zero(ExprId e);
  ExprId substitute_simplified(ExprId e, ExprId symbol, ExprId value);
  ExprId exp_of(ExprId b);
  ExprId normal_form(ExprId e);
  // The zero test's verdict on e as it stands (zero_test::check_zero).
  zero_test::ZeroVerdict verdict(ExprId e);
  // e is the Integer 0 or the zero test proves it zero.
  bool proved_zero(ExprId e);
  std::optional<double> constant_ratio(ExprId a, ExprId b);
  AssumptionVerdict assumption_verdict(const assumptions::AssumptionContext& assumptions, ExprId e);
  // Takes the stop of a checked value (the first one is kept); answers
  // whether it was a value.
  template <class T>
  bool take(const std::expected<T, DsolveError>& r) {
    if (r) return true;
    note(r.error());
    return false;
  }
  void note(const DsolveError& stop) {
    if (!stop_) stop_ = stop;
  }
  const std::optional<DsolveError>& stop() const noexcept { return stop_; }

 private:
  ExprPool& pool_;
  std::optional<DsolveError> stop_;
};

}  // namespace tessaryn::dsolve

namespace tessaryn::constant_coeff {

// ∂e/∂v; a failed derivative is a Differentiation error with its text, a
// budget stop (also one inside the differentiator) a Stopped error.
std::expected<ExprId, dsolve::DsolveError> partial_coefficient(ExprId e, ExprId v, ExprPool& pool);
// The antiderivative in v of the first candidate (or of an alternative form
// of one) that integrates; "required integral did not close: ..." when none
// does. A budget stop is a Stopped error.
std::expected<ExprId, dsolve::DsolveError> antiderivative(const std::vector<ExprId>& candidates, ExprId v,
                                                          ExprPool& pool);

}  // namespace tessaryn::constant_coeff
