// The symplectic form over GF(2) on (x | z) vectors of length 2n,
// ⟨u, v⟩ = u_x·v_z + u_z·v_x, its Gram matrix Ω = [[0, I], [−I, 0]] and
// membership in Sp(2n, q) (Mᵀ·Ω·M = Ω) over any GF(q).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "ffield/field.h"
#include "ffield/matrix.h"
#include "stabilizer/errors.h"

namespace tessaryn::stabilizer::symplectic {

// The one GF(2) of the stabilizer layer.
const ffield::FiniteField& gf2_field();

std::expected<uint8_t, StabilizerError> symplectic_form(std::span<const uint8_t> u, std::span<const uint8_t> v);
// Ω over GF(2), 2n × 2n.
std::expected<ffield::GfMatrix, StabilizerError> gram_matrix(uint64_t n);
// Ω over the field (−1 is p − 1).
std::expected<ffield::GfMatrix, StabilizerError> gram_matrix_over(const ffield::FiniteField& field, uint64_t n);
std::expected<bool, StabilizerError> is_symplectic(const ffield::GfMatrix& m);

}  // namespace tessaryn::stabilizer::symplectic
