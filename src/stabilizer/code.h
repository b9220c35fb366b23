// The folder src/stabilizer holds the quantum-code layer over GF(2): `StabilizerError` (E-STAB-001
// to 013, wrapping finite-field refusals), n-qubit Pauli operators (`PauliOperator`: products,
// commutation, inverses, the text form), the symplectic form, its Gram matrix, Sp(2n, q)
// membership, symplectic complements and Gram–Schmidt, stabilizer groups (`StabilizerGroup`),
// stabilizer and CSS codes with logical operators and exact distances (`StabilizerCode`, `CssCode`,
// `Distance`), and the classical groups GL, SL, Sp over any GF(q) (`MatrixGroup`, a view on the
// classical groups of src/matgroup: their orders, the membership test of the capped element list
// and the action on non-zero vectors) with its membership of matrices.
//
// Stabilizer codes: an [[n, k]] code from a stabilizer group, with a
// symplectic basis of logical operators found by Gram–Schmidt on the
// centralizer and verified before the code exists; syndromes, the logical
// error test, the exact minimum distance by an exhaustive Gray-code search
// over the normalizer (capped), and an upper bound at any size.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "stabilizer/errors.h"
#include "stabilizer/group.h"
#include "stabilizer/pauli.h"

namespace tessaryn::stabilizer {

// The default search dimension cap of the minimum distance.
inline constexpr uint64_t STABILIZER_MAX_DISTANCE_SEARCH_DIM = 22;
// The search counter and membership mask are 64-bit words, and a walk of
// 2^63 steps cannot finish: any larger cap is lowered to this one.
inline constexpr uint64_t kMaxSearchDimension = 63;

struct Distance {
  enum class Kind : uint8_t { Exact, AtMost };
  Kind kind = Kind::Exact;
  uint64_t value = 0;
  bool exact() const noexcept { return kind == Kind::Exact; }
  // "3", or "≤ 3" for an upper bound.
  std::string text() const;
  friend bool operator==(const Distance&, const Distance&) = default;
};

// The working form of the searches: x and z as W = max(1, ⌈n / 64⌉) words.
struct PackedPauli {
  std::vector<uint64_t> x;
  std::vector<uint64_t> z;
  static PackedPauli from_symplectic(std::span<const uint8_t> v, uint64_t n);
  static PackedPauli zero(uint64_t words);
  uint64_t weight() const;
};

// The least weight of a non-zero combination of the a logical vectors and
// the c stabilizer vectors (2n bytes each) that contains a logical vector.
// Checks, in this order: a + c above min(cap, 63) is DistanceSearchTooLarge
// (a + c, that cap), before any work; a = 0 is NoLogicalQubits (n). Polls
// the budget every 2^20 steps; a stop answers the budget stop (carrying the
// refusal), never a weight from a partial search.
std::expected<uint64_t, StabilizerError> min_logical_weight(std::span<const std::vector<uint8_t>> logicals,
                                                            std::span<const std::vector<uint8_t>> stabilizers,
                                                            uint64_t n, uint64_t cap);

class StabilizerCode {
 public:
  static std::expected<StabilizerCode, StabilizerError> create(std::vector<PauliOperator> generators);
  static std::expected<StabilizerCode, StabilizerError> with_qubits(uint64_t n, std::vector<PauliOperator> generators);
  static std::expected<StabilizerCode, StabilizerError> from_group(StabilizerGroup group);

  const StabilizerGroup& stabilizer() const noexcept { return stabilizer_; }
  const std::vector<PauliOperator>& logical_x() const noexcept { return logical_x_; }
  const std::vector<PauliOperator>& logical_z() const noexcept { return logical_z_; }
  const std::vector<std::vector<uint8_t>>& stabilizer_basis() const noexcept { return stabilizer_basis_; }
  uint64_t n() const noexcept { return n_; }
  uint64_t k() const noexcept { return k_; }

  std::expected<std::vector<uint8_t>, StabilizerError> syndrome(const PauliOperator& e) const;
  std::expected<bool, StabilizerError> is_logical_error(const PauliOperator& e) const;
  std::expected<Distance, StabilizerError> minimum_distance() const;
  std::expected<Distance, StabilizerError> minimum_distance_with_cap(uint64_t cap) const;
  std::expected<Distance, StabilizerError> distance_upper_bound() const;

 private:
  StabilizerCode(StabilizerGroup s, std::vector<PauliOperator> lx, std::vector<PauliOperator> lz,
                 std::vector<std::vector<uint8_t>> basis, uint64_t n, uint64_t k)
      : stabilizer_(std::move(s)),
        logical_x_(std::move(lx)),
        logical_z_(std::move(lz)),
        stabilizer_basis_(std::move(basis)),
        n_(n),
        k_(k) {}
  std::vector<std::vector<uint8_t>> logical_vectors() const;
  StabilizerGroup stabilizer_;
  std::vector<PauliOperator> logical_x_;
  std::vector<PauliOperator> logical_z_;
  std::vector<std::vector<uint8_t>> stabilizer_basis_;
  uint64_t n_ = 0;
  uint64_t k_ = 0;
};

}  // namespace tessaryn::stabilizer
