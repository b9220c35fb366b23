// The numeric gate of the matrix exponential: a closed-form candidate C for
// e^A is compared with e^A computed by scaling and squaring of a truncated
// Taylor series, at up to three fixed sample points of the free symbols.
//
// Symbols are sorted by their plain text (byte order, stable) and the k-th
// takes the value v[k mod 5] of the point's table; pi and the imaginary unit
// keep their own values. A point is skipped when A or C cannot be evaluated
// there, when the norm of A is not finite or needs more than 60 squarings,
// or when the series overflows. An entry that differs by more than
// 1e-7 * max(|E|, |C|, 1) (row-sum norms) is a disagreement.
//
// The gate accepts only a candidate that agreed at one point at least: a
// disagreement and a check that could compare nothing (Inconclusive) are
// both refused, so no closed form is ever returned unchecked.
//
// A refusal is FieldUnsupported carrying its MatrixExpRefusal
// (matrix/matrix_error.h): its text, and whether the gate made it or the
// eigenvalue list could not be confirmed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn::exp_gate {

struct ComplexF64 {
  double re = 0.0;
  double im = 0.0;
};
using NumericMatrix = std::vector<std::vector<ComplexF64>>;

struct Agreed {
  uint32_t points = 0;  // 1 to 3
};
struct Inconclusive {};
struct Disagreement {
  std::string text;
};
// The evaluation of an entry stopped on the budget.
struct Stopped {
  budget::BudgetError refusal;
};
using GateVerdict = std::variant<Agreed, Inconclusive, Disagreement, Stopped>;

// The three sample points.
inline constexpr double kSamplePoints[3][5] = {
    {1.7, 0.6, -2.3, 1.1, 0.4}, {0.37, -1.9, 0.83, 2.7, 1.3}, {-0.85, 1.45, 0.21, -0.62, 2.05}};

// The verdict on C against A (Inconclusive for a non-square A or a C of
// another shape; Stopped when an evaluation stopped on the budget). Keeps
// no state.
GateVerdict check(const Matrix& a, const Matrix& c, ExprPool& pool);
// C when the verdict is Agreed; the budget stop of a Stopped verdict.
// Otherwise FieldUnsupported carrying the refusal (flag true), which the
// Python layer reports as "E-LINALG-011" with the refusal's text.
std::expected<Matrix, LinearAlgebraError> accept_or_refuse(const Matrix& a, Matrix c, ExprPool& pool);

// The text of an Inconclusive verdict.
std::string inconclusive_text(std::size_t n);

// The values of a square matrix's entries under the symbol values, row-major;
// nothing when an entry fails to evaluate or is not finite; the refusal when
// an evaluation stopped on the budget.
std::expected<std::optional<NumericMatrix>, budget::BudgetError> eval_matrix(
    const Matrix& m, const ExprPool& pool, const std::vector<std::pair<ExprId, ComplexF64>>& env);
// X Y in complex double precision, k ascending from 0.
NumericMatrix complex_matmul(const NumericMatrix& x, const NumericMatrix& y);
// The number of squarings for a matrix of row-sum norm `norm`: 0 up to 0.5,
// else max(0, ceil(log2(2 norm))).
int64_t scaling_exponent(double norm);

}  // namespace tessaryn::exp_gate
