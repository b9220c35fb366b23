// Stabilizer groups: abelian subgroups of the n-qubit Pauli group given by
// generators (`StabilizerGroup`). Construction checks, in this order, that
// n <= 1024, that every generator has n qubits and is Hermitian, that the
// generators pairwise commute and that no product of them is −I; nothing is
// repaired (the generators are kept as supplied, in order). The check
// matrix is the m × 2n GF(2) matrix of the generators' (x | z) rows.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "ffield/matrix.h"
#include "stabilizer/errors.h"
#include "stabilizer/pauli.h"

namespace tessaryn::stabilizer {

// Operators packed as x words then z words, 2·packed_words(n) words each
// (at least one word per half), and the symplectic product of two of them
// (0 commuting, 1 anticommuting): the working form of the checks that pair
// many operators.
uint64_t packed_words(uint64_t n);
std::vector<uint64_t> pack_paulis(std::span<const PauliOperator> ops, uint64_t n);
uint8_t packed_product(const uint64_t* a, const uint64_t* b, uint64_t w);

class StabilizerGroup {
 public:
  static std::expected<StabilizerGroup, StabilizerError> with_qubits(uint64_t n, std::vector<PauliOperator> generators);
  // with_qubits with the first generator's qubit count; DimensionMismatch for
  // an empty list.
  static std::expected<StabilizerGroup, StabilizerError> create(std::vector<PauliOperator> generators);

  // One byte per generator, in order: 1 where p anticommutes with it. The
  // caller guarantees p has the generators' qubit count.
  static std::vector<uint8_t> commutation_bits(std::span<const PauliOperator> generators, const PauliOperator& p);

  const std::vector<PauliOperator>& generators() const noexcept { return generators_; }
  uint64_t qubits() const noexcept { return qubits_; }
  uint64_t rank() const noexcept { return rank_; }
  bool is_independent() const noexcept { return rank_ == generators_.size(); }

  std::expected<ffield::GfMatrix, StabilizerError> check_matrix() const;
  // The generators' (x | z) rows.
  std::vector<std::vector<uint8_t>> symplectic_rows() const;
  // QubitMismatch (n, p's count) first.
  std::expected<std::vector<uint8_t>, StabilizerError> syndrome(const PauliOperator& e) const;
  std::expected<bool, StabilizerError> centralizes(const PauliOperator& p) const;
  // p ∈ S, sign included.
  std::expected<bool, StabilizerError> contains(const PauliOperator& p) const;

 private:
  StabilizerGroup(std::vector<PauliOperator> generators, uint64_t qubits, uint64_t rank)
      : generators_(std::move(generators)), qubits_(qubits), rank_(rank) {}
  std::vector<PauliOperator> generators_;
  uint64_t qubits_ = 0;
  uint64_t rank_ = 0;
};

}  // namespace tessaryn::stabilizer
