// Small read-only questions about expressions asked before an integration
// method commits: the operands of a node and its polynomial degree.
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

}  // namespace k_rational_integrate

}  // namespace tessaryn
