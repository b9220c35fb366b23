// Small read-only questions about expressions asked before an integration
// method commits: the operands of a node, polynomial degree and integer
// coefficients.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace k_rational_integrate

}  // namespace tessaryn
