// The remediation variants of the error catalogue.
#include "error_catalog/error_catalog.h"

namespace tessaryn::error_catalog {
namespace {

// Pairs an error code and a key with a more specific remediation text, and looks that text up. The
// table is constant and is the only data here; variants() exposes it as a span, and
// raised_variant() scans that span for one pair. In the header, FieldedError::remediation() starts
// from the text remediation_for() gives for the code, then replaces it with a variant when the
// payload has a non-empty remediation_key and the lookup finds a row. Texts come back exactly as
// written, so a `{}` field, as in the E-DIFF-001 row, is still unfilled when the caller receives
// it.
constexpr RemediationVariant kVariants[] = {
    // ExprPool constructors: an argument from another pool
    {"E-POOL-001", "constructor", "build every argument from the pool the constructor is called on; an expression's id only has meaning inside the pool that interned it"},
    // dsolve_system: initial conditions that cannot be imposed
    {"E-ODE-033", "conditions", "give initial values only for state variables, as constants (free of the time and the states) that agree with each other and that the solution can take at time 0; a state without a condition keeps its constant free"},
    // IntegrationError: a NotImplemented refusal, by the reason its message names.
    {"E-INT-001", "several-radicals", "the algebraic routes work with one radical at a time; substitute for the radicals by hand (for example x = t**6 when x**(1/2) and x**(1/3) occur) and integrate in t, or use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "radicand", "the square-root routes need a polynomial under the root; change variables by hand so that the radicand becomes a polynomial in the new variable, or use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "symbolic-exponent", "the rules integrate a power when its exponent is a number and its base is the variable or linear in it; give a symbolic exponent a value with subs(expr, {n: value}) and integrate again, write a power b**u with a constant base as exp(u*log(b)), or use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "product", "no method found an antiderivative of this product of factors that depend on the variable; rewriting the integrand with simplify(expr) or simplify_trig(expr) can bring it into a form a method takes, and verified_integral(expr, var, a, b) gives the value of a definite integral"},
    {"E-INT-001", "chain-rule", "the argument of this function is not linear in the variable and no substitution fitted; try the substitution u = argument by hand, or use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "wrong-answer", "the antiderivative that was found disagrees with the integrand at a sample point, so it was withheld as wrong; use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "piecewise", "the antiderivative that was found jumps where the integrand is bounded, so it holds only between the jumps; verified_integral(expr, var, a, b) integrates the integrand itself over any interval"},
    {"E-INT-001", "real-branch", "the antiderivative that was found is not real, or lies on another complex branch, on part of the line where the integrand is real, so it was withheld; use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "unknown-sign", "the form of the antiderivative depends on the sign of a parameter that neither the symbols' domains nor the assumptions in force decide; make the parameter with the domain Domain.Positive, or state its sign in an Assumptions set `a` (refined with the predicate p > 0) and call again between push_assumptions(a) and pop_assumptions()"},
    {"E-INT-001", "undecided", "the Risch routes could not decide whether an elementary antiderivative exists (this is no proof that none does); use verified_integral(expr, var, a, b) for the value of a definite integral"},
    {"E-INT-001", "pole-condition", "for some values of its parameters the integrand has a pole inside the interval; give the parameters values with subs(expr, {a: value}), or choose bounds that keep the pole outside the interval"},
    {"E-INT-001", "pole-inside", "the integrand has a pole or blows up inside the interval, so the integral diverges or exists only as a principal value; split the interval at that point and integrate each side with integrate_definite(expr, var, lower, upper) to see whether it converges"},
    {"E-INT-001", "unbounded-at-infinity", "the antiderivative is unbounded at the infinite bound, so the improper integral diverges; only a finite interval has a value here"},
    {"E-INT-001", "improper-limit", "the limit of the antiderivative at the infinite bound could not be established; study it with limit(integrate(expr, var).value, var, point), or integrate over a finite interval with verified_integral(expr, var, a, b)"},
    {"E-INT-001", "discontinuous-antiderivative", "the antiderivative is discontinuous or undefined inside the interval, so the difference of its values at the bounds is not the integral; verified_integral(expr, var, a, b) integrates the integrand itself"},
    {"E-INT-001", "not-real-finite", "the integrand is not real and finite on all of the interval; integrate over a part of it on which the integrand is real and bounded"},
    {"E-INT-001", "symbolic-bounds", "with symbolic bounds the conditions under which the difference of the antiderivative's values is the integral could not be stated for this integrand; give the bounds values with subs(expr, {a: value}) and integrate again"},
    {"E-INT-001", "divergent", "the integral diverges over this interval, so no finite value exists; an interval on which the integrand is bounded and decays fast enough has one"},
    // ResidueError: a rational function too large to convert.
    {"E-RESIDUE-001", "too-large", "lower the exponent or the degree of the power, for instance by substituting t = x^k when only powers of x^k occur, or keep the expression symbolic"},
    // ProbError: the distribution function of a discrete law, which no shape parameter brings to a closed form.
    {"E-PROB-004", "discrete", "a discrete law's distribution function is a step function with no closed form here; its value at a point x is the finite sum of the mass function over the support up to m = floor(x), P(X <= m) = the sum of Distribution.pdf(pool.integer(j)) for j = 0, ..., m, an exact expression that evaluate() turns into a number"},
    // PuiseuxError: an invalid order and a stop on the work ceiling of the Puiseux expander.
    // LimitError: the unknown sign of an expression whose parameters have known signs.
    {"E-LIMIT-006", "expression", "state the condition the message names: `A = Assumptions(pool)` and `A.refine(pool.gt(a, pool.integer(1)))` (or `pool.lt`), then call again between `push_assumptions(A)` and `pop_assumptions()`"},
    {"E-SERIES-002", "puiseux", "pass order >= 1 (exclusive truncation exponent in h)"},
    {"E-SERIES-003", "puiseux", "ask for a lower order, raise the budget, or rewrite the expression so its expansion closes"},
    // DiffError: a registered built-in function without a derivative rule, named.
    {"E-DIFF-001", "builtin", "write {} through functions that have derivative rules and differentiate that (abs(x) as sqrt(x**2), for instance), or differentiate each piece of its domain separately"},
    // to_smtlib: what to change, by the kind of the refusal
    {"E-SMT-002", "expression", "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean structure, quantifiers and Piecewise; rewrite the expression into that fragment, and use pool.rational(p, q) rather than a float literal"},
    {"E-SMT-002", "domain", "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain symbols have no SMT-LIB arithmetic sort"},
    {"E-SMT-002", "function", "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental heads before exporting, or keep the query in-tree (prove_nonneg / decide)"},
    {"E-SMT-002", "power", "use a non-negative integer exponent no larger than 128, the largest power the exporter expands; SMT-LIB 2 has no portable `^`, so powers are expanded into products and the expansion is bounded"},
    {"E-SMT-002", "logic", "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as strong as the formula needs"},
    {"E-SMT-002", "symbols", "rename one of the symbols; SMT-LIB has one namespace, so two tessaryn symbols that share a name but not a domain cannot both be declared"},
    {"E-SMT-002", "formula", "pass a predicate or quantified Expr; build one with pool.gt/le/… or tessaryn.And/Or/Not"},
};

}  // namespace

// The span takes its length from the array type, so a row added to or removed from the table needs
// no separate count to be updated. The array has static storage duration and its views refer to
// string literals, so the span and the texts reached through it stay valid for the whole run and
// callers own nothing. The table itself has internal linkage, which makes this function the way
// for other translation units to walk the rows.
std::span<const RemediationVariant> variants() noexcept { return kVariants; }

// Finds the text for an exact pair of code and key. For example, ("E-PROB-004", "discrete") gives
// the sentence about the step function, while ("E-PROB-004", "") gives nothing, because no row has
// an empty key. Nothing is allocated or thrown, in keeping with noexcept, and
// FieldedError::remediation() relies on that when its own noexcept holds. The returned view points
// into static text, so it may outlive both arguments.
std::optional<std::string_view> raised_variant(std::string_view code, std::string_view key) noexcept {
  // The scan runs in table order and stops at the first match, so if a pair were listed twice the
  // later row would never be reached; this is why a key must be unique within its code. The rows
  // are not sorted by code (E-PROB-004 stands before E-LIMIT-006, and E-SERIES-003 before
  // E-DIFF-001), so a binary search would miss rows unless the table were reordered first.
  for (const RemediationVariant& v : variants()) {
    // Both parts must match, since neither identifies a row alone: E-INT-001 has many keys, and
    // the key "expression" occurs under both E-LIMIT-006 and E-SMT-002. With ("E-SMT-002",
    // "expression") the E-LIMIT-006 row passes the key test but fails the code test, and the scan
    // goes on to the SMT-LIB row. The comparison is by content and case-sensitive, so renaming a
    // key here means changing it in the error values that ask for it too.
    if (v.code == code && v.key == key) return v.text;
  }
  // An unknown code and an unknown key end here alike, with no sign of which part failed. A
  // misspelled key is therefore silent: ("E-INT-001", "poles") matches no row, and
  // FieldedError::remediation() then keeps the general text of E-INT-001, or gives nothing if that
  // row has none.
  return std::nullopt;
}

}  // namespace tessaryn::error_catalog
