// The named lattices: Z^n, A_n, D_n, E8 and the Leech lattice.
#include <gmp.h>

#include <bit>
#include <limits>

#include "budget/budget.h"
#include "lattice/flint_backend.h"
#include "lattice/lattice.h"
#include "lattice/lll.h"

namespace tessaryn {

namespace {

// Building a rank-n lattice holds, per entry of an n x (n + 1) array, the
// integer basis (16 bytes), its rational copy and the kept basis (32 each),
// the Gram matrix (32) and the scaled copy and fraction-free data of its
// check (16 each), with the limbs of the non-zero values: admitted before
// anything is built, since nothing bounds n. A refusal, the Budget kind's
// error, is also left in the pending slot.
std::expected<void, LatticeGeometryError> admit_square(uint64_t n) {
  constexpr uint64_t kPerEntry = 160;
  const uint64_t cap = std::numeric_limits<uint64_t>::max() / kPerEntry;
  const uint64_t nn = (n != 0 && n > cap / n) ? cap : n * (n + 1);
  auto ok = budget::check_alloc_bytes(nn * kPerEntry);
  if (ok) return {};
  budget::record_refusal(ok.error());
  return std::unexpected(LatticeGeometryError(ok.error()));
}

const char kLeechFailed[] = "Leech lattice construction failed its own verification";

}  // namespace

Lattice::Result<Lattice> Lattice::zn(uint64_t n) {
  if (n == 0) return std::unexpected(LatticeGeometryError::InvalidParameter{"Z^n needs n >= 1"});
  if (auto ok = admit_square(n); !ok) return std::unexpected(ok.error());
  LatIntMat rows(n, std::vector<Integer>(n));
  for (uint64_t i = 0; i < n; ++i) rows[i][i] = Integer(1);
  return from_integer_basis(rows);
}

Lattice::Result<Lattice> Lattice::a_n(uint64_t n) {
  if (n == 0) return std::unexpected(LatticeGeometryError::InvalidParameter{"A_n needs n >= 1"});
  if (auto ok = admit_square(n); !ok) return std::unexpected(ok.error());
  LatIntMat rows(n, std::vector<Integer>(n + 1));
  for (uint64_t i = 0; i < n; ++i) {
    rows[i][i] = Integer(1);
    rows[i][i + 1] = Integer(-1);
  }
  return from_integer_basis(rows);
}

Lattice::Result<Lattice> Lattice::d_n(uint64_t n) {
  if (n < 2) return std::unexpected(LatticeGeometryError::InvalidParameter{"D_n needs n >= 2"});
  if (auto ok = admit_square(n); !ok) return std::unexpected(ok.error());
  LatIntMat rows(n, std::vector<Integer>(n));
  for (uint64_t i = 0; i + 1 < n; ++i) {
    rows[i][i] = Integer(1);
    rows[i][i + 1] = Integer(-1);
  }
  rows[n - 1][n - 2] = Integer(1);
  rows[n - 1][n - 1] = Integer(1);
  return from_integer_basis(rows);
}

Lattice::Result<Lattice> Lattice::e8() {
  LatRatMat rows(8, std::vector<Rational>(8));
  const long first[8] = {1, -1, -1, -1, -1, -1, -1, 1};
  for (int j = 0; j < 8; ++j) rows[0][j] = Rational(first[j], 2);
  rows[1][0] = Rational(1, 1);
  rows[1][1] = Rational(1, 1);
  rows[2][0] = Rational(-1, 1);
  rows[2][1] = Rational(1, 1);
  for (int r = 3; r < 8; ++r) {
    rows[r][r - 2] = Rational(-1, 1);
    rows[r][r - 1] = Rational(1, 1);
  }
  return from_basis(rows);
}

Lattice::Result<Lattice> Lattice::leech() {
  const auto fail = [] { return std::unexpected(LatticeGeometryError::InvalidParameter{kLeechFailed}); };
  // 1. The extended Golay code: 4096 words, weights 1/759/2576/759/1.
  uint32_t g[12];
  for (int i = 0; i < 12; ++i) g[i] = (uint32_t{1} << 23) + (uint32_t{0xC75} << i);
  uint32_t weights[25] = {};
  for (uint32_t j = 0; j < 4096; ++j) {
    uint32_t w = 0;
    for (int i = 0; i < 12; ++i)
      if ((j >> i) & 1) w ^= g[i];
    ++weights[std::popcount(w)];
  }
  for (int w = 0; w <= 24; ++w) {
    const uint32_t want = w == 0 || w == 24 ? 1 : w == 8 || w == 16 ? 759 : w == 12 ? 2576 : 0;
    if (weights[w] != want) return fail();
  }
  if (auto r = budget::poll(); !r) return std::unexpected(LatticeGeometryError(r.error()));
  // 2. Sixty generators in Z^24.
  flint_backend::Rows gens;
  for (int k = 0; k < 24; ++k) {
    flint_backend::Row r(24);
    r[k] = Integer(8);
    gens.push_back(std::move(r));
  }
  for (int i = 1; i < 24; ++i) {
    flint_backend::Row r(24);
    r[0] = Integer(4);
    r[i] = Integer(4);
    gens.push_back(std::move(r));
  }
  for (int i = 0; i < 12; ++i) {
    flint_backend::Row r(24);
    for (int b = 0; b < 24; ++b)
      if ((g[i] >> b) & 1) r[b] = Integer(2);
    gens.push_back(std::move(r));
  }
  {
    flint_backend::Row r(24, Integer(1));
    r[0] = Integer(-3);
    gens.push_back(std::move(r));
  }
  // 3. A basis from the Hermite normal form.
  auto h = flint_backend::hnf_rows(gens, 24);
  if (!h) return std::unexpected(LatticeGeometryError(h.error()));
  if (h->size() != 24) return fail();
  // 4. LLL.
  auto red = lll::lll_reduce(*h);
  if (!red) return std::unexpected(LatticeGeometryError(red.error()));
  if (auto r = budget::poll(); !r) return std::unexpected(LatticeGeometryError(r.error()));
  // 5. Gram / 8, integral.
  LatRatMat G(24, std::vector<Rational>(24));
  Integer s, q, r;
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j <= i; ++j) {
      mpz_set_ui(s.get(), 0);
      for (int t = 0; t < 24; ++t) mpz_addmul(s.get(), (*red)[i][t].get(), (*red)[j][t].get());
      mpz_fdiv_qr_ui(q.get(), r.get(), s.get(), 8);
      if (!r.is_zero()) return fail();
      G[i][j] = Rational(q);
      G[j][i] = Rational(q);
    }
  // 6, 7. Verified: determinant 1, even.
  auto L = from_gram(G);
  if (!L) return std::unexpected(L.error());
  auto det = L->determinant();
  if (!det) return std::unexpected(det.error());
  if (*det != Rational(1, 1) || !L->is_even()) return fail();
  return L;
}

}  // namespace tessaryn
