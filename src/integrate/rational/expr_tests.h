// Small read-only questions about expressions asked before an integration
// method commits: freeness of a variable, polynomial degree, integer
// coefficients, and whether a cube root of the variable occurs.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn {

namespace k_rational_integrate {

// The operands of Add, Mul (terms, factors), Pow (base, exponent) and Func
// (arguments); empty for every other kind.
std::vector<ExprId> operands(const ExprPool& pool, ExprId e);
// The degree of e as a polynomial in x (x, expressions free of x, integer
// powers x^k, products and sums; powers of sums are not expanded), or
// nothing.
std::optional<uint32_t> degree_in(ExprId e, ExprId x, const ExprPool& pool);
// The integer coefficients of e in x, constant first, without trailing
// zeros; nothing when e is not a polynomial with integer coefficients.
std::optional<std::vector<Integer>> expr_to_int_qpoly(ExprId e, ExprId x, const ExprPool& pool);
// The Integer nodes (a, b, c) of a·x² + b·x + c; nothing when there are
// fewer than three coefficients or a = 0.
std::optional<std::tuple<ExprId, ExprId, ExprId>> quadratic_coeffs(ExprId e, ExprId x, ExprPool& pool);
// The Integer nodes (a, b) of a·x + b; nothing when a = 0 or missing.
std::optional<std::pair<ExprId, ExprId>> linear_coeffs(ExprId e, ExprId x, ExprPool& pool);

}  // namespace k_rational_integrate

namespace algebraic {

// Whether a call cbrt(u) with u depending on x occurs in e, looking through
// sums, products, the bases of powers and one-argument calls.
bool contains_dependent_cbrt(ExprId e, ExprId x, const ExprPool& pool);

}  // namespace algebraic
}  // namespace tessaryn
