/*
 * Turns a derived result into Lean text, choosing the writer by the result's claim, or by its
 * derivation log when there is no claim. A claim_text overload either compares the result's value
 * with what its writer will state or hands that value to the writer, so a valid proof of a
 * different value is not attached to the result. An empty string means that no certificate exists,
 * while the error side carries a budget stop, and the two must stay apart on the way up.
 * certify_or_stop then explains an empty text by a reason and, for a log, by its blocking steps.
 */
#include "lean/claims.h"

#include <expected>

#include "kernel/walk.h"
#include "lean/certificates.h"
#include "lean/walkers.h"
#include "simplify/engine.h"

namespace tessaryn::lean {

namespace {

using CheckedText = std::expected<std::string, budget::BudgetError>;

// The certificate text of a claim, or the empty text; the value checks tie
// what the certificate proves to what the result says. The antiderivative's
// and the integral's checks differentiate and simplify, and a budget stop
// there is the error.
CheckedText claim_text(const Derived& r, const AntiderivativeClaim& c, ExprPool& pool) {
  // Equality of ids means the same pool node; an equal value written in another form is withheld
  // here without any simplification.
  if (r.value != c.antiderivative) return std::string();
  return derivative_certificate(c.antiderivative, c.integrand, c.var, pool);
}

CheckedText claim_text(const Derived& r, const IntegralClaim& c, ExprPool& pool) {
  const auto value = integral_certificate_value(c.integrand, c.var, c.lower, c.upper, pool);
  if (!value) return std::unexpected(value.error());
  const std::optional<ExprId> stated = *value;
  if (!stated) return std::string();
  // The certificate states F(b) - F(a); it stands for the result only when
  // the default simplifier takes both to the same node.
  const auto lhs = rules::simplified_or_stop(*stated, pool);
  if (!lhs) return std::unexpected(lhs.error());
  const auto rhs = rules::simplified_or_stop(r.value, pool);
  if (!rhs) return std::unexpected(rhs.error());
  if (*lhs != *rhs) return std::string();
  return integral_certificate(c.integrand, c.var, c.lower, c.upper, pool);
}

// No comparison is needed, because the result's own value is the limit that the writer has to
// prove.
std::string claim_text(const Derived& r, const LimitClaim& c, ExprPool& pool) {
  return limit_certificate(c.expr, c.var, c.point, r.value, pool);
}

CheckedText claim_text(const Derived& r, const SumClaim& c, ExprPool& pool) {
  SumCertificateInput in{c.summand, c.index, c.definite, c.lo, c.hi, c.antidifference, std::nullopt};
  // A definite sum passes its value on for the writer to use, while an indefinite one has the
  // antidifference itself as its value, so a mismatch ends here.
  if (c.definite) in.value = r.value;
  else if (r.value != c.antidifference) return std::string();
  return sum_certificate(in, pool);
}

// Whether `value` is hi! : the Integer for a numeric hi, factorial(hi) or
// gamma(hi + 1) for a symbolic one.
bool is_factorial_of(ExprId value, ExprId hi, ExprPool& pool) {
  // For hi = 5 the loop builds 2·3·4·5 = 120 and compares it with the value's node. For hi = 0 or
  // 1 the loop does not run and the factorial is 1.
  if (auto n = build::small_integer(hi, pool)) {
    if (*n < 0) return false;
    Integer f(1);
    for (int64_t i = 2; i <= *n; ++i) {
      f = f * Integer(static_cast<long>(i));
      if (f.bit_length() > 4096) return false;  // far beyond any value the engine states exactly
    }
    return value == pool.integer(f);
  }
  if (value == pool.func("factorial", {hi})) return true;
  return value == pool.func("gamma", {pool.add({hi, pool.integer_i64(1)})});
}

CheckedText claim_text(const Derived& r, const ProductClaim& c, ExprPool& pool) {
  if (!is_factorial_of(r.value, c.hi, pool)) return std::string();
  return product_certificate(c.factor, c.index, c.lo, c.hi, pool);
}

std::string_view withheld_reason(const Claim& claim, const Derived& r) {
  if (std::holds_alternative<LimitClaim>(claim)) return "withheld_tendsto_shape";
  if (std::holds_alternative<SumClaim>(claim)) return "withheld_gosper_shape";
  if (std::holds_alternative<ProductClaim>(claim)) return "withheld_product_shape";
  if (std::holds_alternative<AntiderivativeClaim>(claim) || std::holds_alternative<IntegralClaim>(claim))
    return "withheld_integration_shape";
  // Only a result without a claim gets this far, so these two reasons speak about the log alone.
  if (r.log.empty()) return "withheld_no_derivation";
  return "withheld_uncertifiable_step";
}

CheckedText log_text(const Derived& r, ExprPool& pool) {
  const bool deriv_mode = r.log.variable.has_value();
  // The 0 is a mere filler: derivation_to_lean reads the variable only in derivative mode, which
  // is on exactly when the log has one.
  return derivation_to_lean(r.log, r.value, pool, deriv_mode, r.log.variable.value_or(0));
}

CheckedText chosen_text(const Derived& r, const Claim& claim, ExprPool& pool) {
  if (std::holds_alternative<std::monostate>(claim)) {
    if (r.log.empty()) return std::string();
    return log_text(r, pool);
  }
  return std::visit(
      [&](const auto& c) -> CheckedText {
        // std::visit instantiates the lambda for every alternative, and monostate has no
        // claim_text overload, so this branch is needed to compile although the test above already
        // returned. The explicit return type also unifies the overloads, since the limit one
        // returns a plain string.
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, std::monostate>) return std::string();
        else return claim_text(r, c, pool);
      },
      claim);
}

}  // namespace

std::expected<CertificateOutcome, budget::BudgetError> certify_or_stop(const Derived& r, const Claim& claim,
                                                                      ExprPool& pool) {
  CertificateOutcome out;
  CheckedText chosen = chosen_text(r, claim, pool);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::string text = withheld_unless_proof(std::move(*chosen));
  if (!text.empty()) {
    out.text = std::move(text);
    out.reason = "emitted";
    return out;
  }
  out.reason = withheld_reason(claim, r);
  if (out.reason == "withheld_uncertifiable_step") {
    const bool deriv_mode = r.log.variable.has_value();
    const ExprId var = r.log.variable.value_or(0);
    // The scan goes on past the first blocker, so the caller gets every blocking step with its log
    // position.
    for (std::size_t i = 0; i < r.log.steps.size(); ++i) {
      const auto b = step_blocker(r.log.steps[i], deriv_mode, var, pool);
      if (!b) return std::unexpected(b.error());
      if (*b) out.blocking.push_back({i, **b});
    }
  }
  return out;
}

std::expected<std::string, budget::BudgetError> result_to_lean_or_stop(const Derived& r, const Claim& claim,
                                                                       ExprPool& pool) {
  // This must come before chosen_text, which answers the empty text for an empty log without a
  // claim.
  if (std::holds_alternative<std::monostate>(claim) && r.log.empty()) return log_text(r, pool);
  CheckedText chosen = chosen_text(r, claim, pool);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return withheld_unless_proof(std::move(*chosen));
}

}  // namespace tessaryn::lean
