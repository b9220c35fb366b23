// The double-precision value of a RootSum node: the sum of its body over the
// complex roots of its polynomial, counted with multiplicity.
//
// The roots are found numerically (Durand-Kerner on the scaled monic
// polynomial, zero roots split off first), each is checked against the
// polynomial, the body is evaluated at each root with the complex evaluator,
// and the real part of the sum is the value when its imaginary part is
// negligible. Every failure is "no value".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "eval/tree_f64.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::root_sum {

// The value of RootSum(poly, var, body) with the caller's symbols bound to
// doubles (a binding of var itself is replaced by each root in turn).
// Nothing for a polynomial that is not an integer polynomial in var (rational
// coefficients are cleared of their denominators), a degree outside 1 to 24,
// a coefficient beyond the double range, an iteration that breaks down, a
// root whose residual exceeds 1e-6 of the coefficient scale, a body that
// cannot be evaluated (or is not finite) at some root, and a sum whose
// imaginary part is not negligible. The budget's stop, met by the
// conversion or by the body's evaluation, is the error.
std::expected<std::optional<double>, budget::BudgetError> eval_root_sum_or_stop(ExprId poly, ExprId var, ExprId body,
                                                                                const jit::BindingMap& bindings,
                                                                                const ExprPool& pool);

// The coefficients of `poly` as an integer polynomial in `var`, constant term
// first, up to the degree (empty for the zero polynomial); nothing when it is
// not one; the refusal when the budget stopped the conversion.
using PolynomialConverter = std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> (*)(
    ExprId poly, ExprId var, const ExprPool& pool);

// The polynomial layer sits above numeric evaluation; once it is built it can
// install its conversion here (from install_layers). Until one is installed,
// root sums use integer_coefficients below.
void install_polynomial_converter(PolynomialConverter converter) noexcept;

// The conversion of root sums when nothing is installed: sums, products and
// powers with non-negative Integer exponents of Integer and Rational
// constants and the variable, expanded exactly, times the lcm of the
// denominators. Intermediate degrees above 1024 are refused.
std::optional<std::vector<Integer>> integer_coefficients(ExprId poly, ExprId var, const ExprPool& pool);

}  // namespace tessaryn::root_sum
