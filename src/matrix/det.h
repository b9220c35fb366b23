// Determinants of matrices of expressions: an exact Laplace expansion in
// which every sub-determinant of two or more rows is simplified, every
// sub-determinant whose entries are all Integer or Rational nodes (three
// rows or more) is FLINT's, and, for at most 64 rows, every sub-determinant
// is computed once and remembered under the pair of row and column bit
// sets that selects it. The expansion runs along the lowest selected row;
// the signs follow the positions of the selected columns.
//
// Budget. Each new sub-determinant polls the budget (cancel flag, wall
// clock, steps, memory) and the memo's growth is admitted before it
// happens; on a refusal the expansion records it in the thread's pending
// slot and unwinds. `det` answers the stop itself (MatrixError of
// Kind::Budget), and `check_expand`, `check_det_cofactor` and
// `check_minor_det` answer it as their error value.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn {

struct MaskPairHash {
  std::size_t operator()(const std::pair<uint64_t, uint64_t>& k) const noexcept {
    return (k.first * 0x9e3779b97f4a7c15ULL) ^ (k.second + 0x7f4a7c159e3779b9ULL + (k.first << 6));
  }
};

// The memory of one determinant or inverse computation.
struct MinorMemo {
  // Bit k of row r: entry (r, k) is not an Integer or Rational node
  // (columns below min(cols, 64)).
  std::vector<uint64_t> symbolic_masks;
  absl::flat_hash_map<std::pair<uint64_t, uint64_t>, ExprId, MaskPairHash> values;
  // The memo size up to which its growth has been admitted.
  std::size_t admitted = 0;
};

namespace det {

// A determinant, or the budget refusal that stopped it.
using CheckedDet = std::expected<ExprId, budget::BudgetError>;

MinorMemo new_minor_memo(const Matrix& m, const ExprPool& pool);
// The determinant of the rows R and columns C of m (|R| = |C| >= 1).
CheckedDet check_expand(MinorMemo& memo, const Matrix& m, uint64_t R, uint64_t C, ExprPool& pool);

// The determinant: NotSquare for a non-square matrix; Integer 1 for 0x0;
// the memoised expansion up to 64 rows, det_cofactor beyond.
std::expected<ExprId, MatrixError> det(const Matrix& m, ExprPool& pool);
// The expansion without memory (FLINT first at every level of three rows
// or more).
CheckedDet check_det_cofactor(const Matrix& m, ExprPool& pool);
// The minor M(i, j) of a square matrix: its determinant without row i and
// column j (Integer 1 for a 1x1 matrix), sharing `memo` up to 64 rows.
CheckedDet check_minor_det(const Matrix& m, std::size_t i, std::size_t j, MinorMemo& memo, ExprPool& pool);

}  // namespace det

}  // namespace tessaryn
