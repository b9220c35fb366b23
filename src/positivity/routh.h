// Routh–Hurwitz stability of a characteristic polynomial whose coefficients
// may hold parameters.
//
// The array is computed exactly over ℚ(parameters) (cancelled rational
// functions, src/poly). The condition is sound for every sign of the
// leading coefficient and of every pivot denominator: with first-column
// entries e_k = N_k / D_k and leading coefficient c_n, all roots lie in the
// open left half-plane exactly when c_n·e_k > 0 for every row, and each atom
// is written as the polynomial c_n·N_k·D_k (numerator and denominator of
// c_n included) > 0, with a constant factor replaced by its sign. An entry
// that vanishes identically makes the condition false (the array stops
// there; the remaining rows are zero).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::positivity::routh {

inline constexpr uint64_t kMaxDegree = 24;

struct RouthTable {
  std::vector<ExprId> first_column;        // e_0 … e_n
  std::vector<std::vector<ExprId>> rows;   // n + 1 rows of ⌊n/2⌋ + 1 entries
  ExprId condition{};                      // True, one atom or And of atoms
  uint64_t degree = 0;
};

// A refusal of routh_hurwitz, code E-CAD-001: the input is not a polynomial
// in the analysis variable, or its degree is above kMaxDegree.
struct RouthError {
  enum class Kind : uint8_t { NotPolynomial, DegreeCap };
  Kind kind;

  std::string_view code() const noexcept { return "E-CAD-001"; }
  // "CAD: Routh: not a polynomial in the analysis variable" or "CAD: Routh:
  // characteristic polynomial degree exceeds the supported cap".
  std::string message() const;
};

std::expected<RouthTable, RouthError> routh_hurwitz(ExprId p, ExprId var, ExprPool& pool);

}  // namespace tessaryn::positivity::routh
