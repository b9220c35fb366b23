// The folder src/integrate/definite holds definite and improper integrals: `integrate_definite`,
// the residue route over the real line (closed forms, spectral partial fractions, a rigorous
// interval enclosure as cross-check; rational functions times sines and cosines by Jordan's lemma),
// the fundamental-theorem route with its pole, blow-up, parameter, undefined-antiderivative and
// jump detectors, side conditions for symbolic bounds.
//
// Definite and improper integrals of one variable.
//
// integrate_definite(expr, var, lower, upper) chooses between two routes:
//   - the residue route, only for the bounds -oo and +oo: a rational
//     integrand over the whole real line, in closed form (pi, rationals and
//     square roots), every value checked against a rigorous enclosure of the
//     same integral before it is returned;
//   - the fundamental-theorem route: an antiderivative F from the indefinite
//     engine and the difference F(b) - F(a), guarded by exact and numeric
//     detectors (poles inside the interval, sampled blow-ups with and
//     without parameter values, antiderivatives that are undefined or jump
//     inside the interval, branch cuts, limits at infinite bounds, and a
//     difference that is not finite, has no determined value in balls, or
//     still depends on the variable). Where F is singular at points of the
//     interval that it names exactly (poles of its tangents, zeros of the
//     sines and cosines it divides by or takes the logarithm of), the value
//     is the sum over the pieces between them of F's one-sided limits,
//     checked against a quadrature where F jumps.
// Every detector only refuses; none changes a value. Symbolic bounds switch
// the numeric detectors off, so with them the route either states the
// conditions its answer needs (the exact poles of a rational integrand must
// lie outside the interval, recorded as side conditions of the step) or
// refuses.
//
// Refusals are IntegrationError::NotImplemented values; a budget stop met on
// either route (or pending when it starts) is the Stopped error carrying the
// refusal, never a value or a refusal. Each computation on the way answers
// its stop as a value, which the routes return.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/errors.h"
#include "kernel/pool.h"
#include "poly/ratunipoly.h"
#include "simplify/rule.h"

namespace tessaryn::definite {

using integrate::IntegrationError;

// The value of the integral and its steps. Side conditions that the answer
// needs are carried by the "fundamental_theorem_of_calculus" step.
using DefiniteResult = std::expected<Derived, IntegrationError>;

// The entry point. Bounds are arbitrary expressions of the pool; the symbol
// "∞" stands for +oo and (-1)*"∞" for -oo.
DefiniteResult integrate_definite(ExprId expr, ExprId var, ExprId lower, ExprId upper, ExprPool& pool);

// The fundamental-theorem route on simplified bounds.
DefiniteResult definite_by_ftc(ExprId expr, ExprId var, ExprId lower, ExprId upper, ExprPool& pool);

// --- the residue route -------------------------------------------------------------
// A budget stop met on the route is Stopped, carrying the refusal, never a
// value or another kind.
struct ResidueOutcome {
  enum class Kind : unsigned char { Value, Divergent, NotApplicable, Stopped };
  Kind kind = Kind::NotApplicable;
  ExprId value = 0;    // Value
  std::string text;    // Divergent: the message; NotApplicable: the reason
  std::optional<budget::BudgetError> stop;  // Stopped: the budget's refusal
};
ResidueOutcome residue_route(ExprId expr, ExprId var, ExprPool& pool);
// Sums of R(x)·sin(k·x + c) and R(x)·cos(k·x + c) (R rational over Q, k a
// non-zero rational, c free of x) and rational terms over the whole line:
// Jordan's lemma, 2πi times the residues of R(z)·e^{i(kz + c)} in the upper
// half-plane (R with linear and quadratic factors, simple poles; real poles
// only where the sine or cosine vanishes, with half their residue).
ResidueOutcome oscillatory_route(ExprId expr, ExprId var, ExprPool& pool);

// The integral over the real line of P(x)/Q(x)·sin(k·x + c) (or cos) in
// double precision (k > 0, deg Q > deg P, real zeros of Q removable by the
// sine or cosine): adaptive Gauss–Legendre over the half periods that hold
// the roots of P and Q, Euler-averaged alternating sums over the tails.
// Nothing when it does not settle; a budget stop (polled per piece) is the
// refusal.
std::expected<std::optional<double>, budget::BudgetError> oscillatory_quadrature(const RatUniPoly& P, const RatUniPoly& Q,
                                                                                bool is_sin, double k, double c);
// The value of that integral (k rational, c an expression free of var)
// against oscillatory_quadrature, with the symbols of c and of the value
// bound to sample values: the reason to decline when the two differ by more
// than 1e-7·(1 + |quadrature|) or cannot be compared; nothing when they
// agree; the quadrature's stop as the refusal.
std::expected<std::optional<std::string>, budget::BudgetError> oscillatory_value_check(
    const RatUniPoly& P, const RatUniPoly& Q, bool is_sin, const Rational& k, ExprId c, ExprId value, ExprId var,
    ExprPool& pool);
// All roots strictly in the left half-plane (Routh-Hurwitz).
bool is_hurwitz(const RatUniPoly& p);
// sqrt(r) for a rational r > 0 as an exact expression; nothing for r <= 0.
std::optional<ExprId> exact_sqrt(const Rational& r, ExprPool& pool);
// A guaranteed enclosure [lo, hi] of the integral of P/Q over the real line
// (deg Q >= deg P + 2, Q without real roots), by outward-rounded interval
// arithmetic; nothing when the enclosure could not be made narrow.
std::optional<std::pair<double, double>> rigorous_enclosure(const RatUniPoly& P, const RatUniPoly& Q);

// --- bound predicates ----------------------------------------------------------------
bool is_signed_infinity(ExprId e, const ExprPool& pool);
// Whether e holds ∞ or a power 0^(-k) among the operands of its arithmetic,
// piecewise and RootSum nodes. A stop reads as false, the refusal left in
// the pending slot.
bool contains_infinity_or_pole(ExprId e, const ExprPool& pool);
// contains_infinity_or_pole, or the budget's stop of its walk (also left
// pending).
std::expected<bool, budget::BudgetError> contains_infinity_or_pole_or_stop(ExprId e, const ExprPool& pool);
// The double value of e after simplification, nothing when it has none; a
// budget stop met by the simplifier or the evaluator is the error.
std::expected<std::optional<double>, budget::BudgetError> finite_value_f64(ExprId e, ExprPool& pool);
// As finite_value_f64, with ∞ and -∞ as the infinite doubles.
std::expected<std::optional<double>, budget::BudgetError> bound_to_f64(ExprId e, ExprPool& pool);
// Why e has no finite double value, as a clause of a message ("is not a
// finite real number"): a division by zero, an infinity or NaN, a branch
// cut; nothing when it has one or none of these is the cause.
std::optional<std::string> nonfinite_reason(ExprId e, const ExprPool& pool);
// nonfinite_reason, or the budget's stop met by the evaluations (also left
// pending). The plain form answers nothing for it.
std::expected<std::optional<std::string>, budget::BudgetError> nonfinite_reason_or_stop(ExprId e,
                                                                                         const ExprPool& pool);

// --- detectors (each answers a refusal text, or nothing) -----------------------------
// With the bounds as expressions (lower the smaller, upper the larger), a
// zero of the denominator at a bound is judged by the integrand's behaviour
// inside the interval: it refuses only where that proves divergence. A
// budget stop met on the way is the refusal.
std::expected<std::optional<std::string>, budget::BudgetError> pole_inside_interval(
    ExprId core, ExprId var, double lo, double hi, ExprPool& pool, std::optional<ExprId> lower = std::nullopt,
    std::optional<ExprId> upper = std::nullopt);
// A sampled peak that balls show bounded on the interval is no blow-up. A
// budget stop met by the sampling evaluator or the balls is the refusal.
std::expected<std::optional<std::string>, budget::BudgetError> detect_blow_up(ExprId core, ExprId var, ExprId lower,
                                                                              ExprId upper,
                                                                              const jit::BindingMap& bindings,
                                                                              ExprPool& pool);
// Every free parameter is sampled, however many there are, at admissible
// values only (its domain and the assumptions in force,
// assumptions::admissible_value); a budget stop (polled per value, met by
// detect_blow_up, by the walk for the parameters or by the admissibility
// tests) is the refusal.
std::expected<std::optional<std::string>, budget::BudgetError> detect_parametric_blow_up(ExprId core, ExprId var,
                                                                                         ExprId lower, ExprId upper,
                                                                                         ExprPool& pool);
// The sampling scans of F against the integrand over [lo, hi]; the double
// evidence (F without a value, an increment beyond the integrand's bound)
// is checked with balls before it is a refusal, so that an antiderivative
// that only overflows or cancels in doubles passes. A budget stop (polled
// per sample, or met by the evaluators) is the error.
std::expected<std::optional<std::string>, budget::BudgetError> detect_undefined_antiderivative(
    ExprId F, ExprId integrand, ExprId var, double lo, double hi, const ExprPool& pool);
std::expected<std::optional<std::string>, budget::BudgetError> detect_jump(ExprId F, ExprId integrand, ExprId var,
                                                                           double lo, double hi,
                                                                           const ExprPool& pool);

// --- antiderivatives with poles of tangents ---------------------------------------------
// A pole of a tan, cot, sec or csc of a linear argument of F: its exact
// place, its value, and whether it is the lower bound (-1), the upper
// bound (+1) or inside the interval (0).
struct TrigPole {
  ExprId at = 0;
  double x = 0.0;
  int bound = 0;
};
inline constexpr std::size_t kMaxTrigPoles = 64;
// The distinct poles in [lo, hi] (bounds included; lower and upper are the
// bounds as expressions) of the tangents, cotangents, secants and cosecants
// of linear arguments with numeric coefficients in F, and the zeros there of
// the sines and cosines of such arguments that F divides by or takes the
// logarithm of, sorted. Nothing when
// there are more than kMaxTrigPoles, one has no value, or one lies too close
// to a bound to tell whether it is the bound; a budget stop met on the way
// (or pending when it starts) is the error (the refusal stays in the
// thread's slot too).
using PlacedPoles = std::expected<std::optional<std::vector<TrigPole>>, budget::BudgetError>;
PlacedPoles trig_poles(ExprId F, ExprId var, ExprId lower, double lo, ExprId upper, double hi, ExprPool& pool);
// The 20-point Gauss–Legendre rule on [-1, 1] (nodes and weights by
// Newton's method on the Legendre polynomial P_20), computed once.
inline constexpr int kGaussLegendreNodes = 20;
struct GaussLegendreRule {
  std::array<double, kGaussLegendreNodes> x{}, w{};
};
const GaussLegendreRule& gauss_legendre_rule();

// The integral of f over [a, b] (a < b, f finite there, no symbol but var) by
// an adaptive 20-point Gauss–Legendre rule in double precision; nothing when
// a node has no finite value or the rule does not settle; a budget stop
// (polled per refined piece, or met by the evaluator) is the refusal.
std::expected<std::optional<double>, budget::BudgetError> bounded_quadrature(ExprId f, ExprId var, double a, double b,
                                                                           const ExprPool& pool);

// --- number texts ----------------------------------------------------------------------
// Shortest digits that read back to v, never in exponent form ("inf", "-inf", "nan").
std::string plain_decimal(double v);

}  // namespace tessaryn::definite
