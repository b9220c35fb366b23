// CSS codes from two GF(2) check matrices H_X (X-type checks) and H_Z
// (Z-type checks) with H_X · H_Zᵀ = 0: k = n − rank H_X − rank H_Z paired
// X-type and Z-type logical supports (odd overlap exactly on the diagonal),
// verified before the code exists; the stabilizer generators, the
// conversion to a general stabilizer code, the exact distance min(d_X, d_Z)
// by one search per error type, and the lightest logical support as bound.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "ffield/matrix.h"
#include "stabilizer/code.h"
#include "stabilizer/errors.h"
#include "stabilizer/pauli.h"

namespace tessaryn::stabilizer {

namespace css {
// A basis of {v : H·vᵀ = 0} (the unit vectors when H has no rows).
std::expected<std::vector<std::vector<uint8_t>>, StabilizerError> kernel_basis(const ffield::GfMatrix& h);
std::vector<std::vector<uint8_t>> unit_vectors(uint64_t n);
// The candidates, in order, that are independent of the rows and of the
// candidates kept before them.
std::expected<std::vector<std::vector<uint8_t>>, StabilizerError> quotient_representatives(
    std::span<const std::vector<uint8_t>> rows, std::span<const std::vector<uint8_t>> candidates, uint64_t n);
// New Z supports Z′ with parity(X_a AND Z′_i) = [a = i].
std::expected<std::vector<std::vector<uint8_t>>, StabilizerError> pair_logicals(
    std::span<const std::vector<uint8_t>> xs, std::span<const std::vector<uint8_t>> zs, uint64_t n);
}  // namespace css

class CssCode {
 public:
  static std::expected<CssCode, StabilizerError> create(const ffield::GfMatrix& hx, const ffield::GfMatrix& hz);

  const ffield::GfMatrix& hx() const noexcept { return hx_; }
  const ffield::GfMatrix& hz() const noexcept { return hz_; }
  const std::vector<std::vector<uint8_t>>& logical_x_bits() const noexcept { return logical_x_bits_; }
  const std::vector<std::vector<uint8_t>>& logical_z_bits() const noexcept { return logical_z_bits_; }
  uint64_t n() const noexcept { return n_; }
  uint64_t x_rank() const noexcept { return x_rank_; }
  uint64_t z_rank() const noexcept { return z_rank_; }
  uint64_t k() const noexcept { return k_; }

  std::expected<std::vector<PauliOperator>, StabilizerError> logical_x() const;
  std::expected<std::vector<PauliOperator>, StabilizerError> logical_z() const;
  // X-type (one per row of H_X) first, then Z-type; every row as stored.
  std::expected<std::vector<PauliOperator>, StabilizerError> stabilizer_generators() const;
  std::expected<StabilizerCode, StabilizerError> to_stabilizer_code() const;
  std::expected<Distance, StabilizerError> minimum_distance() const;
  std::expected<Distance, StabilizerError> minimum_distance_with_cap(uint64_t cap) const;
  std::expected<Distance, StabilizerError> distance_upper_bound() const;
  // Commutation with the checks and the pairing of the supports.
  std::expected<void, StabilizerError> check_logicals() const;

 private:
  CssCode(ffield::GfMatrix hx, ffield::GfMatrix hz, std::vector<std::vector<uint8_t>> lx,
          std::vector<std::vector<uint8_t>> lz, uint64_t n, uint64_t xr, uint64_t zr, uint64_t k)
      : hx_(std::move(hx)),
        hz_(std::move(hz)),
        logical_x_bits_(std::move(lx)),
        logical_z_bits_(std::move(lz)),
        n_(n),
        x_rank_(xr),
        z_rank_(zr),
        k_(k) {}
  ffield::GfMatrix hx_;
  ffield::GfMatrix hz_;
  std::vector<std::vector<uint8_t>> logical_x_bits_;
  std::vector<std::vector<uint8_t>> logical_z_bits_;
  uint64_t n_ = 0;
  uint64_t x_rank_ = 0;
  uint64_t z_rank_ = 0;
  uint64_t k_ = 0;
};

}  // namespace tessaryn::stabilizer
