// The Jordan form M P = P J of a square matrix of expressions.
//
// For each eigenvalue lambda of multiplicity m (in the order of the
// eigenvalue list), the nullities of (M - lambda I)^k, k = 1 .. m, give the
// block sizes; each block is a Jordan chain B^{s-1} v, ..., B v, v of
// B = M - lambda I, the generator v taken from the nullspace of B^s so that
// the chains collected so far stay linearly independent. Every nullspace
// is settled by the zero test; an undecided entry stops the computation
// carrying the zero test's record of it ("E-LINALG-010" in Python).
//
// The answer is verified before it is returned: P must reduce to full rank
// (a reduction that refuses is refused too, never ignored), and every entry
// of M P - P J must be proved zero. Either failure is SimilarityTransform.
#pragma once

#include <expected>

#include "kernel/pool.h"
#include "matrix/matrix.h"
#include "matrix/matrix_error.h"

namespace tessaryn {

struct JordanResult {
  Matrix p;  // the chains as columns
  Matrix j;  // the blocks on the diagonal
};

std::expected<JordanResult, LinearAlgebraError> jordan_form(const Matrix& m, ExprPool& pool);

// The block sizes, largest first, of nullities d_1 .. d_m (d_0 = 0).
std::vector<std::size_t> jordan_block_sizes(const std::vector<std::size_t>& nullities);

}  // namespace tessaryn
