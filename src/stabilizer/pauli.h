// n-qubit Pauli operators P = i^e · X^x · Z^z (`PauliOperator`), the X
// factor left of the Z factor, so x = z = 1 on a qubit with e = 0 is
// XZ = −iY; the Hermitian Y = i·X·Z. Bits are one per byte; at most
// STABILIZER_MAX_QUBITS qubits; zero qubits is a pure phase. Every
// operation is one linear pass and returns a new value.
//
// Text form: an optional prefix "+", "-", "i", "+i", "-i" and one letter
// I, X, Y, Z per qubit (lower case accepted); the printed prefix stands for
// i^(e − #Y) in front of the letters, so parse(fmt(P)) = P.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stabilizer/errors.h"

namespace tessaryn::stabilizer {

class PauliOperator {
 public:
  static std::expected<PauliOperator, StabilizerError> identity(uint64_t n);
  static std::expected<PauliOperator, StabilizerError> from_xz(std::span<const uint8_t> x, std::span<const uint8_t> z,
                                                               uint8_t phase);
  static std::expected<PauliOperator, StabilizerError> from_symplectic(std::span<const uint8_t> bits, uint8_t phase);
  // The Hermitian operator of these letters, sign + or −.
  static std::expected<PauliOperator, StabilizerError> hermitian(std::span<const uint8_t> x,
                                                                 std::span<const uint8_t> z, bool negative);
  static std::expected<PauliOperator, StabilizerError> parse(std::string_view text);

  const std::vector<uint8_t>& x() const noexcept { return x_; }
  const std::vector<uint8_t>& z() const noexcept { return z_; }
  uint64_t qubits() const noexcept { return x_.size(); }
  uint8_t phase() const noexcept { return phase_; }

  // (x | z), 2n bytes.
  std::vector<uint8_t> symplectic() const;
  uint64_t weight() const;
  // 0 when P and Q commute, 1 when they anticommute.
  std::expected<uint8_t, StabilizerError> symplectic_product(const PauliOperator& q) const;
  std::expected<bool, StabilizerError> commutes_with(const PauliOperator& q) const;
  std::expected<PauliOperator, StabilizerError> mul(const PauliOperator& q) const;
  PauliOperator inverse() const;
  PauliOperator negate() const;
  bool is_hermitian() const;
  bool is_identity() const;
  std::string text() const;

  friend bool operator==(const PauliOperator&, const PauliOperator&) = default;

 private:
  PauliOperator(std::vector<uint8_t> x, std::vector<uint8_t> z, uint8_t phase)
      : x_(std::move(x)), z_(std::move(z)), phase_(static_cast<uint8_t>(phase & 3)) {}
  // The number of Y positions (x = z = 1), modulo 4.
  uint8_t y_count_mod4() const;
  std::vector<uint8_t> x_;
  std::vector<uint8_t> z_;
  uint8_t phase_ = 0;
};

}  // namespace tessaryn::stabilizer
