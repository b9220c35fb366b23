// The spectrum check: a numeric gate every closed-form eigenvalue list
// passes before it is reported.
//
// Closed forms with square roots, cube roots, inverse cosines and sqrt(-1)
// are read on principal branches, and such a formula can denote a number
// that is not an eigenvalue. The check compares det(zI - A) with the
// product of (z - lambda) over the claimed eigenvalues (each repeated by
// its multiplicity) at three fixed complex points, after binding every free
// symbol to a fixed probe value (two probe sets are tried), and refuses the
// list at the first disagreement beyond a relative tolerance of 1e-7. It is
// a guard against wrong branches, not a proof: a symbolic matrix is checked
// at concrete values of its symbols only. A list that cannot be evaluated
// anywhere is Unchecked; callers decide what that means.
//
// A refusal is the error value of the check; the matrix errors carry it on
// (matrix/matrix_error.h) so that the Python error conversion can raise it
// ("E-EIGEN-008") with its own message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn {
// This header is included by matrix/matrix_error.h, which matrix/matrix.h
// includes: the matrix is only named here.
class Matrix;
}  // namespace tessaryn

namespace tessaryn::spectrum {

struct ComplexF64 {
  double re = 0.0;
  double im = 0.0;
};

struct SpectrumVerdict {
  enum class Kind : uint8_t { Confirmed, Unchecked };
  Kind kind = Kind::Unchecked;
  // Confirmed: the number of (probe set, point) samples that agreed, >= 1.
  uint64_t count = 0;
  // Unchecked because an evaluation stopped on the budget: its refusal
  // (also left pending on the thread).
  std::optional<budget::BudgetError> stop;
};

struct SpectrumRefusal {
  std::vector<std::string> eigenvalues;  // plain texts, in list order
  ComplexF64 z;                          // the point of disagreement
  ComplexF64 product;                    // prod (z - lambda)
  ComplexF64 det;                        // det(zI - A)

  // The one code of a refusal; the matrix errors that carry one report it.
  std::string_view code() const noexcept { return "E-EIGEN-008"; }
  // "the closed-form eigenvalues [...] are not roots of the characteristic
  // polynomial when their radicals are read on principal branches: at z =
  // <re> + <im>i, ..." with every double in its shortest round-trip decimal
  // form, never in exponent notation.
  std::string message() const;
};

inline constexpr double kProbeSets[2][5] = {{1.7, 0.6, 2.3, 1.1, 0.4}, {0.37, 1.9, 0.83, 2.7, 1.3}};
inline constexpr ComplexF64 kShiftPoints[3] = {{0.53, 0.29}, {-1.17, 0.71}, {2.31, -0.43}};

// `eigenvalues` holds each eigenvalue as often as its multiplicity. A list
// whose length is not the row count, or a matrix that is not square, is
// Unchecked without evaluating anything; an evaluation that stopped on the
// budget ends the check as Unchecked carrying the refusal.
std::expected<SpectrumVerdict, SpectrumRefusal> check_spectrum(const Matrix& a, const std::vector<ExprId>& eigenvalues,
                                                               const ExprPool& pool);

// The shortest decimal text that reads back to v, in fixed notation.
std::string shortest_decimal(double v);

}  // namespace tessaryn::spectrum
