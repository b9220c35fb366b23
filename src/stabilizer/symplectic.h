// The symplectic form over GF(2) on (x | z) vectors of length 2n,
// ⟨u, v⟩ = u_x·v_z + u_z·v_x, its Gram matrix Ω = [[0, I], [−I, 0]],
// membership in Sp(2n, q) (Mᵀ·Ω·M = Ω) over any GF(q), the symplectic
// complement of a span and symplectic Gram–Schmidt; and the bridge between
// bit vectors (one byte per bit, only the lowest bit counts) and GF(2)
// matrices.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "stabilizer/errors.h"

namespace tessaryn::stabilizer {

using BitVector = std::vector<uint8_t>;

namespace gf2 {

// The rows as a GF(2) matrix of `cols` columns (entries reduced mod 2);
// DimensionMismatch for the first row of another length.
std::expected<ffield::GfMatrix, StabilizerError> matrix_from_bit_rows(std::span<const BitVector> rows, uint64_t cols);
// NotGf2 (the field's label) for a matrix over another field.
std::expected<std::vector<BitVector>, StabilizerError> matrix_to_bit_rows(const ffield::GfMatrix& m);
std::expected<std::vector<BitVector>, StabilizerError> matrix_to_bit_columns(const ffield::GfMatrix& m);
// 0 without building anything for no rows or no columns.
std::expected<uint64_t, StabilizerError> rank_of_bit_rows(std::span<const BitVector> rows, uint64_t cols);

}  // namespace gf2

namespace symplectic {

// The one GF(2) of the stabilizer layer.
const ffield::FiniteField& gf2_field();

std::expected<uint8_t, StabilizerError> symplectic_form(std::span<const uint8_t> u, std::span<const uint8_t> v);
// Ω over GF(2), 2n × 2n.
std::expected<ffield::GfMatrix, StabilizerError> gram_matrix(uint64_t n);
// Ω over the field (−1 is p − 1).
std::expected<ffield::GfMatrix, StabilizerError> gram_matrix_over(const ffield::FiniteField& field, uint64_t n);
std::expected<bool, StabilizerError> is_symplectic(const ffield::GfMatrix& m);

// A basis of {w : ⟨v, w⟩ = 0 for every listed v} (the null-space basis of
// the half-swapped rows); the 2n unit vectors for no vectors, nothing for
// n = 0.
std::expected<std::vector<BitVector>, StabilizerError> complement(std::span<const BitVector> vectors, uint64_t n);
// The non-zero rows of the reduced row echelon form: a basis of the span.
std::expected<std::vector<BitVector>, StabilizerError> row_space_basis(std::span<const BitVector> rows, uint64_t cols);

struct GramSchmidt {
  std::vector<std::pair<BitVector, BitVector>> pairs;  // ⟨u, v⟩ = 1
  std::vector<BitVector> radical;
};
// Splits span(vectors) into hyperbolic pairs and a radical, working on the
// echelon basis of the span (so the result depends on the span only), and
// checks the result before handing it out (Internal otherwise). Polls the
// budget; a stop is answered as StabilizerError's budget stop, carrying the
// refusal.
std::expected<GramSchmidt, StabilizerError> gram_schmidt(std::span<const BitVector> vectors, uint64_t n);

}  // namespace symplectic

}  // namespace tessaryn::stabilizer
