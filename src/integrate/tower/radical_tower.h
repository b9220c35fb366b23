// The radical entry cases of the Risch stage: integrands with one radical
// y = R^(1/n) whose radicand lies in a one-level transcendental tower
// K(θ), K = ℚ(x), θ = exp(L) or log(L) with L a polynomial:
//  - radicals over the tower: f = Σ a_i·yⁱ, a₀ integrated by the engine,
//    z_i' + (i/n)(R'/R)·z_i = a_i solved in K(θ) for i ≥ 1, after the exact
//    residue criterion has had its say;
//  - exp(d)·g with g over such a radical: U' + d'·U = g solved in K(θ)(y);
//  - a radical of a + b·exp(λx) by the substitution uⁿ = a + b·exp(λx).
// Also the conversions between expressions and tower/extension elements and
// the numeric acceptance check of a candidate antiderivative.
//
// Only the residue criterion answers NonElementary (E-INT-004), and only on
// a proof; everything else that does not work out is
// NotApplicable, and a budget stop is the Stopped error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/risch/radical_ext.h"
#include "integrate/risch/tower_alg_ext.h"
#include "integrate/risch/tower_field.h"
#include "integrate/tower/tower.h"

namespace tessaryn::tower_integrate {

// The largest radical index the radical cases work with; larger ones are
// declined.
inline constexpr std::uint64_t kMaxRadicalIndex = 64;
// The largest integer power the conversions build.
inline constexpr std::int64_t kMaxConversionPower = 256;
// Limits of the residue criterion: radical index and θ-degree of the
// denominator.
inline constexpr std::uint64_t kMaxResidueIndex = 12;
inline constexpr std::int64_t kMaxResidueDenominatorDegree = 8;
// The resultants cannot be interrupted: their size, index times θ-degree of
// the denominator, is capped so that one criterion stays well below a second.
inline constexpr std::int64_t kMaxResidueWork = 36;

inline constexpr std::string_view kResidueReason =
    "radical-over-transcendental integrand fails the residue criterion (Velkranth eq 16): R ∤ κ(R) in K[z], so "
    "no elementary antiderivative exists";

// One tower level θ with its derivation.
struct TowerContext {
  TowerDerivation derivation;
  ExprId theta = 0;     // the exp(L) or log(L) node
  ExprId argument = 0;  // L
  RatUniPoly l_poly;    // L as a polynomial in x
};
// The level of the radicand R (exactly one level, L a polynomial in x).
std::optional<TowerContext> radicand_tower(ExprId r, ExprId x, ExprPool& pool);

// --- conversions -------------------------------------------------------------------
std::optional<TExpr> expr_to_texpr(ExprId e, const TowerContext& t, ExprId x, const ExprPool& pool);
std::optional<TExpr> texpr_pow(const TExpr& t, std::int64_t k);
std::optional<TowerAlgExt::Elem> expr_to_ext(ExprId e, std::uint64_t n, ExprId r, const TowerAlgExt& ext,
                                             const TowerContext& t, ExprId x, const ExprPool& pool);
// The same conversion, a budget stop answered as the refusal. The field
// arithmetic of K(θ) and of the extension has no error channel (a refused
// charge of a product leaves a placeholder and the refusal pending), so the
// conversion ends with one poll, which also answers a stop pending when it
// was entered.
std::expected<std::optional<TowerAlgExt::Elem>, budget::BudgetError> expr_to_ext_or_stop(
    ExprId e, std::uint64_t n, ExprId r, const TowerAlgExt& ext, const TowerContext& t, ExprId x,
    const ExprPool& pool);
ExprId texpr_to_expr(const TExpr& t, ExprId x, ExprId theta, ExprPool& pool);
ExprId theta_poly_to_expr(const TPoly& c, ExprId x, ExprId theta, ExprPool& pool);
RatFn ratfn_from_rational(const Rational& q);
// p'/p; nothing for the zero polynomial.
std::optional<RatFn> log_derivative_poly(const RatUniPoly& p);

// The double value of e at x = r (the shared double evaluator): nothing for
// a free symbol or a function without a double rule; a point outside the
// domain gives a non-finite value.
std::optional<double> eval_f64(ExprId e, ExprId x, double r, const ExprPool& pool);
// d/dx F agrees with f at every sample point where both have a finite value
// (in doubles, or else as 128-bit balls), and there are at least three such
// points. A budget stop (polled per point; pending when it is entered) is
// the refusal.
std::expected<bool, budget::BudgetError> numeric_check(ExprId F, ExprId f, ExprId x, ExprPool& pool);
// integrated(tag, f, F) when numeric_check confirms F; its stop as the
// failure; else "does not apply" (or the refusal pending in the slot).
RischCaseOutcome checked(std::string_view tag, ExprId F, ExprId f, ExprId x, ExprPool& pool);

// --- the residue criterion ---------------------------------------------------------
// Whether f = Σ a_i·yⁱ (a = its coefficients in y over K(θ), R as a tower
// element, y = R^(1/n)) provably has no elementary antiderivative: the
// residues of the logarithmic part must be constants. D = the lcm of the
// θ-denominators of the a_i; A and the tower derivative of D are written as
// expressions in fresh symbols "$p1_t$" (θ), "$p1_y$" (y), "$p1_z$" (z), S =
// Res_t(Res_y(A − z·D', yⁿ − R), D) by expression resultants, its
// coefficients in z by taylor_coefficients, and two coefficients that are
// not proportional by a constant (a Wronskian that a 128-bit ball at one of
// x = 0.37, 0.91, 1.73, 2.59, 3.42 shows to be non-zero) prove it. False
// whenever a step cannot be carried out: for D of θ-degree 0, a
// non-squarefree D, θ | D over an exponential, above ramified places (D
// sharing a factor with R's numerator or denominator, where constant
// residues are not necessary) and beyond the size limits above (the
// resultants cannot be interrupted). A budget stop met on the way is the
// refusal, never a verdict.
std::expected<bool, budget::BudgetError> fails_residue_criterion(const std::vector<TExpr>& a, const TExpr& r,
                                                                 ExprId theta, std::uint64_t n, ExprId x,
                                                                 ExprPool& pool);
// The coefficients of z⁰ … z^m of g (fewer when a derivative fails): c₀ =
// g at z = 0 simplified twice, then c_k = (d^k g/dz^k at z = 0)/k!, each
// simplified; k! exact. A budget stop (polled per coefficient, or left
// pending by the simplifier) is the refusal.
std::expected<std::vector<ExprId>, budget::BudgetError> taylor_coefficients(ExprId g, ExprId z, std::uint32_t m,
                                                                            ExprPool& pool);
// (numerator, denominator) of e without any cancellation: powers with an
// Integer exponent split their base (a negative exponent swaps the parts),
// products split every factor, sums go over the product of the term
// denominators (Σ n_i·Π_{j≠i} d_j over Π d_j); every other node is (e, 1).
// Shared sub-expressions are split once.
std::pair<ExprId, ExprId> numer_denom(ExprId e, ExprPool& pool);

// --- the entry cases ------------------------------------------------------------------
RischCaseOutcome integrate_radical_over_transcendental(ExprId f, ExprId x, ExprPool& pool);
RischCaseOutcome integrate_exp_times_radical(ExprId f, ExprId x, ExprPool& pool);

}  // namespace tessaryn::tower_integrate

namespace tessaryn::radical_subst {

// The largest radical index of the substitution.
inline constexpr std::int64_t kMaxSubstIndex = 64;
RischCaseOutcome integrate_radical_over_exp(ExprId f, ExprId x, ExprPool& pool);
// One radical whose radicand holds the single logarithm θ = log(v) of f, by
// the substitution t = θ when f·v/v' is free of x.
RischCaseOutcome integrate_radical_over_log(ExprId f, ExprId x, ExprPool& pool);

// e as one reduced fraction P/Q of polynomials in u (factors with negative
// exponents form the denominator; numerator and denominator are cancelled
// against each other), simplified; nothing when e is not a rational function
// of u with rational coefficients.
std::optional<ExprId> as_reduced_rational(ExprId e, ExprId u, ExprPool& pool);
// The same fraction, a stop of its simplification answered as the refusal.
std::expected<std::optional<ExprId>, budget::BudgetError> as_reduced_rational_or_stop(ExprId e, ExprId u,
                                                                                     ExprPool& pool);

}  // namespace tessaryn::radical_subst
