// The Risch code's names for dense rational polynomials (qgcd::RatUniPoly:
// constant term first, trimmed, the zero polynomial empty).
//
// The arithmetic itself is the polynomial layer's (qpoly::); the names here
// are thin and add only what the Risch code needs beyond it: coefficient
// access that reads 0 outside the stored vector, the derivative of a slice,
// and powers and gcds that poll the budget and refuse oversized work.
// Every operation accepts untrimmed input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "flint/qgcd.h"
#include "kernel/numbers.h"

namespace tessaryn {

using qgcd::RatUniPoly;

namespace poly_rde {

// Pops trailing zeros; an all-zero vector becomes empty.
RatUniPoly qpoly_trim(RatUniPoly p);
// Index of the highest non-zero coefficient; -1 for zero.
int64_t qpoly_degree(std::span<const Rational> p);
RatUniPoly qpoly_add(std::span<const Rational> a, std::span<const Rational> b);
// The product; a large one runs in FLINT and charges its work to the budget
// (a refusal is recorded in the thread's slot, and the product is still
// exact).
RatUniPoly qpoly_mul(std::span<const Rational> a, std::span<const Rational> b);
// The largest product qpoly_mul_admitted computes: 2^20 words (8 MiB) of
// operands and estimated result. FLINT takes about a tenth of a second for
// one of that size, and a product cannot be polled inside.
inline constexpr uint64_t kMaxProductWords = uint64_t{1} << 20;
// a·b, or nothing when its size exceeds kMaxProductWords or the budget stops
// the run (the refusal is then recorded).
std::optional<RatUniPoly> qpoly_mul_admitted(std::span<const Rational> a, std::span<const Rational> b);

}  // namespace poly_rde

namespace number_field {

// Every coefficient zero (the empty slice included).
bool qpoly_is_zero(std::span<const Rational> p);

}  // namespace number_field

namespace rational_rde {

// The largest result degree a power may reach.
inline constexpr uint64_t kMaxPowerDegree = 8192;

RatUniPoly qpoly_one();
RatUniPoly qpoly_scale(std::span<const Rational> p, const Rational& s);
RatUniPoly qpoly_sub(std::span<const Rational> a, std::span<const Rational> b);
RatUniPoly qpoly_monic(std::span<const Rational> p);
// Long division; a zero divisor is a broken invariant (panics).
std::pair<RatUniPoly, RatUniPoly> qpoly_div_rem(std::span<const Rational> a, std::span<const Rational> b);
RatUniPoly qpoly_quo(std::span<const Rational> a, std::span<const Rational> b);
bool qpoly_equal(std::span<const Rational> a, std::span<const Rational> b);
// Coefficient i; 0 for i < 0 or past the stored length.
Rational qpoly_coeff(std::span<const Rational> p, int64_t i);
// qpoly_coeff for every index of [lo, hi), untrimmed.
std::vector<Rational> qpoly_coeffs(std::span<const Rational> p, int64_t lo, int64_t hi);
// Given the coefficients from index 1 on, element j of the result is
// (j + 1) times element j: the derivative, untrimmed.
std::vector<Rational> qpoly_derivative(std::span<const Rational> from_one);
// The derivative in normal form (empty for constants).
RatUniPoly qpoly_deriv(std::span<const Rational> p);

// p^k, or nothing when max(deg p, 1)·k exceeds kMaxPowerDegree or the budget
// refuses (polled before every product; a budget refusal is also recorded in
// the thread's refusal slot). p^0 = 1, also for p = 0.
std::optional<RatUniPoly> qpoly_pow_capped(std::span<const Rational> p, uint32_t k);
// The monic gcd behind one budget poll; nothing (refusal recorded) when the
// budget refuses.
std::optional<RatUniPoly> gcd_budgeted(std::span<const Rational> a, std::span<const Rational> b);
// The admission of a factorisation of p over ℚ: FLINT's factoring cannot be
// polled inside, so it is charged before it starts, one budget step per 256
// words of deg p times the size of p. True (the refusal recorded) when the
// budget stops the run.
bool factor_refused(std::span<const Rational> p);
// The inverse of a modulo m (deg m ≥ 1), reduced below deg m, by the
// extended Euclidean algorithm with one budget poll per division (charged
// with the size of the remainders); nothing when gcd(a, m) ≠ 1 or the
// budget stops it (the refusal is then recorded).
std::optional<RatUniPoly> qpoly_inverse_mod_polled(std::span<const Rational> a, std::span<const Rational> m);
// Each polynomial raised to its multiplicity, in list order, through
// qpoly_pow_capped: nothing when any power is refused.
std::optional<std::vector<RatUniPoly>> qpoly_factor_powers(
    std::span<const std::pair<RatUniPoly, uint32_t>> factors);

}  // namespace rational_rde
}  // namespace tessaryn
