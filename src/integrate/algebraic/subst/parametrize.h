// Genus-zero integrands: one radical y = R(x)^(1/n) whose curve y^n = R has
// a simple rational parametrisation.
//
//   genus0_parametrize       R = (a1 x + a0)/(b1 x + b0), any index n:
//                            s^n = R, x = (a0 - b0 s^n)/(b1 s^n - a1)
//   arcsin_quadratic         sqrt of a quadratic with negative leading
//                            coefficient: p(x)·R^(k/2) (k odd) through a
//                            closed table in asin(w/√ρ) and s = √(ρ - w²)
//   genus0_euler             sqrt of a quadratic whose leading or constant
//                            coefficient is a rational square (Euler's first
//                            and second substitutions)
//   genus0_euler_general     leading coefficient a > 0, √a kept symbolic
//   genus0_euler_conic_point a rational point on y² = R (line through it)
//
// Each route rewrites f in its parameter, integrates the rational integrand
// by a nested integration (under the closed-form root-sum policy), writes
// the answer back in x and verifies it on the stretches of the real line
// where R is positive before answering. A route answers nothing when it does
// not apply (the engine goes on); a budget stop inside is passed on as the
// budget error.
//
// Also here: the detection of the single radical, the three rewriters into
// a parameter, the verification on the real line and the scan for temporary
// symbols left in a candidate.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "integrate/engine.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "poly/ratunipoly.h"

namespace tessaryn::parametrize {

// The largest radical index the routes take.
inline constexpr uint64_t kMaxRadicalIndex = 64;
// The largest power of w the arcsine table expands.
inline constexpr uint64_t kMaxArcsinPower = 64;

struct Radical {
  uint64_t index = 0;
  ExprId radicand = 0;
  friend bool operator==(const Radical&, const Radical&) = default;
};

// --- radicals -----------------------------------------------------------------
// Appends every radical occurrence of e: rational powers (denominator > 1)
// and sqrt/cbrt applications whose radicand contains x. Not searched: the
// radicands themselves, exponents, and the arguments of other functions.
// The walk's outcome (kStopped with the refusal on a budget stop, `list`
// then partial).
walk::WalkedOutcome collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& list);
// The one distinct (index, radicand) pair of f, or nothing.
std::optional<Radical> single_radical(ExprId f, ExprId x, const ExprPool& pool);
// The same, or the budget's refusal when it stops the search.
std::expected<std::optional<Radical>, budget::BudgetError> single_radical_or_stop(ExprId f, ExprId x,
                                                                                  const ExprPool& pool);
// e, read as a fraction over ℚ(x), equals A/B and is not constant.
bool is_radicand(ExprId e, std::span<const Rational> A, std::span<const Rational> B, ExprId x, const ExprPool& pool);
// The same, or the budget's refusal when it stops the reading.
std::expected<bool, budget::BudgetError> is_radicand_or_stop(ExprId e, std::span<const Rational> A,
                                                             std::span<const Rational> B, ExprId x,
                                                             const ExprPool& pool);

// --- rewriting into a parameter --------------------------------------------------
// x -> xs and every R^(p/q) (R = N/D) -> s^(n p/q), which must be an
// integer power; cbrt and sqrt as the powers 1/3 and 1/2.
std::optional<ExprId> rewrite_in_parameter(ExprId f, ExprId x, std::span<const Rational> N,
                                           std::span<const Rational> D, uint64_t n, ExprId s, ExprId xs,
                                           ExprPool& pool);
// x -> xt and every R^(p/q) (R = N) -> y^(2p/q).
std::optional<ExprId> rewrite_euler(ExprId f, ExprId x, std::span<const Rational> N, ExprId y, ExprId xt,
                                    ExprPool& pool);
// x -> xt and every R^(p/q) -> amp^k·root^k, k = 2p/q; integer powers are
// distributed over products.
std::optional<ExprId> rewrite_amplitude(ExprId f, ExprId x, std::span<const Rational> N, ExprId amp, ExprId root,
                                        ExprId xt, ExprPool& pool);
// The three rewrites, or the budget's refusal when it stops the reading of
// a radicand.
using RewriteOrStop = std::expected<std::optional<ExprId>, budget::BudgetError>;
RewriteOrStop rewrite_in_parameter_or_stop(ExprId f, ExprId x, std::span<const Rational> N,
                                           std::span<const Rational> D, uint64_t n, ExprId s, ExprId xs,
                                           ExprPool& pool);
RewriteOrStop rewrite_euler_or_stop(ExprId f, ExprId x, std::span<const Rational> N, ExprId y, ExprId xt,
                                    ExprPool& pool);
RewriteOrStop rewrite_amplitude_or_stop(ExprId f, ExprId x, std::span<const Rational> N, ExprId amp, ExprId root,
                                        ExprId xt, ExprPool& pool);
// e^k with k distributed over products and folded into integer powers.
ExprId pow_distribute(ExprId e, const Integer& k, ExprPool& pool);
// Every s^(2j) (j a 32-bit integer) replaced by R^j.
ExprId reduce_even_powers(ExprId e, ExprId s, ExprId R, ExprPool& pool);
// c1·Q + c0.
ExprId affine_in(ExprPool& pool, ExprId Q, const Rational& c1, const Rational& c0);

// --- scans --------------------------------------------------------------------------
// Some node reachable from e is a Symbol whose name is longer than five bytes
// and starts with "$euler" or "$param". Every child of every node is looked
// through (also the branches of Piecewise, the parts of a RootSum, the
// argument of BigO and the bodies of quantifiers); each node once per
// visited set. A budget stop of the scan is the error.
std::expected<bool, budget::BudgetError> has_temp_symbol_or_stop(ExprId e, const ExprPool& pool,
                                                                 std::unordered_set<ExprId, ExprIdHash>& visited);
// The children of e for that scan; sets `found` for a temporary symbol.
std::vector<ExprId> temp_scan_operands(const ExprPool& pool, ExprId e, bool& found);

// --- verification ---------------------------------------------------------------------
// cbrt(u) -> u^(1/3) everywhere.
ExprId cbrt_to_power(ExprId e, ExprPool& pool);
// The gate on sample points and boxes inside the stretches of [-6, 6] (or
// [-60, 60]) where R > 0.001 and |f| < 1e6; false on a refutation, on too
// few points and on a candidate that still holds a temporary symbol. Each
// of the two stretches polls the budget; a budget stop (of the poll or of
// the gate) answers the budget's refusal (also recorded).
std::expected<bool, budget::BudgetError> verify_on_real_line_or_stop(ExprId F, ExprId f, ExprId R, ExprId x,
                                                                     ExprPool& pool);
// The verdict and the form that was verified (F on the curve y² = R when
// that form differs and verifies, else F), or the budget's refusal.
std::expected<std::pair<bool, ExprId>, budget::BudgetError> verify_with_torsion_form_or_stop(ExprId F, ExprId f,
                                                                                              ExprId R, ExprId x,
                                                                                              ExprPool& pool);

// --- the routes ----------------------------------------------------------------------------
// Each: nothing when it does not apply; a Derived with one step (the route's
// tag) when it answers; an error only for a budget stop.
std::optional<integrate::IntegralResult> genus0_parametrize(ExprId f, ExprId x, ExprPool& pool);
std::optional<integrate::IntegralResult> arcsin_quadratic(ExprId f, ExprId x, ExprPool& pool);
std::optional<integrate::IntegralResult> genus0_euler(ExprId f, ExprId x, ExprPool& pool);
std::optional<integrate::IntegralResult> genus0_euler_general(ExprId f, ExprId x, ExprPool& pool);
std::optional<integrate::IntegralResult> genus0_euler_conic_point(ExprId f, ExprId x, ExprPool& pool);

// ∫ h dt term by term: constant factors stay outside, the rest must be a
// rational function of t; nothing when a term cannot be integrated, the
// integration's stop when the budget stops a term.
std::expected<std::optional<ExprId>, integrate::IntegrationError> integrate_by_terms(ExprId h, ExprId t,
                                                                                     ExprPool& pool);
// ∫ Σ c_k w^k / s dw for s = √(ρ - w²): asin(w/√ρ), -s and the recurrence.
ExprId arcsin_antiderivative(const std::vector<std::pair<uint64_t, ExprId>>& coefficients, ExprId w, ExprId s,
                             const Rational& rho, ExprPool& pool);
// Root sums written out and cleaned; (false, e) when one cannot be; the
// budget error when a simplification stops.
std::expected<std::pair<bool, ExprId>, integrate::IntegrationError> expand_rootsums(ExprId e, ExprPool& pool);

}  // namespace tessaryn::parametrize
