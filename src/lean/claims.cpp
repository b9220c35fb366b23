#include "lean/claims.h"

#include "kernel/walk.h"
#include "lean/certificates.h"
#include "lean/walkers.h"
#include "simplify/engine.h"

namespace tessaryn::lean {

namespace {

// The certificate text of a claim, or the empty text; the value checks tie
// what the certificate proves to what the result says.
std::string claim_text(const Derived& r, const AntiderivativeClaim& c, ExprPool& pool) {
  if (r.value != c.antiderivative) return {};
  return derivative_certificate(c.antiderivative, c.integrand, c.var, pool);
}

std::string claim_text(const Derived& r, const IntegralClaim& c, ExprPool& pool) {
  auto stated = integral_certificate_value(c.integrand, c.var, c.lower, c.upper, pool);
  if (!stated) return {};
  // The certificate states F(b) - F(a); it stands for the result only when
  // the default simplifier takes both to the same node.
  const ExprId lhs = rules::simplified(*stated, pool);
  const ExprId rhs = rules::simplified(r.value, pool);
  if (lhs != rhs) return {};
  return integral_certificate(c.integrand, c.var, c.lower, c.upper, pool);
}

std::string claim_text(const Derived& r, const LimitClaim& c, ExprPool& pool) {
  return limit_certificate(c.expr, c.var, c.point, r.value, pool);
}

std::string claim_text(const Derived& r, const SumClaim& c, ExprPool& pool) {
  SumCertificateInput in{c.summand, c.index, c.definite, c.lo, c.hi, c.antidifference, std::nullopt};
  if (c.definite) in.value = r.value;
  else if (r.value != c.antidifference) return {};
  return sum_certificate(in, pool);
}

// Whether `value` is hi! : the Integer for a numeric hi, factorial(hi) or
// gamma(hi + 1) for a symbolic one.
bool is_factorial_of(ExprId value, ExprId hi, ExprPool& pool) {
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

std::string claim_text(const Derived& r, const ProductClaim& c, ExprPool& pool) {
  if (!is_factorial_of(r.value, c.hi, pool)) return {};
  return product_certificate(c.factor, c.index, c.lo, c.hi, pool);
}

std::string_view withheld_reason(const Claim& claim, const Derived& r) {
  if (std::holds_alternative<LimitClaim>(claim)) return "withheld_tendsto_shape";
  if (std::holds_alternative<SumClaim>(claim)) return "withheld_gosper_shape";
  if (std::holds_alternative<ProductClaim>(claim)) return "withheld_product_shape";
  if (std::holds_alternative<AntiderivativeClaim>(claim) || std::holds_alternative<IntegralClaim>(claim))
    return "withheld_integration_shape";
  if (r.log.empty()) return "withheld_no_derivation";
  return "withheld_uncertifiable_step";
}

std::string log_text(const Derived& r, ExprPool& pool) {
  const bool deriv_mode = r.log.variable.has_value();
  return derivation_to_lean(r.log, r.value, pool, deriv_mode, r.log.variable.value_or(0));
}

std::string chosen_text(const Derived& r, const Claim& claim, ExprPool& pool) {
  if (std::holds_alternative<std::monostate>(claim)) return r.log.empty() ? std::string() : log_text(r, pool);
  return std::visit(
      [&](const auto& c) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, std::monostate>) return {};
        else return claim_text(r, c, pool);
      },
      claim);
}

}  // namespace

CertificateOutcome certify(const Derived& r, const Claim& claim, ExprPool& pool) {
  CertificateOutcome out;
  std::string text = withheld_unless_proof(chosen_text(r, claim, pool));
  if (!text.empty()) {
    out.text = std::move(text);
    out.reason = "emitted";
    return out;
  }
  out.reason = withheld_reason(claim, r);
  if (out.reason == "withheld_uncertifiable_step") {
    const bool deriv_mode = r.log.variable.has_value();
    const ExprId var = r.log.variable.value_or(0);
    for (std::size_t i = 0; i < r.log.steps.size(); ++i)
      if (auto b = step_blocker(r.log.steps[i], deriv_mode, var, pool)) out.blocking.push_back({i, *b});
  }
  return out;
}

std::string result_to_lean(const Derived& r, const Claim& claim, ExprPool& pool) {
  if (std::holds_alternative<std::monostate>(claim) && r.log.empty()) return log_text(r, pool);
  return withheld_unless_proof(chosen_text(r, claim, pool));
}

}  // namespace tessaryn::lean
