/*
 * Reduces questions about finitely generated abelian groups to Hermite and Smith normal forms of
 * integer matrices whose rows are the vectors. A quotient of lattices is read off by writing the
 * subgroup's generators in an echelon basis of the larger lattice and taking the Smith diagonal of
 * those coordinates. Kernels modulo column moduli come from the zero rows of a Hermite form and
 * its transform. Wide kernels are cut into blocks of 64 columns, each block narrowing the
 * generators left by the one before.
 */
#include "fpgroup/abelian.h"

#include <fmt/format.h>

#include "flint/int_mat.h"

namespace tessaryn::fpgroup {
namespace {

using abelian::Vector;

// The row-major entries of equal-width rows through the integer-matrix
// record, whose construction refuses ragged rows.
std::expected<IntegerMatrix, FpGroupError> matrix_of(const std::vector<Vector>& rows) {
  auto m = IntegerMatrix::from_nested(rows);
  if (!m) return std::unexpected(FpGroupError(m.error()));
  return std::move(*m);
}

bool is_zero(const Vector& v) {
  for (const Integer& x : v)
    if (!x.is_zero()) return false;
  return true;
}

Integer lcm(const Integer& a, const Integer& b) {
  // Zero is answered first because gcd(0, 0) is 0 and could not be divided by below.
  if (a.is_zero() || b.is_zero()) return Integer(0);
  Integer g = a.gcd(b);
  Integer q;
  mpz_divexact(q.get(), a.get(), g.get());
  return (q * b).abs();
}

}  // namespace

std::optional<Integer> AbelianInvariants::order() const {
  if (free_rank > 0) return std::nullopt;
  Integer p(1);
  for (const Integer& d : torsion) p *= d;
  return p;
}

// The free part comes first, then the torsion in stored order: rank 2 with torsion 2 and 6 gives
// "Z^2 + Z/2 + Z/6", and the trivial group gives "0".
std::string AbelianInvariants::fmt() const {
  std::string out;
  auto part = [&](const std::string& s) {
    if (!out.empty()) out += " + ";
    out += s;
  };
  if (free_rank == 1) part("Z");
  if (free_rank >= 2) part("Z^" + std::to_string(free_rank));
  for (const Integer& d : torsion) part("Z/" + d.to_string());
  return out.empty() ? "0" : out;
}

namespace abelian {

std::vector<Vector> unit_rows(uint64_t c) {
  std::vector<Vector> out(c, Vector(c, Integer(0)));
  for (uint64_t i = 0; i < c; ++i) out[i][i] = Integer(1);
  return out;
}

std::expected<std::pair<std::vector<Vector>, std::vector<uint64_t>>, FpGroupError> echelon_basis(
    const std::vector<Vector>& rows, uint64_t n) {
  std::pair<std::vector<Vector>, std::vector<uint64_t>> out;
  if (rows.empty() || n == 0) return out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != n)
      return std::unexpected(
          FpGroupError::Internal{fmt::format("row {} has {} entries, expected {}", i, rows[i].size(), n)});
  auto m = matrix_of(rows);
  if (!m) return std::unexpected(m.error());
  auto h = flint_mat::hnf(m->entries, m->rows, m->cols);
  if (!h) return std::unexpected(FpGroupError(h.error()));
  int64_t last = -1;
  for (std::size_t r = 0; r < h->rows; ++r) {
    Vector row(h->entries.begin() + static_cast<std::ptrdiff_t>(r * n),
               h->entries.begin() + static_cast<std::ptrdiff_t>((r + 1) * n));
    std::size_t p = 0;
    while (p < n && row[p].is_zero()) ++p;
    if (p == n) continue;
    // Strictly increasing pivots are checked here because quotient_invariants substitutes row by
    // row and relies on later rows being zero in each earlier pivot column. Starting last at −1
    // admits column 0 as the first pivot.
    if (static_cast<int64_t>(p) <= last)
      return std::unexpected(FpGroupError::Internal{"Hermite normal form is not in increasing-pivot echelon form"});
    last = static_cast<int64_t>(p);
    out.first.push_back(std::move(row));
    out.second.push_back(p);
  }
  return out;
}

// The invariants of span(kernel) / span(sub), where each generator in sub must lie in the kernel
// lattice. With the two unit rows as kernel and sub = {(2, 0)}, the coordinate row is (2, 0) and
// its one non-zero invariant is 2, so rho is 1, the free rank 2 − 1 = 1 and the group Z + Z/2.
std::expected<AbelianInvariants, FpGroupError> quotient_invariants(uint64_t n, const std::vector<Vector>& kernel,
                                                                   const std::vector<Vector>& sub) {
  if (n == 0) return AbelianInvariants{};
  auto eb = echelon_basis(kernel, n);
  if (!eb) return std::unexpected(eb.error());
  const auto& [basis, pivots] = *eb;
  const std::size_t k = basis.size();
  if (k == 0) {
    for (const Vector& s : sub)
      if (!is_zero(s))
        return std::unexpected(FpGroupError::Internal{"a subgroup generator lies outside the kernel lattice"});
    return AbelianInvariants{};
  }
  std::vector<Vector> coords;
  for (std::size_t si = 0; si < sub.size(); ++si) {
    if (si % 256 == 0)
      if (auto stop = poll_budget()) return std::unexpected(*stop);
    Vector s = sub[si];
    if (s.size() != n)
      return std::unexpected(
          FpGroupError::Internal{fmt::format("subgroup generator has {} entries, expected {}", s.size(), n)});
    if (is_zero(s)) continue;
    Vector coord(k, Integer(0));
    for (std::size_t i = 0; i < k; ++i) {
      // Later basis rows are zero in this pivot column, so the entry of s here alone fixes the
      // coefficient of row i. A remainder means that no integer coefficient fits.
      const Integer& piv = basis[i][pivots[i]];
      Integer q, rem;
      mpz_tdiv_qr(q.get(), rem.get(), s[pivots[i]].get(), piv.get());
      if (!rem.is_zero())
        return std::unexpected(FpGroupError::Internal{
            "a subgroup generator lies outside the kernel lattice, so the complex does not satisfy d o d = 0"});
      if (!q.is_zero())
        for (std::size_t j = pivots[i]; j < n; ++j) mpz_submul(s[j].get(), q.get(), basis[i][j].get());
      coord[i] = std::move(q);
    }
    // The loop tests only pivot columns; whatever is left in the other columns also puts the
    // vector outside the lattice.
    if (!is_zero(s))
      return std::unexpected(FpGroupError::Internal{
          "a subgroup generator lies outside the kernel lattice, so the complex does not satisfy d o d = 0"});
    coords.push_back(std::move(coord));
  }
  AbelianInvariants out;
  if (coords.empty()) {
    out.free_rank = k;
    return out;
  }
  auto m = matrix_of(coords);
  if (!m) return std::unexpected(m.error());
  auto diag = flint_mat::snf_diagonal(m->entries, m->rows, m->cols);
  if (!diag) return std::unexpected(FpGroupError(diag.error()));
  std::size_t rho = 0;
  for (const Integer& d : *diag) {
    if (d.is_zero()) continue;
    ++rho;
    // A diagonal entry of 1 cancels one basis direction entirely: it counts towards rho but adds
    // no torsion factor.
    if (d > Integer(1)) out.torsion.push_back(d);
  }
  if (rho > k) return std::unexpected(FpGroupError::Internal{"coordinate matrix has rank above the lattice rank"});
  out.free_rank = k - rho;
  return out;
}

// Finds the integer vectors g of length c for which g·a vanishes modulo moduli[j] in each column
// j; a modulus of zero or below demands an exact zero there. Each positive modulus m joins as an
// extra row holding −m in its column, which turns the congruence into an equation. For a = (2) and
// modulus 4 the rows are 2 and −4, the relation is (2, 1), and g = 2.
std::expected<std::vector<Vector>, FpGroupError> kernel_mod(const std::vector<Vector>& a, uint64_t c, uint64_t d,
                                                            const Vector& moduli) {
  if (a.size() != c)
    return std::unexpected(FpGroupError::Internal{fmt::format("expected {} rows, got {}", c, a.size())});
  if (moduli.size() != d)
    return std::unexpected(FpGroupError::Internal{fmt::format("expected {} moduli, got {}", d, moduli.size())});
  if (d == 0) return unit_rows(c);
  std::vector<Vector> rows = a;
  for (uint64_t j = 0; j < d; ++j) {
    if (moduli[j].sign() <= 0) continue;
    Vector r(d, Integer(0));
    r[j] = -moduli[j];
    rows.push_back(std::move(r));
  }
  if (rows.empty()) return std::vector<Vector>{};
  auto m = matrix_of(rows);
  if (!m) return std::unexpected(m.error());
  auto hu = flint_mat::hnf_transform(m->entries, m->rows, m->cols);
  if (!hu) return std::unexpected(FpGroupError(hu.error()));
  const auto& [h, u] = *hu;
  std::vector<Vector> out;
  for (std::size_t r = 0; r < h.rows; ++r) {
    bool zero = true;
    for (std::size_t j = 0; j < h.cols && zero; ++j) zero = h.entries[r * h.cols + j].is_zero();
    if (!zero) continue;
    if (u.cols < c) return std::unexpected(FpGroupError::Internal{"kernel row is shorter than the domain"});
    // Row r of u holds the combination of input rows that produced the zero row. Its first c
    // entries belong to the rows of a and form g; the rest multiply the modulus rows and are
    // dropped.
    Vector g(u.entries.begin() + static_cast<std::ptrdiff_t>(r * u.cols),
             u.entries.begin() + static_cast<std::ptrdiff_t>(r * u.cols + c));
    if (!is_zero(g)) out.push_back(std::move(g));
  }
  return out;
}

std::expected<std::vector<Vector>, FpGroupError> blocked_kernel_mod(const std::vector<Vector>& a, uint64_t c,
                                                                    uint64_t d, const Vector& moduli) {
  bool all_zero = true;
  for (const Integer& m : moduli) all_zero = all_zero && m.is_zero();
  if (d <= 64 || d == 0 || all_zero) return kernel_mod(a, c, d, moduli);
  if (a.size() != c || moduli.size() != d)
    return std::unexpected(FpGroupError::Internal{fmt::format(
        "blocked preimage got {} rows and {} moduli for dim {} and {} columns", a.size(), moduli.size(), c, d)});
  // l becomes the lcm of the moduli, or 0 as soon as one column demands an exact zero, which
  // switches off the reduction below. Moduli 4 and 6 give 12.
  Integer l(1);
  for (const Integer& m : moduli) {
    if (m.sign() <= 0) {
      l = Integer(0);
      break;
    }
    l = lcm(l, m);
  }
  std::vector<Vector> gens = unit_rows(c);
  for (uint64_t z = 0; z < d && !gens.empty(); z += 64) {
    if (auto stop = poll_budget()) return std::unexpected(*stop);
    const uint64_t end = std::min<uint64_t>(z + 64, d);
    const uint64_t width = end - z;
    std::vector<Vector> images;
    images.reserve(gens.size());
    for (const Vector& g : gens) {
      Vector img(width, Integer(0));
      for (uint64_t i = 0; i < c; ++i) {
        if (g[i].is_zero()) continue;
        for (uint64_t j = 0; j < width; ++j) mpz_addmul(img[j].get(), g[i].get(), a[i][z + j].get());
      }
      images.push_back(std::move(img));
    }
    const Vector block_moduli(moduli.begin() + static_cast<std::ptrdiff_t>(z),
                              moduli.begin() + static_cast<std::ptrdiff_t>(end));
    auto t = kernel_mod(images, images.size(), width, block_moduli);
    if (!t) return std::unexpected(t.error());
    std::vector<Vector> next;
    next.reserve(t->size());
    // The entries of tv are coefficients over the current generators, so they are multiplied back
    // into the original c coordinates. Combinations of gens still meet the conditions of the
    // earlier blocks.
    for (const Vector& tv : *t) {
      Vector v(c, Integer(0));
      for (std::size_t i = 0; i < gens.size(); ++i) {
        if (tv[i].is_zero()) continue;
        for (uint64_t j = 0; j < c; ++j) mpz_addmul(v[j].get(), tv[i].get(), gens[i][j].get());
      }
      // Changing an entry by a multiple of l moves the image by multiples of every modulus, so
      // membership in the kernel survives and entries stay within 0 … l − 1 from block to block.
      if (!l.is_zero())
        for (Integer& x : v) mpz_fdiv_r(x.get(), x.get(), l.get());
      next.push_back(std::move(v));
    }
    // Reduction can leave zero or dependent vectors; the echelon basis removes them, so at most c
    // generators enter the next block.
    auto eb = echelon_basis(next, c);
    if (!eb) return std::unexpected(eb.error());
    gens = std::move(eb->first);
  }
  // The vectors l·e_i lie in the kernel but may have been lost by the reduction modulo l, so they
  // are put back, even when gens ran empty. The returned list therefore spans the kernel without
  // having to be independent.
  if (!l.is_zero() && c > 0)
    for (uint64_t i = 0; i < c; ++i) {
      Vector v(c, Integer(0));
      v[i] = l;
      gens.push_back(std::move(v));
    }
  return gens;
}

}  // namespace abelian

}  // namespace tessaryn::fpgroup
