// What a derived result claims, and the choice of its Lean certificate.
//
// A derived result is a value with the derivation log that produced it.
// Engines whose answers have a certificate of their own record a claim
// beside it (at most one): an antiderivative, a definite integral, a limit,
// a sum, a product. `certify_or_stop` picks the writer from the claim (or the log
// when there is none), checks that what the writer would prove is what the
// result says (the value the certificate states is the result's value), and
// reports the certificate or why there is none.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/derivation.h"
#include "kernel/pool.h"
#include "lean/certificate.h"

namespace tessaryn::budget {
class BudgetError;
}  // namespace tessaryn::budget

namespace tessaryn::lean {

// F is an antiderivative of f with respect to x; the result's value is F.
struct AntiderivativeClaim {
  ExprId antiderivative;
  ExprId integrand;
  ExprId var;
};
// The value is the integral of f over [lower, upper].
struct IntegralClaim {
  ExprId integrand;
  ExprId var;
  ExprId lower;
  ExprId upper;
};
// The value is the limit of `expr` as `var` tends to `point`.
struct LimitClaim {
  ExprId expr;
  ExprId var;
  ExprId point;
};
// The value is the sum of `summand` over `index` (from lo to hi when
// definite, else the indefinite sum); `antidifference` is the G the
// summation engine found, with G(k+1) - G(k) = summand(k).
struct SumClaim {
  ExprId summand;
  ExprId index;
  bool definite = false;
  ExprId lo = 0;
  ExprId hi = 0;
  ExprId antidifference = 0;
};
// The value is the product of `factor` over `index` from lo to hi.
struct ProductClaim {
  ExprId factor;
  ExprId index;
  ExprId lo;
  ExprId hi;
};

using Claim = std::variant<std::monostate, AntiderivativeClaim, IntegralClaim, LimitClaim, SumClaim, ProductClaim>;

// A step that withholds a derivation's certificate, and why.
struct BlockingStep {
  std::size_t index;
  Blocker why;
};

struct CertificateOutcome {
  std::optional<std::string> text;  // present exactly when there is a certificate
  // "emitted"; or "withheld_tendsto_shape", "withheld_gosper_shape",
  // "withheld_product_shape", "withheld_integration_shape" for a claim
  // without one; "withheld_no_derivation" for an empty log without a claim;
  // "withheld_uncertifiable_step" otherwise.
  std::string_view reason;
  // For "withheld_uncertifiable_step": the steps that cannot be certified,
  // in log order (possibly none, when the text was withheld for another
  // reason).
  std::vector<BlockingStep> blocking;
};

// The certificate of `result` under `claim`: the first of antiderivative,
// integral, limit, sum and product claim that is present decides its writer;
// without a claim, a non-empty log is rendered by derivation_to_lean (in
// derivative mode when the log records a variable). A budget stop of a
// writer's walks (the log's too, and those that find the blocking steps), of
// the differentiation or of the integral claim's simplification of both
// values is the error.
std::expected<CertificateOutcome, budget::BudgetError> certify_or_stop(const Derived& result, const Claim& claim,
                                                                      ExprPool& pool);

// The Lean text `to_lean` gives for a result: as certify_or_stop, except that a log
// without steps and without a claim is rendered too (the file that states
// that no rewrite steps were recorded); the empty text when there is none.
std::expected<std::string, budget::BudgetError> result_to_lean_or_stop(const Derived& result, const Claim& claim,
                                                                       ExprPool& pool);

}  // namespace tessaryn::lean
