// Lean 4 certificates of integration, summation, product and limit results.
//
// Each writer recognises the small family of shapes that Mathlib proves
// directly and writes one Lean file for it; for every other input it
// answers the empty text, and it discards any text that holds "sorry" or
// "admit". The writers take what the producing engines hand over (the
// antidifference and value of a sum, the limit point and value) and do not
// run those engines themselves.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/pool.h"
#include "lean/render.h"

namespace tessaryn::budget {
class BudgetError;
}  // namespace tessaryn::budget

namespace tessaryn::lean {

// --- integrals -------------------------------------------------------------------

// The headers of the definite-integral files (364 bytes) and of the
// logarithm form (403 bytes).
std::string_view integral_header();
std::string_view log_integral_header();

// An antiderivative and its proofs, for the definite-integral certificate:
// a HasDerivAt term that F has derivative f at x, an IntervalIntegrable term
// for f, F written at a point text, and F as an expression at a point.
struct AntiderivativeProof {
  std::string deriv_term;
  std::string integrable_term;
  TextAt render;
  std::function<ExprId(ExprId point, ExprPool& pool)> at;
};

// The proof for f: cos, sin, exp of x; x^m (m > 0); 1/(1 + x^2) in either
// order of the sum; cos, sin, exp of an affine argument with a non-zero
// slope; a number times one of these; sums of any of these.
std::optional<AntiderivativeProof> antiderivative_proof(ExprId f, ExprId x, std::string_view x_name, ExprPool& pool);

// The certificate that F is an antiderivative of f: F must be in the
// fragment of lean::is_basic_integrand, the simplified derivative of F must
// be the same node as the simplified f, and the differentiation log must
// have a certificate (in derivative mode), under a comment that states the
// integral. A budget stop of the differentiation or the simplification is
// the error.
std::expected<std::string, budget::BudgetError> derivative_certificate(ExprId antiderivative, ExprId integrand,
                                                                       ExprId x, ExprPool& pool);

// The certificate of the integral of f over [a, b] by the fundamental
// theorem (intervalIntegral.integral_eq_sub_of_hasDerivAt); log x has a form
// of its own under 0 < a and 0 < b. Improper integrals (a bound that is or
// contains ∞) and bounds that depend on x get none. A budget stop of the
// bounds' tests is the error.
std::expected<std::string, budget::BudgetError> integral_certificate(ExprId f, ExprId x, ExprId a, ExprId b,
                                                                     ExprPool& pool);

// The value F(b) - F(a) that integral_certificate states for the integral,
// as an expression (nothing when it writes no certificate for f); the
// certificate stands for a computed integral only when this value is that
// integral's value. A budget stop of integral_certificate is the error.
std::expected<std::optional<ExprId>, budget::BudgetError> integral_certificate_value(ExprId f, ExprId x, ExprId a,
                                                                                     ExprId b, ExprPool& pool);

// --- sums ------------------------------------------------------------------------------

// A sum over the index k of the summand F, indefinite or from lo to hi, with
// what the summation engine found: the antidifference G (G(k+1) - G(k) =
// F(k)) and, for a definite sum, its value.
struct SumCertificateInput {
  ExprId summand;
  ExprId index;
  bool definite = false;
  ExprId lo = 0;
  ExprId hi = 0;
  ExprId antidifference;
  std::optional<ExprId> value;
};

// The certificate of a sum whose summand and antidifference are arithmetic
// in k (numbers, k, sums, products and powers; exponentials only with
// integer bases greater than 1): the identity G(k+1) - G(k) = F(k) and its
// telescoped sum over range n for an indefinite sum; the telescoping
// theorem of lean/substituted.h for a definite one from 0 or 1 (any upper
// bound) or from a larger number to a numeric upper bound. A budget stop of
// a shape test is the error.
std::expected<std::string, budget::BudgetError> sum_certificate(const SumCertificateInput& sum, ExprPool& pool);

// The two examples of an indefinite sum (Gt in t, Ft in k).
std::string gosper_identity_text(std::string_view gt, std::string_view ft, std::string_view index, bool pow_succ);

// --- products --------------------------------------------------------------------------

// The certificate of prod_{k=1}^{hi} k = hi! (prod_Ico_id_eq_factorial), for
// a numeric hi >= 1 or a symbolic one; nothing for every other product. A
// budget stop of the bounds' tests is the error.
std::expected<std::string, budget::BudgetError> product_certificate(ExprId factor, ExprId index, ExprId lo, ExprId hi,
                                                                    ExprPool& pool);

// --- limits ----------------------------------------------------------------------------

// The header of the limit files (358 bytes).
std::string_view limit_header();

// The Filter.Tendsto certificate of lim_{x -> point} f = L for the textbook
// limits Mathlib proves directly: sin(x)/x -> 1 at 0; (1 + c/x)^x -> e^c,
// e^-x -> 0, x^n e^-x -> 0, e^x -> ∞, x -> ∞, x^n -> ∞ (n <= 64) and 1/x -> 0
// at +∞. The point must be the one the shape's lemma is about (0 for the
// first, the symbol ∞ for the others).
std::string limit_certificate(ExprId f, ExprId x, ExprId point, ExprId limit, ExprPool& pool);

}  // namespace tessaryn::lean
