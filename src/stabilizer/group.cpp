#include "stabilizer/group.h"

#include <fmt/format.h>

#include <algorithm>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "stabilizer/symplectic.h"

namespace tessaryn::stabilizer {

namespace {

std::string index_list(const std::vector<uint64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += fmt::format("{}{}", i ? ", " : "", v[i]);
  return s + "]";
}

}  // namespace

uint64_t packed_words(uint64_t n) { return std::max<uint64_t>(1, gfp::gf2::words_for(n)); }

std::vector<uint64_t> pack_paulis(std::span<const PauliOperator> ops, uint64_t n) {
  const uint64_t w = packed_words(n);
  std::vector<uint64_t> out(ops.size() * 2 * w);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    gfp::gf2::pack_bits(ops[i].x(), 0, n, &out[i * 2 * w]);
    gfp::gf2::pack_bits(ops[i].z(), 0, n, &out[i * 2 * w + w]);
  }
  return out;
}

uint8_t packed_product(const uint64_t* a, const uint64_t* b, uint64_t w) {
  uint64_t acc = 0;
  for (uint64_t t = 0; t < w; ++t) acc ^= (a[t] & b[w + t]) ^ (a[w + t] & b[t]);
  return static_cast<uint8_t>(__builtin_popcountll(acc) & 1);
}

std::vector<uint8_t> StabilizerGroup::commutation_bits(std::span<const PauliOperator> generators,
                                                       const PauliOperator& p) {
  const uint64_t n = p.qubits();
  const uint64_t w = packed_words(n);
  std::vector<uint64_t> pp(2 * w), g(2 * w);
  gfp::gf2::pack_bits(p.x(), 0, n, pp.data());
  gfp::gf2::pack_bits(p.z(), 0, n, pp.data() + w);
  std::vector<uint8_t> out;
  out.reserve(generators.size());
  for (const PauliOperator& gen : generators) {
    gfp::gf2::pack_bits(gen.x(), 0, n, g.data());
    gfp::gf2::pack_bits(gen.z(), 0, n, g.data() + w);
    out.push_back(packed_product(g.data(), pp.data(), w));
  }
  return out;
}

std::expected<StabilizerGroup, StabilizerError> StabilizerGroup::create(std::vector<PauliOperator> generators) {
  if (generators.empty())
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        "at least one generator, so that the qubit count is determined; use `StabilizerGroup([], qubits=n)` for the "
        "trivial group",
        "an empty generator list", "build a stabilizer group"}));
  const uint64_t n = generators.front().qubits();
  return with_qubits(n, std::move(generators));
}

std::expected<StabilizerGroup, StabilizerError> StabilizerGroup::with_qubits(uint64_t n,
                                                                            std::vector<PauliOperator> generators) {
  if (n > STABILIZER_MAX_QUBITS)
    return std::unexpected(StabilizerError(StabilizerError::TooManyQubits{n, STABILIZER_MAX_QUBITS}));
  for (const PauliOperator& g : generators) {
    if (g.qubits() != n) return std::unexpected(StabilizerError(StabilizerError::QubitMismatch{n, g.qubits()}));
    if (!g.is_hermitian())
      return std::unexpected(StabilizerError(StabilizerError::InvalidPauli{fmt::format(
          "{} is not Hermitian (phase exponent {}); a stabilizer generator is an observable, so its phase must be ±1 "
          "on the Hermitian letters",
          g.text(), g.phase())}));
  }
  const uint64_t m = generators.size();
  const uint64_t w = packed_words(n);
  const std::vector<uint64_t> packed = pack_paulis(generators, n);
  for (uint64_t i = 0; i < m; ++i) {
    if (auto s = budget::poll(1 + m * w / 2048); !s) return std::unexpected(StabilizerError(s.error()));
    for (uint64_t j = i + 1; j < m; ++j)
      if (packed_product(&packed[i * 2 * w], &packed[j * 2 * w], w) == 1)
        return std::unexpected(StabilizerError(StabilizerError::AnticommutingGenerators{i, j}));
  }
  StabilizerGroup group(std::move(generators), n, 0);
  if (n == 0 || m == 0) return group;
  const std::vector<std::vector<uint8_t>> rows = group.symplectic_rows();
  auto rank = gf2::rank_of_bit_rows(rows, 2 * n);
  if (!rank) return std::unexpected(std::move(rank.error()));
  group.rank_ = *rank;
  if (*rank == m) return group;

  // Dependent generators: every basis dependency must multiply to +I.
  auto h = gf2::matrix_from_bit_rows(rows, 2 * n);
  if (!h) return std::unexpected(std::move(h.error()));
  auto ns = h->transpose().nullspace();
  if (!ns) return std::unexpected(field_error(std::move(ns.error())));
  auto deps = gf2::matrix_to_bit_columns(*ns);
  if (!deps) return std::unexpected(std::move(deps.error()));
  // Each dependency's product in the packed words: i^e X^x Z^z times
  // i^f X^u Z^v is i^(e + f + 2 (z·u)) X^(x+u) Z^(z+v), as PauliOperator::mul.
  std::vector<uint64_t> product(2 * w);
  for (const std::vector<uint8_t>& c : *deps) {
    if (auto s = budget::poll(1 + m * w / 1024); !s) return std::unexpected(StabilizerError(s.error()));
    std::vector<uint64_t> indices;
    std::fill(product.begin(), product.end(), 0);
    unsigned phase = 0;
    for (uint64_t i = 0; i < m; ++i) {
      if ((c[i] & 1) == 0) continue;
      indices.push_back(i);
      const uint64_t* g = &packed[i * 2 * w];
      uint64_t swaps = 0;
      for (uint64_t t = 0; t < w; ++t) swaps ^= product[w + t] & g[t];
      phase += group.generators_[i].phase() + 2u * static_cast<unsigned>(__builtin_popcountll(swaps) & 1);
      for (uint64_t t = 0; t < 2 * w; ++t) product[t] ^= g[t];
    }
    const uint8_t e = static_cast<uint8_t>(phase & 3);
    if (e == 0) continue;
    if (e == 2) return std::unexpected(StabilizerError(StabilizerError::MinusIdentity{std::move(indices)}));
    return std::unexpected(StabilizerError(StabilizerError::Internal{fmt::format(
        "the product of generators {} is scalar with phase exponent {}, which commuting Hermitian Paulis cannot be",
        index_list(indices), e)}));
  }
  return group;
}

std::vector<std::vector<uint8_t>> StabilizerGroup::symplectic_rows() const {
  std::vector<std::vector<uint8_t>> rows;
  rows.reserve(generators_.size());
  for (const PauliOperator& g : generators_) rows.push_back(g.symplectic());
  return rows;
}

std::expected<ffield::GfMatrix, StabilizerError> StabilizerGroup::check_matrix() const {
  return gf2::matrix_from_bit_rows(symplectic_rows(), 2 * qubits_);
}

std::expected<std::vector<uint8_t>, StabilizerError> StabilizerGroup::syndrome(const PauliOperator& e) const {
  if (e.qubits() != qubits_) return std::unexpected(StabilizerError(StabilizerError::QubitMismatch{qubits_, e.qubits()}));
  return commutation_bits(generators_, e);
}

std::expected<bool, StabilizerError> StabilizerGroup::centralizes(const PauliOperator& p) const {
  auto s = syndrome(p);
  if (!s) return std::unexpected(std::move(s.error()));
  for (uint8_t b : *s)
    if (b != 0) return false;
  return true;
}

std::expected<bool, StabilizerError> StabilizerGroup::contains(const PauliOperator& p) const {
  if (p.qubits() != qubits_) return std::unexpected(StabilizerError(StabilizerError::QubitMismatch{qubits_, p.qubits()}));
  if (qubits_ == 0 || generators_.empty()) return p.is_identity();
  auto h = check_matrix();
  if (!h) return std::unexpected(std::move(h.error()));
  const std::vector<std::vector<uint8_t>> v{p.symplectic()};
  auto vm = gf2::matrix_from_bit_rows(v, 2 * qubits_);
  if (!vm) return std::unexpected(std::move(vm.error()));
  auto sol = h->transpose().solve(vm->transpose());
  if (!sol) {
    if (sol.error().kind() == ffield::FiniteFieldError::Kind::Inconsistent) return false;
    return std::unexpected(field_error(std::move(sol.error())));
  }
  auto cols = gf2::matrix_to_bit_columns(*sol);
  if (!cols) return std::unexpected(std::move(cols.error()));
  auto product = PauliOperator::identity(qubits_);
  if (!product) return std::unexpected(std::move(product.error()));
  const std::vector<uint8_t>& c = cols->front();
  for (std::size_t i = 0; i < generators_.size(); ++i) {
    if ((c[i] & 1) == 0) continue;
    auto next = product->mul(generators_[i]);
    if (!next) return std::unexpected(std::move(next.error()));
    product = std::move(next);
  }
  return *product == p;
}

}  // namespace tessaryn::stabilizer
