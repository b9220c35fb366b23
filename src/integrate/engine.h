// The folder src/integrate holds the integration engine: the entry point `integrate` with its
// method order, nesting cap and install points for the Risch, algebraic, Risch–Norman,
// special-function and by-parts methods; `IntegrationError`; the rule integrator (powers and
// products of sines and cosines, polynomials and exponentials times them, inverse trigonometric
// functions by parts, reciprocal powers, the Weierstrass substitution) and its splitters; the
// antiderivative check; the real-branch check and the real form of logarithms; the verification
// gate for candidate antiderivatives (sampling, Taylor-model enclosures of the residual on boxes,
// the coefficient fit); the square-root dispatcher; equivalent forms for integration by parts.
//
// Indefinite integration: the entry point, its fixed order of methods, the
// rule integrator and the small splitters the methods share.
//
// integrate(expr, var, pool) runs, in order: the Risch candidates and the
// algebraic fallback (install points below; they decline until a method is
// installed), the logarithmic-derivative rule, the non-elementarity verdicts,
// the rule integrator, the Risch-Norman ansatz, special-function integrals
// and integration by parts (install points again). It is re-entrant on one
// thread: methods call it back for sub-integrals. Re-entries are capped at
// kMaxNesting, and every nested call runs under the caller's budget frame
// (the thread's innermost frame), so one integration has one budget.
//
// The outermost call checks the answer: the real-branch check, then the
// antiderivative check (exact identity or sampling). The verdict is kept in
// the result; an answer whose derivative disagrees with the integrand at a
// sample point is refused, and one that could not be checked is returned
// marked unverified.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "integrate/check.h"
#include "integrate/errors.h"
#include "kernel/id_hash.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "simplify/rule.h"

namespace tessaryn::integrate {

// Most integrate calls active on one thread at once.
inline constexpr std::uint32_t kMaxNesting = 12;

using IntegralResult = std::expected<Derived, IntegrationError>;

// The answer of the outermost call: the antiderivative with its steps, and
// how it was checked.
struct Integral {
  Derived derived;
  Verdict verdict = Verdict::Failed;
  // True only when a check ran and passed (verdict Exact or Numeric).
  bool verified = false;
};

// The entry point.
std::expected<Integral, IntegrationError> integrate(ExprId expr, ExprId var, ExprPool& pool);
// The same, for methods that integrate a sub-problem: the antiderivative and
// its steps (a nested call skips the outermost checks).
IntegralResult integrate_nested(ExprId expr, ExprId var, ExprPool& pool);

// The number of integrate calls active on the calling thread.
std::uint32_t nesting();

// --- install points -----------------------------------------------------------
// A method answers nothing when it declines (the engine goes on with the next
// method), or a result. Until a method is installed it declines.
using Method = std::optional<IntegralResult> (*)(ExprId expr, ExprId var, ExprPool& pool);
using ClassTest = bool (*)(ExprId expr, ExprId var, ExprPool& pool);
// The Risch class test and the Risch candidates (exponential, logarithmic and
// tower cases): tried first when the test accepts the integrand.
void install_risch(ClassTest is_risch_class, Method candidates) noexcept;
// The algebraic fallback for integrands with radicals is this folder's
// square-root dispatcher chain (sqrt_dispatch.h); the method installed here
// is the simple-radical route that chain tries before the dispatcher.
void install_algebraic_fallback(Method fallback) noexcept;
// The Risch-Norman ansatz, tried after the rule integrator.
void install_risch_norman(Method ansatz) noexcept;
// Special-function antiderivatives: `special` is tried after the ansatz;
// `for_non_elementary` turns a proved non-elementarity (reason) into a
// special-function antiderivative when it knows one (nothing otherwise; the
// stop error when the budget stops the search).
using SpecialForNonElementary = std::expected<std::optional<Derived>, IntegrationError> (*)(
    ExprId expr, ExprId var, const std::string& reason, ExprPool& pool);
void install_special_functions(Method special, SpecialForNonElementary for_non_elementary) noexcept;
// Integration by parts, tried last.
void install_by_parts(Method by_parts) noexcept;
// The exact rational-function integrator, tried in the Rothstein-Trager
// stage when the rule integrator has no answer.
void install_rational(Method rational) noexcept;
// Substitutions that make a transcendental integrand rational (u = tan, cot,
// tanh or exp of a linear argument), tried after the Rothstein-Trager stage
// and before the Risch-Norman ansatz.
void install_substitutions(Method substitutions) noexcept;
// The trigonometric rule list of the rewrite engine (flattening, negated
// arguments, tan as sin/cos, the Pythagorean identities, double angles,
// angle differences), which gives u-substitution its second form of the
// integrand. Until one is installed u-substitution tries the integrand only.
using TrigRuleList = RuleList (*)();
void install_trig_rule_list(TrigRuleList list) noexcept;

// --- the rule integrator --------------------------------------------------------
// The table-driven integrator; appends one step per rule that fires.
std::expected<ExprId, IntegrationError> integrate_by_rules(ExprId expr, ExprId var, ExprPool& pool,
                                                           std::vector<RewriteStep>& steps);

// --- pieces of the rule integrator ------------------------------------------------
// A rule that fired: its step tag and the antiderivative.
struct RuleAnswer {
  std::string_view tag;
  ExprId value;
};
// An antiderivative, nothing when the rule does not apply or fails, or the
// budget stop (IntegrationError::stopped, its refusal also recorded in the
// thread's slot).
using MaybeAntiderivative = std::expected<std::optional<ExprId>, IntegrationError>;
// A rule's answer, nothing, or the budget stop, alike.
using MaybeRuleAnswer = std::expected<std::optional<RuleAnswer>, IntegrationError>;
// The trigonometric rules, each answer verified: "int_trig_reciprocal_sq"
// (cos(u)^-2, sin(u)^-2, tan(u)^2 for u linear in var), then
// "int_trig_linearize" (products of 2 to 8 entries sin(v), cos(v), v
// linear, written as a sum of single sines and cosines).
MaybeRuleAnswer trig_rules(ExprId expr, ExprId var, ExprPool& pool);
// The reciprocal-square rule's candidate alone (unverified).
std::optional<ExprId> trig_reciprocal_square(ExprId expr, ExprId var, ExprPool& pool);
// The linearisation's candidate alone: the antiderivative of the product
// after the product-to-sum identities, equal terms merged (unverified); at
// most `max_entries` sine and cosine entries (the rule takes 8).
MaybeAntiderivative linearize_trig_product(ExprId expr, ExprId var, ExprPool& pool, std::size_t max_entries = 8);
// c·sin(u)^m·cos(u)^n (tan(u)^j read as sin^j·cos^-j, integer m and n of
// any sign, u linear): for odd m the substitution w = cos(u), for odd n
// w = sin(u), for even m, n >= 0 the linearisation (up to 32 entries), for
// other even m, n the substitution w = tan(u); the rational integral in w
// goes through the engine. Verified; nothing when it does not apply, the
// stop when the budget stops it.
MaybeRuleAnswer trig_power_substitution(ExprId expr, ExprId var, ExprPool& pool);
// ∫ k·sin(w) or ∫ k·cos(w): −k/a·cos(w) or k/a·sin(w) for w = a·var + b,
// k·sin(w)·var or k·cos(w)·var for w free of var.
ExprId integrate_trig_term(ExprId k, bool is_sin, ExprId w, ExprId var, ExprPool& pool);
// ∫ csc(u)^n and ∫ sec(u)^n for n >= 1 up to the factor 1/a (the reduction
// formulas down to n = 1, 2).
ExprId csc_power_antiderivative(ExprId u, std::int64_t n, ExprPool& pool);
ExprId sec_power_antiderivative(ExprId u, std::int64_t n, ExprPool& pool);
// ∫ P·sin(u) (or cos) for P polynomial in var and u linear, by parts until
// the derivative of P is free of var.
MaybeAntiderivative poly_trig_by_parts(ExprId P, bool is_sin, ExprId u, ExprId var, ExprPool& pool);
// F(var) (power 1) or F(var)^m (m >= 1) for an inverse trigonometric F.
std::optional<std::pair<std::string_view, std::int64_t>> inverse_trig_power(ExprId f, ExprId var,
                                                                               const ExprPool& pool);
// d/dvar F(var) for the inverse trigonometric F named.
std::optional<ExprId> inverse_trig_derivative(std::string_view name, ExprId var, ExprPool& pool);
// The antiderivative of P term by term through the engine (steps dropped);
// nothing when a term fails, the stop when the engine stopped on a term.
MaybeAntiderivative integrate_termwise(ExprId P, ExprId var, ExprPool& pool);
// ∫ P·F(var)^m = V·F^m − m·∫ V·F'·F^(m−1) with V = ∫P, recursively.
MaybeAntiderivative inverse_trig_by_parts(ExprId P, std::string_view name, std::int64_t m, ExprId var,
                                          ExprPool& pool);
// The per-thread flag set while the inverse-trigonometric by-parts rule runs.
bool inverse_trig_by_parts_active();
struct InverseTrigByPartsScope {
  InverseTrigByPartsScope();
  ~InverseTrigByPartsScope();
  InverseTrigByPartsScope(const InverseTrigByPartsScope&) = delete;
  InverseTrigByPartsScope& operator=(const InverseTrigByPartsScope&) = delete;
};
// A sin, cos or tan application whose argument is exactly var.
bool contains_trig_of_var(ExprId e, ExprId var, const ExprPool& pool);
// The search for one: kFound, kAbsent, or kStopped with the budget's refusal.
walk::SearchOutcome find_trig_of_var(ExprId e, ExprId var, const ExprPool& pool);
// Whether e holds a negative integer power of a sum that holds such an
// application; kStopped, with the refusal, when the budget stops the search
// or the search for the application inside it.
walk::SearchOutcome has_trig_denominator(ExprId e, ExprId var, const ExprPool& pool);
// sin(var), cos(var), tan(var) in terms of t = tan(var/2); nothing when
// var occurs otherwise (alone, inside other functions, in an exponent);
// Stopped when the budget stops the rewrite.
walk::Computed<ExprId> weierstrass_substitute(ExprId e, ExprId var, ExprId t, ExprPool& pool);

// expr = c·g with c the product of the factors free of var (of a product,
// or of a product raised to an integer power), c = 1 when there are none.
std::pair<ExprId, ExprId> split_free_factor(ExprId expr, ExprId var, ExprPool& pool);

// --- the logarithmic-derivative rule, the Rothstein-Trager stage, u-substitution ---
// c*(u'/u)*log(u)^n for a rational constant c: c/(n+1)*log(u)^(n+1), or
// c*log(log(u)) for n = -1; G is the integrand's single generator log(u).
std::optional<Derived> log_derivative_rule(ExprId expr, ExprId G, ExprId var, ExprPool& pool);
// log_derivative_rule, or the budget's stop met by the differentiation, the
// simplifications or the check.
std::expected<std::optional<Derived>, IntegrationError> log_derivative_rule_or_stop(ExprId expr, ExprId G, ExprId var,
                                                                                   ExprPool& pool);
// The rule integrator, then the rational-function integrator (declines until
// one is installed), then u-substitution (at most three levels).
IntegralResult rothstein_trager(ExprId expr, ExprId var, ExprPool& pool, int depth);
// The per-thread substitution mode: 2 while a substituted integrand is being
// integrated (u-substitution, the Weierstrass substitution), 0 at rest.
std::uint8_t substitution_mode();

// --- tower generators ------------------------------------------------------------
struct TowerLevel {
  bool is_log = false;  // Log level; else Exp
  ExprId argument = 0;
  ExprId generator = 0;  // the exp(...) or log(...) node
};
// The distinct exp and log applications of e that depend on var, in the
// order a depth-first walk meets them (shared nodes are walked once).
std::vector<TowerLevel> collect_tower_generators(ExprId e, ExprId var, const ExprPool& pool);
// collect_tower_generators, or the budget's stop of its walks (the plain
// form answers the levels met before it, the refusal left pending).
std::expected<std::vector<TowerLevel>, budget::BudgetError> collect_tower_generators_or_stop(ExprId e, ExprId var,
                                                                                             const ExprPool& pool);

// --- splitters and tests ----------------------------------------------------------
// (a, b) with u = a*var + b, a and b free of var.
std::optional<std::pair<ExprId, ExprId>> linear_coefficients(ExprId u, ExprId var, ExprPool& pool);
// var, free of var, sums and products of such, non-negative integer powers.
// A stop reads as false, its refusal left pending; the `_or_stop` form
// answers the refusal.
bool is_polynomial_in(ExprId e, ExprId var, const ExprPool& pool);
std::expected<bool, budget::BudgetError> is_polynomial_in_or_stop(ExprId e, ExprId var, const ExprPool& pool);
// Applications named sqrt or cbrt, or powers with a Rational exponent.
bool contains_radical(ExprId e, const ExprPool& pool);
// The same, counting only radicals whose radicand depends on var.
bool contains_radical_of(ExprId e, ExprId var, const ExprPool& pool);
// contains_radical_of, or the budget's stop of its search (also left pending).
std::expected<bool, budget::BudgetError> contains_radical_of_or_stop(ExprId e, ExprId var, const ExprPool& pool);
// Applications of atan, asin, acos, asinh, acosh, atanh.
bool contains_listed_function(ExprId e, const ExprPool& pool);
// contains_listed_function, or the budget's stop of its walk (also left
// pending).
std::expected<bool, budget::BudgetError> contains_listed_function_or_stop(ExprId e, const ExprPool& pool);
bool is_inverse_trig_name(std::string_view name);
// "1/{B} is the logarithmic integral li, ..." for B = log(linear) to a
// negative power; with the logarithm's argument.
std::optional<std::pair<std::string, ExprId>> logarithmic_integral_reason(ExprId f, ExprId var, ExprPool& pool);
// The non-elementarity verdict the engine reaches before its fallbacks.
std::optional<std::string> non_elementary_verdict(ExprId expr, ExprId var, ExprPool& pool);
// non_elementary_verdict, or the budget's stop of its walks and
// simplification.
std::expected<std::optional<std::string>, budget::BudgetError> non_elementary_verdict_or_stop(ExprId expr, ExprId var,
                                                                                              ExprPool& pool);

// Whether e depends on var, memoised over the DAG: each shared node is
// visited once.
class DependenceCache {
 public:
  DependenceCache(ExprId var, const ExprPool& pool) : var_(var), pool_(pool) {}
  bool depends(ExprId e);
  // The same, a stop of the walk answered as the refusal.
  std::expected<bool, budget::BudgetError> depends_or_stop(ExprId e);
 private:
  ExprId var_;
  const ExprPool& pool_;
  walk::NodeMemo<bool> table_;
};

}  // namespace tessaryn::integrate
