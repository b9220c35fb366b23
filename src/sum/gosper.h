// Gosper's algorithm: given the term ratio r(k) = t(k+1)/t(k) of a
// hypergeometric summand, decide whether t has a hypergeometric
// antidifference T(k) = R(k) t(k) with T(k+1) - T(k) = t(k), and find the
// rational certificate R.
//
// Three steps: the Gosper–Petkovšek normal form r = (a/b) * c(k+1)/c(k),
// built over the exact dispersion set of the ratio (every integer j >= 1
// with gcd(p(k), q(k+j)) != 1, read off the irreducible factors of p and q,
// so no shift is ever missed); the degree bound of the polynomial x with
// a(k) x(k+1) - b(k-1) x(k) = c(k) (the integrality of the second candidate
// tested exactly); one exact Gauss–Jordan solve at that bound. With the
// complete dispersion set and the exact bound the algorithm decides: no
// certificate means no hypergeometric antidifference exists.
//
// The dispersion search (factorisation admitted before FLINT runs), the
// products of the normal form and every row of the elimination poll the
// budget. A stop is answered as SumError::Kind::Stopped, which carries the
// refusal (its own code E-BUDGET-00n and message); it is never reported as
// a decision.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "poly/ratfn.h"
#include "sum/errors.h"

namespace tessaryn::sum {

// r = (a/b) * c(k+1)/c(k) with gcd(a(k), b(k+j)) = 1 for every j >= 1.
struct GosperNormalForm {
  RatUniPoly a;
  RatUniPoly b;
  RatUniPoly c;
};

// The integers j >= 1, ascending, with gcd(p(k), q(k+j)) != 1.
std::expected<std::vector<uint64_t>, SumError> dispersion_set(std::span<const Rational> p, std::span<const Rational> q);
// The normal form of p/q (q non-zero; p = 0 gives (0, 1, 1)).
std::expected<GosperNormalForm, SumError> gosper_normal_form(std::span<const Rational> p, std::span<const Rational> q);
// A polynomial x of degree at most N with a(k) x(k+1) - s(k) x(k) = c(k),
// or nothing when there is none.
std::expected<std::optional<RatUniPoly>, SumError> solve_gosper_equation(std::span<const Rational> a,
                                                                         std::span<const Rational> s,
                                                                         std::span<const Rational> c, uint64_t N);
// The certificate R (0 for a zero ratio), or nothing when t has no
// hypergeometric antidifference.
std::expected<std::optional<RatFn>, SumError> gosper_certificate(const RatFn& ratio);

}  // namespace tessaryn::sum
