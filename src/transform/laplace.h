// The folder src/transform holds the integral transforms by table: Laplace and Z transforms and
// their inverses by partial fractions, the Fourier transform pair, `TransformError`,
// `ZTransformError`, `FourierError`, the recorder of hypotheses and `Transformed`, an image with
// the hypotheses it holds under.
//
// The unilateral Laplace transform by table and its causal inverse by
// partial fractions.
//
// Forward: linearity, constant factors, the first shift theorem (a factor
// e^(k·t)), the second shift theorem (a factor θ(t − a)), multiplication by
// t^n (n derivatives in s), powers of t (t^n for a symbolic integer n as
// Γ(n + 1)/s^(n + 1) under the hypothesis n ≥ 0), and a table of exp, sin, cos, sinh,
// cosh, heaviside and diracdelta of affine arguments. The recursion serves
// nesting levels 0 to 32.
//
// Inverse: delay factors e^(−a·s) become steps and time shifts; the rest is
// split into partial fractions (over Q, or over the rational functions of
// the parameters, whose hypotheses are recorded) and each term is read
// from a table of linear poles of any multiplicity up to kMaxExponent and
// monic quadratic poles of multiplicity 1 or 2.
//
// Both answers pass through the default simplifier. Both poll the budget;
// a refusal is answered as TransformError's Stopped kind carrying it (the
// refusal is also left pending on the thread).
#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "kernel/pool.h"
#include "kernel/walk.h"
#include "transform/mod.h"

namespace tessaryn::laplace {

using transform::SideConditions;
using transform::Transformed;
using transform::TransformError;

// L{f}(s), with the hypotheses it holds under.
std::expected<Transformed, TransformError> laplace_transform(ExprId f, ExprId t, ExprId s, ExprPool& pool);
// L⁻¹{F}(t), with the hypotheses it holds under.
std::expected<Transformed, TransformError> inverse_laplace_transform(ExprId big_f, ExprId s, ExprId t, ExprPool& pool);

// (k, b) with u = k·t + b, both free of t.
std::optional<std::pair<ExprId, ExprId>> affine_in(ExprId u, ExprId t, ExprPool& pool);
// (k, 0) for v = t, (0, v) for v free of t, (c, 0) for a product c·t.
std::optional<std::pair<ExprId, ExprId>> linear_term(ExprId v, ExprId t, ExprPool& pool);
// The unilateral test of a shift: a literal a < 0, or an a known to be
// negative, is refused; a symbolic a records a ∈ NonNegative (Stopped when
// the budget stops the recording).
std::expected<void, TransformError> check_shift(ExprId a, ExprPool& pool, SideConditions& conditions);
// The degree of a monomial in s.
std::optional<uint64_t> monomial_degree(ExprId e, ExprId s, const ExprPool& pool);
// The degree in `var` of var itself (1), of an expression free of it (0),
// of a monomial, or of a sum of monomials (the largest); nothing otherwise.
std::optional<uint64_t> polynomial_degree(ExprId b, ExprId var, const ExprPool& pool);
// The magnitude of the first integer exponent above kMaxExponent of a
// power that depends on `var` (the partial-fraction split would expand it);
// nothing when there is none, Stopped when the budget stops the search (the
// refusal is in the pending slot).
walk::Computed<Integer> large_power(ExprId e, ExprId var, const ExprPool& pool);
// An exact square root: perfect-square rationals, products of such, even
// powers (x² gives x).
std::optional<ExprId> exact_sqrt(ExprId e, ExprPool& pool);

}  // namespace tessaryn::laplace
