#include "stabilizer/symplectic.h"

#include <fmt/format.h>

#include <vector>

#include "base/panic.h"

namespace tessaryn::stabilizer::symplectic {

const ffield::FiniteField& gf2_field() {
  static const ffield::FiniteField f = [] {
    auto r = ffield::FiniteField::prime(2);
    if (!r) panic("2 is prime");
    return *r;
  }();
  return f;
}

std::expected<uint8_t, StabilizerError> symplectic_form(std::span<const uint8_t> u, std::span<const uint8_t> v) {
  if (u.size() != v.size() || u.size() % 2 != 0)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        "two vectors of the same even length 2n", fmt::format("lengths {} and {}", u.size(), v.size()),
        "symplectic form"}));
  const std::size_t n = u.size() / 2;
  uint8_t s = 0;
  for (std::size_t j = 0; j < n; ++j) s ^= static_cast<uint8_t>(((u[j] & v[n + j]) ^ (u[n + j] & v[j])) & 1);
  return s;
}

std::expected<ffield::GfMatrix, StabilizerError> gram_matrix_over(const ffield::FiniteField& field, uint64_t n) {
  if (n > STABILIZER_MAX_QUBITS)
    return std::unexpected(StabilizerError(StabilizerError::TooManyQubits{n, STABILIZER_MAX_QUBITS}));
  const uint64_t d = 2 * n;
  std::vector<uint64_t> entries(d * d, 0);
  for (uint64_t i = 0; i < n; ++i) {
    entries[i * d + n + i] = 1;
    entries[(n + i) * d + i] = field.characteristic() - 1;
  }
  auto m = ffield::GfMatrix::from_flat_u64(field, d, d, entries);
  if (!m) return std::unexpected(StabilizerError(StabilizerError::Field{std::move(m.error())}));
  return std::move(*m);
}

std::expected<ffield::GfMatrix, StabilizerError> gram_matrix(uint64_t n) { return gram_matrix_over(gf2_field(), n); }

std::expected<bool, StabilizerError> is_symplectic(const ffield::GfMatrix& m) {
  if (m.rows() != m.cols() || m.rows() % 2 != 0)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        "a square matrix of even size 2n", fmt::format("{}x{}", m.rows(), m.cols()), "Sp(2n, q) membership"}));
  if (m.rows() > 2 * STABILIZER_MAX_QUBITS)
    return std::unexpected(StabilizerError(StabilizerError::TooManyQubits{m.rows() / 2, STABILIZER_MAX_QUBITS}));
  auto omega = gram_matrix_over(m.field(), m.rows() / 2);
  if (!omega) return std::unexpected(std::move(omega.error()));
  auto b = m.transpose().mul(*omega);
  if (!b) return std::unexpected(StabilizerError(StabilizerError::Field{std::move(b.error())}));
  auto c = b->mul(m);
  if (!c) return std::unexpected(StabilizerError(StabilizerError::Field{std::move(c.error())}));
  return c->eq(*omega);
}

}  // namespace tessaryn::stabilizer::symplectic
