// The dense ℚ[x], truncated-series and linear-algebra helpers of the
// function-field code. Polynomials are RatUniPoly lists, constant term
// first, trimmed (the zero polynomial is empty); a truncated series in a
// local parameter t is a list of fixed length n (entry k the coefficient of
// t^k), never trimmed.
//
// The routines that factor, decompose or solve reuse the library's own:
// the square-free decomposition of the rational integrator, the
// factorisation over ℚ and FLINT's fraction-free row echelon form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "poly/ratunipoly.h"

namespace tessaryn::funcfield::util {

// (Q, r) with P = (x − c)·Q + r by Horner's rule; Q has len P − 1 entries
// (not trimmed); (empty, 0) for an empty P.
std::pair<RatUniPoly, Rational> synthetic_division(std::span<const Rational> P, const Rational& c);
// The coefficients T of P(c + t) = Σ T_k t^k, trimmed.
RatUniPoly taylor_at(std::span<const Rational> P, const Rational& c);
// The largest k with (x − c)^k | P; nothing for the zero polynomial.
std::optional<uint64_t> root_multiplicity(std::span<const Rational> P, const Rational& c);
// P divided k times by x − c (remainders dropped), trimmed.
RatUniPoly divide_out_root(std::span<const Rational> P, const Rational& c, uint64_t k);
// x − c.
RatUniPoly x_minus(const Rational& c);
// The non-negative rational square root, or nothing.
std::optional<Rational> rational_sqrt(const Rational& q);

struct RootCount {
  Rational root;
  uint64_t multiplicity = 0;
};
// When P is a non-zero constant times a product of linear factors over ℚ:
// its roots with multiplicities, ascending (empty for a non-zero constant).
// Nothing when P is zero or has an irreducible factor of degree ≥ 2. The
// factorisation is exact and complete: there is no size beyond which the
// search gives up. The budget's stop of the factorisation is the error.
std::expected<std::optional<std::vector<RootCount>>, budget::BudgetError> rational_roots(
    std::span<const Rational> P);

// Exactly n coefficients: those of s below n, then zeros.
std::vector<Rational> resize(std::span<const Rational> s, std::size_t n);
// The n coefficients of p·q below t^n.
std::vector<Rational> mul_trunc(std::span<const Rational> p, std::span<const Rational> q, std::size_t n);

// (R, S) with D = R·S², R squarefree carrying the leading coefficient of D,
// S monic; (D, 1) for a zero or constant D. Built on the rational
// integrator's square-free decomposition, which polls the budget: the
// budget's refusal when it stopped.
std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError> squarefree_split(const RatUniPoly& D);
// (a, k) with R = a / k², a with integer coefficients, its content free of
// the squares l², l ≤ 1,000,000.
std::pair<RatUniPoly, Rational> normalise_constant(const RatUniPoly& R);

}  // namespace tessaryn::funcfield::util
