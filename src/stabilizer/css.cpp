/*
 * Builds CSS codes from two parity-check matrices over GF(2) and computes their distance or a
 * bound on it. CssCode::create validates the matrices, takes their kernels, reduces each kernel
 * modulo the rows of the other matrix to get logical representatives, and recombines the Z side so
 * that each X logical anticommutes with its own partner only. check_logicals then tests the
 * finished object before create returns it. Logicals are stored as n-byte vectors of a single type
 * and are widened to 2n bytes, or turned into PauliOperator values, when the shared search or a
 * caller needs that form.
 */
#include "stabilizer/css.h"

#include <fmt/format.h>

#include <algorithm>

#include "budget/budget.h"
#include "gfp/gfp.h"
#include "stabilizer/symplectic.h"

namespace tessaryn::stabilizer {

namespace {

// For an X-type and a Z-type vector this parity is their symplectic product, and 1 means that the
// operators anticommute. 1101 and 1011 overlap in two places and give 0. Entries beyond the
// shorter vector are ignored.
uint8_t parity_and(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint8_t s = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) s ^= static_cast<uint8_t>(a[i] & b[i] & 1);
  return s;
}

// The degree test shuts out GF(4) and the other extension fields, which also have characteristic
// 2.
bool is_gf2(const ffield::FiniteField& f) { return f.characteristic() == 2 && f.degree() == 1; }

// (v | 0) or (0 | v).
std::vector<uint8_t> lift(const std::vector<uint8_t>& v, uint64_t n, bool z_side) {
  std::vector<uint8_t> out(2 * n, 0);
  std::copy(v.begin(), v.end(), out.begin() + static_cast<std::ptrdiff_t>(z_side ? n : 0));
  return out;
}

}  // namespace

namespace css {

std::vector<std::vector<uint8_t>> unit_vectors(uint64_t n) {
  std::vector<std::vector<uint8_t>> out(n, std::vector<uint8_t>(n, 0));
  for (uint64_t i = 0; i < n; ++i) out[i][i] = 1;
  return out;
}

std::expected<std::vector<std::vector<uint8_t>>, StabilizerError> kernel_basis(const ffield::GfMatrix& h) {
  // A matrix without rows constrains nothing, so its kernel is the whole space, with the unit
  // vectors as a basis. A code with checks of only one type can come through here.
  if (h.rows() == 0) return unit_vectors(h.cols());
  auto ns = h.nullspace();
  if (!ns) return std::unexpected(field_error(std::move(ns.error())));
  // The nullspace matrix holds its basis vectors as columns, so it is read out by columns, not
  // rows.
  return gf2::matrix_to_bit_columns(*ns);
}

std::expected<std::vector<std::vector<uint8_t>>, StabilizerError> quotient_representatives(
    std::span<const std::vector<uint8_t>> rows, std::span<const std::vector<uint8_t>> candidates, uint64_t n) {
  // An echelon basis of the rows kept so far, packed; a candidate is kept
  // exactly when it does not reduce to zero against it (when appending it
  // raises the rank).
  const uint64_t w = std::max<uint64_t>(1, gfp::gf2::words_for(n));
  std::vector<std::vector<uint64_t>> basis;  // each with a distinct leading bit
  std::vector<uint64_t> leads;
  auto reduce_and_insert = [&](const std::vector<uint8_t>& v) {
    std::vector<uint64_t> p(w, 0);
    gfp::gf2::pack_bits(v, 0, n, p.data());
    // With bit 0 written first, take the row 110, which gets lead 0. Candidate 011 passes
    // unchanged and is kept with lead 1. Candidate 101 becomes 011 after the first basis vector
    // and 000 after the second, so it is dropped.
    for (std::size_t b = 0; b < basis.size(); ++b)
      if ((p[leads[b] >> 6] >> (leads[b] & 63)) & 1)
        for (uint64_t t = 0; t < w; ++t) p[t] ^= basis[b][t];
    for (uint64_t t = 0; t < w; ++t)
      if (p[t] != 0) {
        // leads[b] belongs to basis[b], so both lists grow together, and the lead must be read
        // before p is moved away. It differs from all earlier leads, because those bits of p have
        // just been cleared.
        leads.push_back(t * 64 + static_cast<uint64_t>(__builtin_ctzll(p[t])));
        basis.push_back(std::move(p));
        return true;
      }
    return false;
  };
  // Reduction against the basis in insertion order is exact only when each
  // later vector has been reduced by the earlier ones, which holds here.
  for (const std::vector<uint8_t>& r : rows) {
    // Only the rows are measured. Candidates must already hold n bytes, as the kernel vectors
    // passed by CssCode::create do.
    if (r.size() != n)
      return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
          fmt::format("every row of length {}", n), fmt::format("a row of length {}", r.size()),
          "assemble a matrix from rows"}));
    // The result does not matter here: a dependent row adds nothing to the span.
    reduce_and_insert(r);
  }
  std::vector<std::vector<uint8_t>> kept;
  for (const std::vector<uint8_t>& v : candidates) {
    if (auto s = budget::poll(1 + basis.size() * w / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    // A kept candidate joins the basis, so later ones are judged modulo the rows and the earlier
    // picks. The list receives the original v, not its reduced form.
    if (reduce_and_insert(v)) kept.push_back(v);
  }
  return kept;
}

std::expected<std::vector<std::vector<uint8_t>>, StabilizerError> pair_logicals(
    std::span<const std::vector<uint8_t>> xs, std::span<const std::vector<uint8_t>> zs, uint64_t n) {
  // zs must be as long as xs, since the pairing matrix is k by k with k taken from xs; create
  // compares both counts before the call.
  const uint64_t k = xs.size();
  std::vector<std::vector<uint8_t>> out;
  if (k == 0) return out;
  std::vector<std::vector<uint8_t>> p(k, std::vector<uint8_t>(k));
  // k² parities and then k² row additions of n bits each: polled per row.
  for (uint64_t i = 0; i < k; ++i) {
    if (auto s = budget::poll(1 + k * n / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    for (uint64_t j = 0; j < k; ++j) p[i][j] = parity_and(xs[i], zs[j]);
  }
  auto pm = gf2::matrix_from_bit_rows(p, k);
  if (!pm) return std::unexpected(std::move(pm.error()));
  // New Z_i is the sum of the old z_j picked by row i of the transposed inverse, so its pairing
  // with x_m is entry (m, i) of P · P⁻¹. For P = [[1,1],[0,1]] the transposed inverse is
  // [[1,0],[1,1]]: Z_0 = z_0 and Z_1 = z_0 + z_1, which x_0 meets with 1 + 1 = 0 and x_1 with 0 +
  // 1 = 1.
  auto q = pm->inverse();
  if (!q) {
    if (q.error().kind() == ffield::FiniteFieldError::Kind::Singular)
      return std::unexpected(internal_error(
          "the pairing matrix ⟨X̄_i, Z̄_j⟩ is singular; the symplectic form is degenerate on the logical quotient, "
          "which cannot happen for a valid CSS pair"));
    return std::unexpected(field_error(std::move(q.error())));
  }
  auto qt = gf2::matrix_to_bit_rows(q->transpose());
  if (!qt) return std::unexpected(std::move(qt.error()));
  for (uint64_t i = 0; i < k; ++i) {
    if (auto s = budget::poll(1 + k * n / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    std::vector<uint8_t> z(n, 0);
    // Sums of vectors from the kernel of H_X stay in that kernel, so the new Z logicals still
    // commute with the X checks.
    for (uint64_t j = 0; j < k; ++j)
      if ((*qt)[i][j])
        for (uint64_t t = 0; t < n; ++t) z[t] ^= static_cast<uint8_t>(zs[j][t] & 1);
    out.push_back(std::move(z));
  }
  return out;
}

}  // namespace css

std::expected<CssCode, StabilizerError> CssCode::create(const ffield::GfMatrix& hx, const ffield::GfMatrix& hz) {
  if (!is_gf2(hx.field())) return std::unexpected(StabilizerError(StabilizerError::NotGf2{hx.field().text()}));
  if (!is_gf2(hz.field())) return std::unexpected(StabilizerError(StabilizerError::NotGf2{hz.field().text()}));
  const uint64_t n = hx.cols();
  if (hz.cols() != n)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        fmt::format("H_Z with {} columns, matching H_X", n), fmt::format("{} columns", hz.cols()),
        "build a CSS code"}));
  // The qubit limit is tested before the product and the kernels, so an oversized input is refused
  // before the costly steps.
  if (n > STABILIZER_MAX_QUBITS)
    return std::unexpected(StabilizerError(StabilizerError::TooManyQubits{n, STABILIZER_MAX_QUBITS}));
  // Entry (i, j) is the overlap parity of X row i and Z row j, so a zero product means that all X
  // checks commute with all Z checks. Otherwise the first non-zero entry in row order is reported.
  auto prod = hx.mul(hz.transpose());
  if (!prod) return std::unexpected(field_error(std::move(prod.error())));
  if (!prod->is_zero()) {
    auto rows = gf2::matrix_to_bit_rows(*prod);
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (std::size_t i = 0; i < rows->size(); ++i)
      for (std::size_t j = 0; j < (*rows)[i].size(); ++j)
        if ((*rows)[i][j] == 1) return std::unexpected(StabilizerError(StabilizerError::CssConditionViolated{i, j}));
    return std::unexpected(internal_error("H_X · H_Zᵀ is non-zero but no non-zero entry was found"));
  }
  auto rx = gf2::matrix_to_bit_rows(hx);
  if (!rx) return std::unexpected(std::move(rx.error()));
  auto rz = gf2::matrix_to_bit_rows(hz);
  if (!rz) return std::unexpected(std::move(rz.error()));
  // The kernels by the polled elimination; each rank is n less its
  // kernel's dimension.
  auto kz = css::kernel_basis(hz);
  if (!kz) return std::unexpected(std::move(kz.error()));
  auto kx = css::kernel_basis(hx);
  if (!kx) return std::unexpected(std::move(kx.error()));
  const uint64_t xr = n - kx->size(), zr = n - kz->size();
  // The values are unsigned, so this test must come before k is computed; otherwise n − xr − zr
  // could wrap to a huge number.
  if (xr + zr > n)
    return std::unexpected(internal_error(
        fmt::format("rank(H_X) + rank(H_Z) = {} exceeds n = {}, which the CSS condition forbids", xr + zr, n)));
  const uint64_t k = n - xr - zr;
  // The CSS condition places the rows of H_X inside the kernel of H_Z, so the quotient has
  // dimension (n − zr) − xr = k. With n = 7 and both ranks 3, a kernel of dimension 4 over 3
  // independent rows leaves k = 1.
  auto lx = css::quotient_representatives(*rx, *kz, n);
  if (!lx) return std::unexpected(std::move(lx.error()));
  auto lz = css::quotient_representatives(*rz, *kx, n);
  if (!lz) return std::unexpected(std::move(lz.error()));
  if (lx->size() != k || lz->size() != k)
    return std::unexpected(internal_error(fmt::format("expected {} logical operators of each type, got {} X-type and {} Z-type",
                                                k, lx->size(), lz->size())));
  // Pairing changes the Z side only; the X representatives go into the code as they were found.
  auto paired = css::pair_logicals(*lx, *lz, n);
  if (!paired) return std::unexpected(std::move(paired.error()));
  CssCode code(hx.clone(), hz.clone(), std::move(*lx), std::move(*paired), n, xr, zr, k);
  if (auto ok = code.check_logicals(); !ok) return std::unexpected(std::move(ok.error()));
  return code;
}

std::expected<void, StabilizerError> CssCode::check_logicals() const {
  auto rx = gf2::matrix_to_bit_rows(hx_);
  if (!rx) return std::unexpected(std::move(rx.error()));
  auto rz = gf2::matrix_to_bit_rows(hz_);
  if (!rz) return std::unexpected(std::move(rz.error()));
  // k·(rows + k) parities of n bits: polled per logical.
  for (uint64_t i = 0; i < k_; ++i) {
    if (auto s = budget::poll(1 + rz->size() * n_ / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    // X logicals are compared with the Z rows only, since two X-type operators always commute. The
    // next loop does the same for the Z logicals and the X rows.
    for (const std::vector<uint8_t>& r : *rz)
      if (parity_and(r, logical_x_bits_[i]) != 0)
        return std::unexpected(internal_error(fmt::format("X-type logical {} does not commute with every Z stabilizer", i)));
  }
  for (uint64_t i = 0; i < k_; ++i) {
    if (auto s = budget::poll(1 + rx->size() * n_ / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    for (const std::vector<uint8_t>& r : *rx)
      if (parity_and(r, logical_z_bits_[i]) != 0)
        return std::unexpected(internal_error(fmt::format("Z-type logical {} does not commute with every X stabilizer", i)));
  }
  for (uint64_t i = 0; i < k_; ++i) {
    if (auto s = budget::poll(1 + k_ * n_ / 4096); !s) return std::unexpected(StabilizerError(s.error()));
    for (uint64_t j = 0; j < k_; ++j) {
      // The full k × k table is tested, not just the diagonal: a Z logical that also anticommuted
      // with another X logical would break the independence of the encoded qubits.
      const uint8_t want = i == j ? 1 : 0;
      if (parity_and(logical_x_bits_[i], logical_z_bits_[j]) != want)
        return std::unexpected(internal_error(fmt::format("⟨X̄_{}, Z̄_{}⟩ is not {}", i, j, want)));
    }
  }
  return {};
}

// The operators are rebuilt from the stored bits on each call, with a zero z half. The first
// failed conversion ends the call and no partial list is returned.
std::expected<std::vector<PauliOperator>, StabilizerError> CssCode::logical_x() const {
  std::vector<PauliOperator> out;
  const std::vector<uint8_t> zero(n_, 0);
  for (const std::vector<uint8_t>& v : logical_x_bits_) {
    auto p = PauliOperator::hermitian(v, zero, false);
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
  return out;
}

std::expected<std::vector<PauliOperator>, StabilizerError> CssCode::logical_z() const {
  std::vector<PauliOperator> out;
  const std::vector<uint8_t> zero(n_, 0);
  for (const std::vector<uint8_t>& v : logical_z_bits_) {
    auto p = PauliOperator::hermitian(zero, v, false);
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
  return out;
}

std::expected<std::vector<PauliOperator>, StabilizerError> CssCode::stabilizer_generators() const {
  auto rx = gf2::matrix_to_bit_rows(hx_);
  if (!rx) return std::unexpected(std::move(rx.error()));
  auto rz = gf2::matrix_to_bit_rows(hz_);
  if (!rz) return std::unexpected(std::move(rz.error()));
  std::vector<PauliOperator> out;
  const std::vector<uint8_t> zero(n_, 0);
  // One operator is made per matrix row, X rows before Z rows. Dependent rows are not removed, so
  // the list can be longer than xr + zr.
  for (const std::vector<uint8_t>& r : *rx) {
    auto p = PauliOperator::hermitian(r, zero, false);
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
  for (const std::vector<uint8_t>& r : *rz) {
    auto p = PauliOperator::hermitian(zero, r, false);
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
  return out;
}

std::expected<StabilizerCode, StabilizerError> CssCode::to_stabilizer_code() const {
  auto gens = stabilizer_generators();
  if (!gens) return std::unexpected(std::move(gens.error()));
  // n_ is passed explicitly because two matrices without rows give an empty list, from which no
  // qubit count could be read. from_group derives the logicals of the result afresh, so they need
  // not equal the ones stored here.
  auto code = StabilizerCode::with_qubits(n_, std::move(*gens));
  if (!code) return std::unexpected(std::move(code.error()));
  // One k comes from the two separate matrix ranks, the other from the rank of the joint group.
  // Pure X rows and pure Z rows are independent of each other, so the two must agree.
  if (code->k() != k_)
    return std::unexpected(internal_error(fmt::format("the CSS parameters give k = {}, but n − rank(S) = {}", k_, code->k())));
  return std::move(*code);
}

std::expected<Distance, StabilizerError> CssCode::minimum_distance() const {
  return minimum_distance_with_cap(STABILIZER_MAX_DISTANCE_SEARCH_DIM);
}

std::expected<Distance, StabilizerError> CssCode::minimum_distance_with_cap(uint64_t cap) const {
  if (k_ == 0) return std::unexpected(StabilizerError(StabilizerError::NoLogicalQubits{n_}));
  auto rx = gf2::matrix_to_bit_rows(hx_);
  if (!rx) return std::unexpected(std::move(rx.error()));
  auto rz = gf2::matrix_to_bit_rows(hz_);
  if (!rz) return std::unexpected(std::move(rz.error()));
  // Dependent rows are removed first: each would add one to the search dimension, doubling the
  // walk and using up the cap, without adding a new operator.
  auto bx = symplectic::row_space_basis(*rx, n_);
  if (!bx) return std::unexpected(std::move(bx.error()));
  auto bz = symplectic::row_space_basis(*rz, n_);
  if (!bz) return std::unexpected(std::move(bz.error()));
  uint64_t best = 0;
  // A logical operator (x | z) weighs at least as much as either of its parts, and at least one
  // part is itself a non-trivial logical. The sides can therefore be searched apart, in dimensions
  // k + xr and k + zr. For n = 7, k = 1 and ranks of 3 that is two walks of 15 steps rather than
  // one of 255.
  for (int side = 0; side < 2; ++side) {
    const bool z_side = side == 1;
    std::vector<std::vector<uint8_t>> l, t;
    for (const std::vector<uint8_t>& v : z_side ? logical_z_bits_ : logical_x_bits_) l.push_back(lift(v, n_, z_side));
    for (const std::vector<uint8_t>& b : z_side ? *bz : *bx) t.push_back(lift(b, n_, z_side));
    // The cap applies to each side by itself. A refusal on either side ends the call, so the
    // minimum of one type alone is not passed off as the distance.
    auto w = min_logical_weight(l, t, n_, cap);
    if (!w) return std::unexpected(std::move(w.error()));
    best = side == 0 ? *w : std::min(best, *w);
  }
  return Distance{Distance::Kind::Exact, best};
}

std::expected<Distance, StabilizerError> CssCode::distance_upper_bound() const {
  if (k_ == 0) return std::unexpected(StabilizerError(StabilizerError::NoLogicalQubits{n_}));
  // n + 1 is above any possible count, and with k ≥ 1 both lists are non-empty, so this start
  // value is replaced. Only the stored representatives are counted, not their sums, so the bound
  // depends on the ones create picked. std::count matches bytes equal to 1, so the vectors must
  // hold plain 0 and 1.
  uint64_t best = n_ + 1;
  for (const auto* list : {&logical_x_bits_, &logical_z_bits_})
    for (const std::vector<uint8_t>& v : *list)
      best = std::min<uint64_t>(best, static_cast<uint64_t>(std::count(v.begin(), v.end(), uint8_t{1})));
  return Distance{Distance::Kind::AtMost, best};
}

}  // namespace tessaryn::stabilizer
