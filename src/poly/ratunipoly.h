// Dense univariate polynomials over the rationals: the one ℚ[x] of the
// library, the type RatUniPoly and its operations in qgcd.
//
// A RatUniPoly is a vector of canonical rationals, constant term first. Its
// normal form has no trailing zero coefficient: the zero polynomial is the
// empty vector. Every operation accepts untrimmed input, leaves its operands
// untouched and returns a normal form (the documented exceptions say so).
//
// Products and divisions run schoolbook below a size threshold and in
// FLINT's fmpq_poly above it; the results are the same exact polynomials.
// The `_charged` variants also charge the work of a large product or
// division to the budget, one step per 256 words (a refusal is recorded in
// the thread's slot and the result is still exact), so that a step limit
// tracks the work and not only the number of calls; the `_polled`,
// `_capped`, `_admitted` and `_budgeted` variants poll the budget or refuse
// oversized work and answer nothing then (the refusal recorded). The
// `_or_stop` forms answer a budget stop as the budget's refusal (also
// recorded in the slot), apart from any other answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::qgcd {

// --- construction -------------------------------------------------------------------

using RatUniPoly = std::vector<Rational>;

// Drops trailing zero coefficients in place.
void trim(RatUniPoly& p);
// The normal form of p.
RatUniPoly trimmed(RatUniPoly p);
// The normal form of a copy of the slice.
RatUniPoly trimmed(std::span<const Rational> p);
// [] for 0, [c] otherwise.
RatUniPoly from_constant(Rational c);
// The polynomial 1.
RatUniPoly one();
// The polynomial x.
RatUniPoly x();
// The degree of the trimmed polynomial; -1 for zero.
long degree(std::span<const Rational> p);
// Every coefficient zero (the empty slice included).
bool is_zero(std::span<const Rational> p);
// Equal as polynomials (trailing zeros ignored).
bool equal(std::span<const Rational> a, std::span<const Rational> b);
// Coefficient i; 0 for i < 0 or past the stored length.
Rational coeff(std::span<const Rational> p, long i);
// coeff for every index of [lo, hi), untrimmed.
std::vector<Rational> coeffs(std::span<const Rational> p, long lo, long hi);

// --- arithmetic ---------------------------------------------------------------------

RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b);
// a + (-1) b.
RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b);
RatUniPoly neg(std::span<const Rational> a);
// Every coefficient times c (c = 0 gives zero).
RatUniPoly scale(std::span<const Rational> p, const Rational& c);
// The product; zero when either factor is zero.
RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b);
// The product, a large one charged to the budget and computed in a child
// process that a stop ends; on a stop (the refusal pending) the placeholder
// 1, which the caller's next poll discards.
RatUniPoly mul_charged(std::span<const Rational> a, std::span<const Rational> b);
// The same product, the stop answered as the budget's refusal.
std::expected<RatUniPoly, budget::BudgetError> mul_charged_or_stop(std::span<const Rational> a,
                                                                   std::span<const Rational> b);
// The largest product mul_admitted_or_stop computes: 2^20 words (8 MiB) of
// operands and estimated result. FLINT takes about a tenth of a second for
// one of that size, and a product cannot be polled inside.
inline constexpr uint64_t kMaxProductWords = uint64_t{1} << 20;
// a·b (charged), or nothing when its size exceeds kMaxProductWords; the
// budget's refusal (also recorded) when the budget stops the product.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> mul_admitted_or_stop(std::span<const Rational> a,
                                                                                   std::span<const Rational> b);
// p^k (p^0 = 1, also for p = 0); no cap and no budget poll: the caller
// bounds k.
RatUniPoly pow(std::span<const Rational> p, uint32_t k);
// The largest result degree a capped power may reach.
inline constexpr uint64_t kMaxPowerDegree = 8192;
// p^k by repeated charged products, or nothing when max(deg p, 1)·k exceeds
// kMaxPowerDegree or the budget refuses (polled before every product; a
// budget refusal is also recorded). p^0 = 1, also for p = 0.
std::optional<RatUniPoly> pow_capped(std::span<const Rational> p, uint32_t k);
// The same: nothing past the degree cap, the budget's refusal when it stops
// the products (or, for k = 0, when a refusal is pending).
std::expected<std::optional<RatUniPoly>, budget::BudgetError> pow_capped_or_stop(std::span<const Rational> p,
                                                                                 uint32_t k);
// Each polynomial raised to its multiplicity, in list order, through
// pow_capped: nothing when any power is refused.
std::optional<std::vector<RatUniPoly>> factor_powers(std::span<const std::pair<RatUniPoly, uint32_t>> factors);

// (quotient, remainder) of the long division; a zero divisor stops with
// "division by zero".
std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b);
// The same, a large division charged to the budget.
std::pair<RatUniPoly, RatUniPoly> div_rem_charged(std::span<const Rational> a, std::span<const Rational> b);
// The same charged division, or the budget's refusal when the charge stops
// the run (the division is then not done).
std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError> div_rem_charged_or_stop(
    std::span<const Rational> a, std::span<const Rational> b);
// The quotient of div_rem_charged.
RatUniPoly quo_charged(std::span<const Rational> a, std::span<const Rational> b);
// p / d when d is non-zero and divides p exactly; nothing otherwise.
std::optional<RatUniPoly> exact_div(std::span<const Rational> p, std::span<const Rational> d);
// a / b for a division known to be exact; a remainder stops with
// "RatUniPoly::exquo: not divisible", a zero divisor with "division by zero".
RatUniPoly exquo(std::span<const Rational> a, std::span<const Rational> b);
// Divided by its leading coefficient; zero stays zero.
RatUniPoly monic(std::span<const Rational> p);
// The formal derivative.
RatUniPoly derivative(std::span<const Rational> p);

// p(r) exactly, by Horner's scheme; 0 for the zero polynomial.
Rational eval_at(std::span<const Rational> p, const Rational& r);
// p(alpha*x + beta) by Horner's scheme in the linear polynomial
// alpha*x + beta (alpha = 0 gives the constant p(beta)).
RatUniPoly compose_linear(std::span<const Rational> p, const Rational& alpha, const Rational& beta);
// p(r·x).
RatUniPoly scale_variable(std::span<const Rational> p, const Rational& r);
// p times the lcm L of its coefficients' denominators, as integers,
// constant term first and trimmed (the integer content is kept).
std::vector<Integer> to_integer_coefficients(std::span<const Rational> p);
// The slice times the lcm of its denominators, as an integer polynomial.
flint::FlintPoly to_flint_cleared(std::span<const Rational> p);
// An integer polynomial as a rational one.
RatUniPoly from_flint(const flint::FlintPoly& f);

// --- modular arithmetic -------------------------------------------------------------
// Modulo a non-zero m; the remainders are those of div_rem_charged.

// a mod m; a zero m leaves a (trimmed).
RatUniPoly rem(std::span<const Rational> a, std::span<const Rational> m);
RatUniPoly mul_mod(std::span<const Rational> a, std::span<const Rational> b, std::span<const Rational> m);
RatUniPoly square_mod(std::span<const Rational> a, std::span<const Rational> m);
// f(g) mod m by Horner's scheme, reducing after every step.
RatUniPoly compose_mod(std::span<const Rational> f, std::span<const Rational> g, std::span<const Rational> m);
// The same operations answering a budget stop (a refused charge of a
// product or division) as the budget's refusal (also recorded), where the
// forms above complete the operation.
std::expected<RatUniPoly, budget::BudgetError> rem_or_stop(std::span<const Rational> a, std::span<const Rational> m);
std::expected<RatUniPoly, budget::BudgetError> mul_mod_or_stop(std::span<const Rational> a,
                                                               std::span<const Rational> b,
                                                               std::span<const Rational> m);
std::expected<RatUniPoly, budget::BudgetError> square_mod_or_stop(std::span<const Rational> a,
                                                                  std::span<const Rational> m);
std::expected<RatUniPoly, budget::BudgetError> compose_mod_or_stop(std::span<const Rational> f,
                                                                   std::span<const Rational> g,
                                                                   std::span<const Rational> m);
// The inverse of a modulo m (deg m ≥ 1), reduced below deg m, by the extended
// Euclidean algorithm; nothing when gcd(a, m) ≠ 1 or deg m < 1.
std::optional<RatUniPoly> inverse_mod(std::span<const Rational> a, std::span<const Rational> m);
// The same with one budget poll per division (charged with the size of the
// remainders); also nothing when the budget stops it (the refusal is then
// recorded).
std::optional<RatUniPoly> inverse_mod_polled(std::span<const Rational> a, std::span<const Rational> m);
// The same polled inverse answering a budget stop as its refusal (also
// recorded); nothing only when gcd(a, m) ≠ 1 or deg m < 1.
std::expected<std::optional<RatUniPoly>, budget::BudgetError> inverse_mod_or_stop(std::span<const Rational> a,
                                                                                  std::span<const Rational> m);

// --- gcd and factorisation ----------------------------------------------------------

// The monic gcd (empty when both are zero), through FLINT's integer gcd.
RatUniPoly gcd(std::span<const Rational> a, std::span<const Rational> b);
// The same gcd through FlintPoly::gcd_polled: the budget charged for the
// work, large operands in a child process that a stop kills; nothing on a
// stop, with the refusal in the budget's slot.
std::optional<RatUniPoly> gcd_polled(std::span<const Rational> a, std::span<const Rational> b);
// The same gcd answering a budget stop as its refusal (also recorded).
std::expected<RatUniPoly, budget::BudgetError> gcd_polled_or_stop(std::span<const Rational> a,
                                                                  std::span<const Rational> b);
// Yun's squarefree decomposition of a non-constant p: the pairwise coprime,
// squarefree, monic factors f_m of degree >= 1 with p = lc(p)·prod f_m^m, m
// ascending. The gcds are gcd_polled's; nothing when the budget stopped one,
// with the refusal in the budget's slot.
std::optional<std::vector<std::pair<RatUniPoly, uint64_t>>> squarefree_factors(std::span<const Rational> p);
// The same decomposition answering a budget stop of a gcd as its refusal
// (also recorded); nothing only when an exact division of the gcds fails.
std::expected<std::optional<std::vector<std::pair<RatUniPoly, uint64_t>>>, budget::BudgetError>
squarefree_factors_or_stop(std::span<const Rational> p);
// The monic gcd behind one budget poll; nothing (refusal recorded) when the
// budget refuses.
std::optional<RatUniPoly> gcd_budgeted(std::span<const Rational> a, std::span<const Rational> b);
// The same gcd behind one budget poll, the budget's refusal (also recorded)
// when it refuses.
std::expected<RatUniPoly, budget::BudgetError> gcd_budgeted_or_stop(std::span<const Rational> a,
                                                                    std::span<const Rational> b);
// (s, t, g) with s a + t b = g, g the monic gcd (zero when both are zero,
// and then s = 0, t = 1). The coefficients are those of the classical
// Euclidean recursion (xgcd(a, b) from xgcd(b, a rem b)), computed
// iteratively, so any degree is safe.
std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(std::span<const Rational> a, std::span<const Rational> b);
// The monic lcm: a·b / gcd(a, b) divided by its leading coefficient; zero
// when either is zero. The product and the division are charged (a stop
// leaves the placeholder of mul_charged, which the caller's next poll
// discards).
RatUniPoly lcm(std::span<const Rational> a, std::span<const Rational> b);

// The factorisation of a rational polynomial: its leading coefficient and
// its monic irreducible factors with their multiplicities, by clearing
// denominators and factoring over ℤ. Zero gives unit 0 and no factor, a
// constant c gives unit c and no factor.
struct Factorization {
  Rational unit;
  std::vector<std::pair<RatUniPoly, uint32_t>> factors;
  // factor only: the budget refused the factorisation (recorded); no factor.
  bool refused = false;
  // factor only: the budget's refusal that stopped it.
  std::optional<budget::BudgetError> stop;
};
// The factorisation through poly::factor_raw: closed forms for binomials,
// the size admitted and the budget polled first, large inputs in a child
// process that a stop kills; factors in factor order (flint::factor_less).
// When the budget refuses, `refused` is set (the refusal recorded) and no
// factor is given.
Factorization factor(std::span<const Rational> p);
// FLINT's factoriser directly: no admission, no budget poll and no child
// process, so it cannot be stopped; factors in FLINT's order, never
// refused. For callers that bound or charge the size themselves (e.g.
// through factor_refused) or whose output follows FLINT's order.
Factorization factor_unguarded(std::span<const Rational> p);
// Whether p is irreducible over ℚ (degree ≥ 1 and one factor of
// multiplicity 1), by factor; nothing when the budget refuses the
// factorisation (recorded): then it is not known.
std::optional<bool> is_irreducible(std::span<const Rational> p);
// The same test, the budget's refusal (also recorded) when it stops the
// factorisation; nothing when the factorisation is refused otherwise.
std::expected<std::optional<bool>, budget::BudgetError> is_irreducible_or_stop(std::span<const Rational> p);
// The admission of a factorisation of p: FLINT's factoring cannot be polled
// inside, so it is charged before it starts, one budget step per 256 words
// of deg p times the size of p. True (the refusal recorded) when the budget
// stops the run.
bool factor_refused(std::span<const Rational> p);
// The same admission: the budget's refusal when it stops the run.
budget::CheckResult factor_admission(std::span<const Rational> p);

// --- conversion to expressions ------------------------------------------------------

// The expression of p in `var`: for each non-zero c_j in increasing j, the
// constant (j = 0), the variable or [c, var] (j = 1), var^j or [c, var^j]
// (j >= 2), a coefficient 1 left out for j >= 1; the terms joined by the
// pool's sum. Zero gives the Integer 0, one term gives itself.
ExprId to_expr(std::span<const Rational> p, ExprId var, ExprPool& pool);

}  // namespace tessaryn::qgcd

namespace tessaryn {

using qgcd::RatUniPoly;

}  // namespace tessaryn
