// Cancellation: a rational expression as one reduced fraction of integer
// polynomials in a list of generators (the given ones, then every atom of
// the expression that is not a polynomial operation), built node by node
// with reduced rational-function arithmetic. Also the expanded canonical
// form of a polynomial expression.
#pragma once

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.h"
#include "poly/errors.h"
#include "poly/rational_function.h"

namespace tessaryn::cancel {

using poly::ConversionError;
using poly::RationalFunction;

// N * D^-1 (0 when N is 0, N when D is 1).
std::expected<ExprId, ConversionError> cancel(ExprId expr, std::vector<ExprId> generators, ExprPool& pool);
// The reduced fraction as the expression N * D^-1 (N when D is 1); nothing
// when the budget stops the conversion.
std::optional<ExprId> to_expr_polled(const RationalFunction& f, ExprPool& pool);
// (numerator, denominator) as expressions.
std::expected<std::pair<ExprId, ExprId>, ConversionError> num_den(ExprId expr, std::vector<ExprId> generators,
                                                                  ExprPool& pool);
// The reduced fraction and the final generator list.
std::expected<std::pair<RationalFunction, std::vector<ExprId>>, ConversionError> to_multipolys(
    ExprId expr, std::vector<ExprId> generators, const ExprPool& pool);
// Appends the atoms of `expr` that are not yet in `list` (`given` are the
// generators the caller named).
void collect_generators(ExprId expr, const std::vector<ExprId>& given, const ExprPool& pool,
                        std::vector<ExprId>& list);
std::expected<RationalFunction, ConversionError> to_rational_function(ExprId expr, const std::vector<ExprId>& list,
                                                                      const ExprPool& pool);
// r^e; |e| >= 2^32 is ExponentOverflow, a negative power of zero is
// ZeroDenominator; the size of the result is admitted first.
std::expected<RationalFunction, ConversionError> power(RationalFunction r, int64_t e);

}  // namespace tessaryn::cancel

namespace tessaryn::poly {

// The expanded polynomial of `expr` over `vars`, back as an expression.
std::expected<ExprId, ConversionError> normalize_expr(ExprId expr, std::vector<ExprId> vars, ExprPool& pool);

}  // namespace tessaryn::poly
