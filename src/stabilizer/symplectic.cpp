/*
 * Linear algebra over GF(2) for vectors (x | z) of length 2n under the symplectic form, with the
 * membership test of Sp(2n, q) over any field. The gf2 helpers convert between byte rows, field
 * matrices and packed words; complement goes through a matrix nullspace, while rank and
 * row_space_basis eliminate on packed words. gram_schmidt builds on these: it reduces the input to
 * a basis, splits that into hyperbolic pairs and a radical, and checks the result before returning
 * it. Budget stops and matrix-layer refusals come back as StabilizerError.
 */
#include "stabilizer/symplectic.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "gfp/gfp.h"

namespace tessaryn::stabilizer {

namespace {

// Both conditions are needed: GF(4) also has characteristic 2, but its elements do not fit in one
// bit.
std::expected<void, StabilizerError> check_gf2(const ffield::GfMatrix& m) {
  const ffield::FiniteField& f = m.field();
  if (f.characteristic() != 2 || f.degree() != 1)
    return std::unexpected(StabilizerError(StabilizerError::NotGf2{f.text()}));
  return {};
}

// The qubit limit is tested before 2n is formed. The op text names the calling operation in the
// error.
std::expected<void, StabilizerError> check_lengths(std::span<const BitVector> vectors, uint64_t n,
                                                   std::string_view op) {
  if (n > STABILIZER_MAX_QUBITS)
    return std::unexpected(StabilizerError(StabilizerError::TooManyQubits{n, STABILIZER_MAX_QUBITS}));
  for (const BitVector& v : vectors)
    if (v.size() != 2 * n)
      return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
          fmt::format("vectors of length 2n = {}", 2 * n), fmt::format("a vector of length {}", v.size()), op}));
  return {};
}

}  // namespace

namespace gf2 {

std::expected<ffield::GfMatrix, StabilizerError> matrix_from_bit_rows(std::span<const BitVector> rows, uint64_t cols) {
  for (const BitVector& r : rows)
    if (r.size() != cols)
      return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
          fmt::format("every row of length {}", cols), fmt::format("a row of length {}", r.size()),
          "assemble a matrix from rows"}));
  // The matrix size is put to the budget before the flat copy, which spends eight bytes on each
  // bit.
  if (auto ok = ffield::GfMatrix::check_budget(1, {{rows.size(), cols}}); !ok) return std::unexpected(field_error(ok.error()));
  std::vector<uint64_t> flat;
  flat.reserve(rows.size() * cols);
  // Entries are laid out row by row, and just the low bit of each byte counts.
  for (const BitVector& r : rows)
    for (uint8_t b : r) flat.push_back(b & 1);
  auto m = ffield::GfMatrix::from_flat_u64(symplectic::gf2_field(), rows.size(), cols, flat);
  if (!m) return std::unexpected(field_error(std::move(m.error())));
  return std::move(*m);
}

std::expected<std::vector<BitVector>, StabilizerError> matrix_to_bit_rows(const ffield::GfMatrix& m) {
  if (auto ok = check_gf2(m); !ok) return std::unexpected(std::move(ok.error()));
  auto e = m.to_prime_entries();
  if (!e) return std::unexpected(StabilizerError(StabilizerError::NotGf2{m.field().text()}));
  std::vector<BitVector> out(m.rows(), BitVector(m.cols()));
  for (uint64_t r = 0; r < m.rows(); ++r)
    for (uint64_t c = 0; c < m.cols(); ++c) out[r][c] = static_cast<uint8_t>((*e)[r * m.cols() + c] & 1);
  return out;
}

// The transpose of matrix_to_bit_rows: out[c] is column c, with one byte per matrix row.
// complement needs this because its basis vectors are the columns of the nullspace matrix.
std::expected<std::vector<BitVector>, StabilizerError> matrix_to_bit_columns(const ffield::GfMatrix& m) {
  if (auto ok = check_gf2(m); !ok) return std::unexpected(std::move(ok.error()));
  auto e = m.to_prime_entries();
  if (!e) return std::unexpected(StabilizerError(StabilizerError::NotGf2{m.field().text()}));
  std::vector<BitVector> out(m.cols(), BitVector(m.rows()));
  for (uint64_t r = 0; r < m.rows(); ++r)
    for (uint64_t c = 0; c < m.cols(); ++c) out[c][r] = static_cast<uint8_t>((*e)[r * m.cols() + c] & 1);
  return out;
}

std::expected<uint64_t, StabilizerError> rank_of_bit_rows(std::span<const BitVector> rows, uint64_t cols) {
  // An empty list or zero columns answers rank 0 before any row length is compared.
  if (rows.empty() || cols == 0) return 0;
  for (const BitVector& r : rows)
    if (r.size() != cols)
      return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
          fmt::format("every row of length {}", cols), fmt::format("a row of length {}", r.size()),
          "assemble a matrix from rows"}));
  // Packed elimination: the same rank as the GF(2) matrix layer, at one
  // bit per entry.
  const uint64_t w = gfp::gf2::words_for(cols);
  if (auto ok = ffield::GfMatrix::check_budget(1, {{rows.size(), cols}}); !ok)
    return std::unexpected(field_error(ok.error()));
  // Elimination overwrites its storage, so it runs on this packed copy and leaves the caller's
  // rows as they were. Row i starts at word i·w.
  std::vector<uint64_t> storage(rows.size() * w);
  for (std::size_t i = 0; i < rows.size(); ++i) gfp::gf2::pack_bits(rows[i], 0, cols, &storage[i * w]);
  auto r = gfp::gf2::rank_or_stop(storage, rows.size(), w);
  if (!r) return std::unexpected(StabilizerError(r.error()));
  return *r;
}

}  // namespace gf2

namespace symplectic {

const ffield::FiniteField& gf2_field() {
  // Built once, on first use, and kept for the life of the program, so the returned reference
  // stays valid.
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
  // Accumulates u_x·v_z + u_z·v_x; the mask keeps the low bit of each byte. For n = 1, u = (1, 0)
  // and v = (0, 1) give 1.
  for (std::size_t j = 0; j < n; ++j) s ^= static_cast<uint8_t>(((u[j] & v[n + j]) ^ (u[n + j] & v[j])) & 1);
  return s;
}

// Builds Ω with the blocks (0, I) over (−I, 0). The −1 is entered as the number p − 1: for n = 1
// and p = 3 the rows are (0, 1) and (2, 0), while for p = 2 both blocks are I.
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
  if (!m) return std::unexpected(field_error(std::move(m.error())));
  return std::move(*m);
}

std::expected<ffield::GfMatrix, StabilizerError> gram_matrix(uint64_t n) { return gram_matrix_over(gf2_field(), n); }

// Tests Mᵀ·Ω·M = Ω. No separate determinant test is needed, because Ω is invertible and the
// equation then forces M to be invertible. An odd or non-square shape is an error, not false.
std::expected<bool, StabilizerError> is_symplectic(const ffield::GfMatrix& m) {
  if (m.rows() != m.cols() || m.rows() % 2 != 0)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        "a square matrix of even size 2n", fmt::format("{}x{}", m.rows(), m.cols()), "Sp(2n, q) membership"}));
  if (m.rows() > 2 * STABILIZER_MAX_QUBITS)
    return std::unexpected(StabilizerError(StabilizerError::TooManyQubits{m.rows() / 2, STABILIZER_MAX_QUBITS}));
  // The form and the transpose write about 3 d^2 entries before the products
  // (which poll as they go): charged beforehand, a step per 2^14 entries.
  const uint64_t d = m.rows();
  // The shift rounds down, so small matrices are charged the minimum of one step; d = 256 gives
  // 196608 >> 14 = 12.
  if (auto s = budget::poll(std::max<uint64_t>(1, (3 * d * d) >> 14)); !s) return std::unexpected(StabilizerError(s.error()));
  auto omega = gram_matrix_over(m.field(), m.rows() / 2);
  if (!omega) return std::unexpected(std::move(omega.error()));
  auto b = m.transpose().mul(*omega);
  if (!b) return std::unexpected(field_error(std::move(b.error())));
  auto c = b->mul(m);
  if (!c) return std::unexpected(field_error(std::move(c.error())));
  return c->eq(*omega);
}

// Returns a basis of the vectors w with ⟨v, w⟩ = 0 for every input v. The inputs need not be
// independent; the basis has 2n minus their rank elements.
std::expected<std::vector<BitVector>, StabilizerError> complement(std::span<const BitVector> vectors, uint64_t n) {
  if (auto ok = check_lengths(vectors, n, "symplectic complement"); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<BitVector> out;
  if (n == 0) return out;
  // Without constraints the complement is the whole space, returned as the 2n unit vectors.
  if (vectors.empty()) {
    out.assign(2 * n, BitVector(2 * n, 0));
    for (uint64_t k = 0; k < 2 * n; ++k) out[k][k] = 1;
    return out;
  }
  // ⟨v, w⟩ is the dot product of (v_z | v_x) with w.
  std::vector<BitVector> swapped;
  // Swapping the halves turns the form into a matrix product, so the complement is the nullspace
  // of the swapped rows. For n = 1, v = (1, 0) becomes (0, 1), whose nullspace is spanned by (1,
  // 0): X commutes with itself.
  swapped.reserve(vectors.size());
  for (const BitVector& v : vectors) {
    BitVector s(2 * n);
    for (uint64_t j = 0; j < n; ++j) {
      s[j] = v[n + j] & 1;
      s[n + j] = v[j] & 1;
    }
    swapped.push_back(std::move(s));
  }
  auto m = gf2::matrix_from_bit_rows(swapped, 2 * n);
  if (!m) return std::unexpected(std::move(m.error()));
  auto ns = m->nullspace();
  if (!ns) return std::unexpected(field_error(std::move(ns.error())));
  return gf2::matrix_to_bit_columns(*ns);
}

std::expected<std::vector<BitVector>, StabilizerError> row_space_basis(std::span<const BitVector> rows, uint64_t cols) {
  std::vector<BitVector> out;
  if (rows.empty() || cols == 0) return out;
  for (const BitVector& r : rows)
    if (r.size() != cols)
      return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
          fmt::format("every row of length {}", cols), fmt::format("a row of length {}", r.size()),
          "assemble a matrix from rows"}));
  if (auto ok = ffield::GfMatrix::check_budget(1, {{rows.size(), cols}}); !ok)
    return std::unexpected(field_error(ok.error()));
  // Packed Gauss–Jordan: the reduced row echelon form is unique, so these
  // are the rows the GF(2) matrix layer's rref gives, at one bit per entry.
  const uint64_t w = gfp::gf2::words_for(cols);
  std::vector<uint64_t> storage(rows.size() * w);
  for (std::size_t i = 0; i < rows.size(); ++i) gfp::gf2::pack_bits(rows[i], 0, cols, &storage[i * w]);
  auto rank = gfp::gf2::rref_or_stop(storage, rows.size(), w, cols);
  if (!rank) return std::unexpected(StabilizerError(rank.error()));
  // Elimination leaves the non-zero rows on top, so the first rank rows are the basis; duplicate,
  // dependent and zero rows have dropped out.
  out.assign(*rank, BitVector(cols));
  for (uint64_t i = 0; i < *rank; ++i) gfp::gf2::unpack_bits(&storage[i * w], cols, out[i].data());
  return out;
}

namespace {

// A symplectic vector packed as its x words followed by its z words.
struct Packed {
  uint64_t w = 0;  // words per half
  std::vector<uint64_t> d;
};

// Each half starts on its own word boundary, so word i of x covers the same qubits as word i of z.
// With 64 bits to a word, n = 65 takes two words per half and four in all. The words are zeroed
// first.
Packed pack(const BitVector& v, uint64_t n) {
  Packed p{gfp::gf2::words_for(n), {}};
  p.d.assign(2 * p.w, 0);
  gfp::gf2::pack_bits(v, 0, n, p.d.data());
  gfp::gf2::pack_bits(v, n, n, p.d.data() + p.w);
  return p;
}

BitVector unpack(const Packed& p, uint64_t n) {
  BitVector v(2 * n);
  gfp::gf2::unpack_bits(p.d.data(), n, v.data());
  gfp::gf2::unpack_bits(p.d.data() + p.w, n, v.data() + n);
  return v;
}

uint8_t form(const Packed& a, const Packed& b) {
  uint64_t acc = 0;
  // XOR of the words keeps the parity of the total number of ones, so a single popcount at the end
  // replaces one per word. Both vectors must be packed for the same n.
  for (uint64_t i = 0; i < a.w; ++i) acc ^= (a.d[i] & b.d[a.w + i]) ^ (a.d[a.w + i] & b.d[i]);
  return static_cast<uint8_t>(__builtin_popcountll(acc) & 1);
}

void add_into(Packed& a, const Packed& b) {
  for (std::size_t i = 0; i < a.d.size(); ++i) a.d[i] ^= b.d[i];
}

}  // namespace

// Splits the span of the input into pairs with ⟨u, v⟩ = 1, orthogonal to each other, and a radical
// orthogonal to everything in the span. Each round takes the first pool vector u and seeks a
// partner: with one, the pair is removed and the rest made orthogonal to it; without one, u joins
// the radical. What remains in the pool is thus orthogonal to all pairs and radical vectors found
// so far.
std::expected<GramSchmidt, StabilizerError> gram_schmidt(std::span<const BitVector> vectors, uint64_t n) {
  if (auto ok = check_lengths(vectors, n, "symplectic Gram–Schmidt"); !ok)
    return std::unexpected(std::move(ok.error()));
  // Starting from independent vectors matters: a duplicate or zero vector would otherwise add a
  // surplus radical element and spoil the dimension count below.
  auto basis = row_space_basis(vectors, 2 * n);
  if (!basis) return std::unexpected(std::move(basis.error()));
  std::vector<Packed> pool;
  pool.reserve(basis->size());
  for (const BitVector& v : *basis) pool.push_back(pack(v, n));

  std::vector<std::pair<Packed, Packed>> pairs;
  std::vector<Packed> radical;
  std::size_t head = 0;  // pool[head …] is the pool, in order
  while (head < pool.size()) {
    // Charged by the words this round may touch. The vector length is read here, before the move
    // below empties pool[head].
    if (auto s = budget::poll(1 + pool.size() * pool[head].d.size() / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    Packed u = std::move(pool[head]);
    ++head;
    std::size_t found = pool.size();
    for (std::size_t t = head; t < pool.size(); ++t)
      if (form(u, pool[t]) == 1) {
        found = t;
        break;
      }
    // u is orthogonal to the rest of the pool, and later rounds replace pool vectors by sums of
    // pool vectors, so it stays orthogonal to whatever they produce.
    if (found == pool.size()) {
      radical.push_back(std::move(u));
      continue;
    }
    Packed v = std::move(pool[found]);
    // Erasing keeps the order of the remaining vectors, so the result depends on the order of the
    // reduced basis alone.
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(found));
    // Replaces w by w + ⟨w, v⟩u + ⟨w, u⟩v, which is orthogonal to both u and v since ⟨u, v⟩ = 1.
    // With n = 2 and the pool 1001, 0100, 0010, the first two pair up; w = 0010 has a = 0 and b =
    // 1, becomes 0110 and ends in the radical.
    for (std::size_t t = head; t < pool.size(); ++t) {
      const uint8_t a = form(pool[t], v);
      const uint8_t b = form(pool[t], u);
      if (a) add_into(pool[t], u);
      if (b) add_into(pool[t], v);
    }
    pairs.emplace_back(std::move(u), std::move(v));
  }

  // Self-check before anything is handed out.
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (auto s = budget::poll(1 + pairs.size() * pairs[k].first.d.size() / 1024); !s) return std::unexpected(StabilizerError(s.error()));
    for (std::size_t l = 0; l < pairs.size(); ++l) {
      // Across the pairs, ⟨u_k, v_l⟩ has to be 1 for k = l and 0 otherwise; the test after it
      // covers u with u and v with v.
      const uint8_t want = k == l ? 1 : 0;
      if (form(pairs[k].first, pairs[l].second) != want) return std::unexpected(internal_error(fmt::format("⟨u_{}, v_{}⟩ is not {}", k, l, want)));
      if (k != l && (form(pairs[k].first, pairs[l].first) != 0 || form(pairs[k].second, pairs[l].second) != 0))
        return std::unexpected(internal_error(fmt::format("hyperbolic pairs {} and {} are not orthogonal", k, l)));
    }
  }
  for (std::size_t i = 0; i < radical.size(); ++i) {
    bool ok = true;
    for (const auto& [u, v] : pairs) ok = ok && form(radical[i], u) == 0 && form(radical[i], v) == 0;
    for (const Packed& r : radical) ok = ok && form(radical[i], r) == 0;
    if (!ok) return std::unexpected(internal_error(fmt::format("radical vector {} is not orthogonal to the whole span", i)));
  }
  GramSchmidt out;
  for (const auto& [u, v] : pairs) out.pairs.emplace_back(unpack(u, n), unpack(v, n));
  for (const Packed& r : radical) out.radical.push_back(unpack(r, n));
  // The rank is measured on the input vectors themselves, not on the reduced basis the pairs were
  // made from, so a slip in that reduction would show here.
  auto r_in = gf2::rank_of_bit_rows(vectors, 2 * n);
  if (!r_in) return std::unexpected(std::move(r_in.error()));
  // Each pair contributes two dimensions and each radical vector one; the example above gives 2·1
  // + 1 = 3.
  const uint64_t dim = 2 * out.pairs.size() + out.radical.size();
  if (dim != *r_in)
    return std::unexpected(
        internal_error(fmt::format("the hyperbolic basis has dimension {} but the input spans dimension {}", dim, *r_in)));
  // Stacks the new basis on the input: if the joint rank exceeded the input rank, some basis
  // vector would lie outside the input's span.
  std::vector<BitVector> joint;
  joint.reserve(dim + vectors.size());
  for (const auto& [u, v] : out.pairs) {
    joint.push_back(u);
    joint.push_back(v);
  }
  for (const BitVector& r : out.radical) joint.push_back(r);
  joint.insert(joint.end(), vectors.begin(), vectors.end());
  auto r_joint = gf2::rank_of_bit_rows(joint, 2 * n);
  if (!r_joint) return std::unexpected(std::move(r_joint.error()));
  if (*r_joint != *r_in) return std::unexpected(internal_error("the hyperbolic basis does not span the same subspace as the input"));
  return out;
}

}  // namespace symplectic
}  // namespace tessaryn::stabilizer
