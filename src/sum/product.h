// Symbolic products of rational functions of k over ℚ.
//
//   product_indefinite(q, k)         P(k) with P(k+1)/P(k) = q(k);
//   product_definite(q, k, lo, hi)   Π_{k=lo}^{hi} q(k).
//
// q is brought to c * N(k)/D(k) with integer polynomials N and D, both are
// factored over Z, and each factor's product is written in closed form: a
// constant gives a power, a linear factor u*k + w gives u^k * Γ(k + w/u)
// (u^count * Γ(hi + 1 + w/u)/Γ(lo + w/u) for a definite product).
// Irreducible factors of degree two or more are refused.
//
// Definite products never cross a pole of Γ: for integer bounds a factor of
// D that vanishes inside the range is refused (E-PROD-004), one of N makes
// the product 0, and a factor that stays negative over the whole range is
// written through the reflected pair Γ(1 - lo - w/u)/Γ(-hi - w/u); with one
// symbolic bound a Γ argument that reaches a pole at the integer bound is
// refused (E-PROD-004). For hi < lo (integer bounds) the product is 1.
//
// An infinite bound (hi = ∞, lo = −∞) is never substituted into the closed
// form: the value is the limit of the finite product's closed form as the
// bound tends to infinity (sum/infinite_bound.h) -- a finite value, 0 when
// the partial products tend to 0, ∞ (or −∞) when they grow without bound.
// An undecided limit, a range infinite at both ends or at the wrong end is
// refused (E-PROD-004); the roots of the term are checked over the whole
// infinite range as over an integer one.
//
// Every answer carries one step: "product_indefinite", "product_definite",
// "product_definite_empty" or "product_definite_zero". Factorisations are
// admitted before FLINT runs and powers poll the budget; a budget stop is
// answered as ProductError::Kind::Stopped, which carries the refusal (its
// own code E-BUDGET-00n and message).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "flint/poly.h"
#include "kernel/pool.h"
#include "poly/ratfn.h"
#include "poly/unipoly.h"
#include "simplify/rule.h"
#include "sum/errors.h"

namespace tessaryn::product {

// An Integer node for a rational with denominator 1, else a Rational node.
ExprId rational_node(const Rational& value, ExprPool& pool);

std::expected<Derived, ProductError> product_indefinite(ExprId expr, ExprId k, ExprPool& pool);
std::expected<Derived, ProductError> product_definite(ExprId expr, ExprId k, ExprId lo, ExprId hi, ExprPool& pool);

// The term as a rational function of k (simplified first).
std::expected<RatFn, ProductError> product_term(ExprId expr, ExprId k, ExprPool& pool);
// (L * p as integers, L) with L the lcm of the coefficients' denominators.
std::expected<std::pair<flint::FlintPoly, Integer>, ProductError> clear_denominators(std::span<const Rational> p);
// Π of the factorisation's closed forms over k; a budget stop (of a poll
// or a simplification) is the Stopped error.
std::expected<ExprId, ProductError> indefinite_factor_product(const poly::IntFactorization& f, ExprId k,
                                                              ExprPool& pool);
// Π_{k=lo}^{hi} of the factorisation, count = hi - lo + 1; a budget stop is
// the Stopped error.
std::expected<ExprId, ProductError> definite_factor_product(const poly::IntFactorization& f, ExprId lo, ExprId hi,
                                                            ExprId count, ExprPool& pool);
// Powers of 1 become 1; the factors 1 of a top-level product are dropped.
ExprId strip_unit_factors(ExprId expr, ExprPool& pool);

}  // namespace tessaryn::product
