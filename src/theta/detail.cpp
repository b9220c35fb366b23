/*
 * Moves data between GMP-backed Integer matrices and FLINT's exact and ball matrices for the theta
 * sums. There the midpoints of Im(tau) go to an LLL reduction, whose integer matrix U is inverted
 * exactly and applied to tau as a congruence. Rounding the midpoints costs no rigour, since U is
 * exact and acts on the full balls. Operand sizes are not checked, so callers must pass matching
 * ones.
 */
#include "theta/detail.h"

#include <cmath>

#include "flint/flint_int_matrix.h"
#include "flint/fmpz_bridge.h"

namespace tessaryn::theta::detail {

IntSquare IntSquare::identity(std::size_t n) {
  IntSquare m;
  m.n = n;
  m.e.assign(n * n, Integer(0));
  for (std::size_t i = 0; i < n; ++i) m.at(i, i) = Integer(1);
  return m;
}

IntSquare IntSquare::mul(const IntSquare& o) const {
  IntSquare r;
  r.n = n;
  r.e.assign(n * n, Integer(0));
  Integer t;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k) {
      // A zero entry contributes nothing to row i, so its whole inner loop is skipped.
      if (mpz_sgn(at(i, k).get()) == 0) continue;
      for (std::size_t j = 0; j < n; ++j) mpz_addmul(r.at(i, j).get(), at(i, k).get(), o.at(k, j).get());
    }
  return r;
}

IntSquare IntSquare::transpose() const {
  IntSquare r;
  r.n = n;
  r.e.assign(n * n, Integer(0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) r.at(j, i) = at(i, j);
  return r;
}

// FLINT returns b and den with a^-1 = b / den. The inverse is integral without a division when den
// is 1 or -1; a singular matrix or another den gives nothing.
std::optional<IntSquare> IntSquare::unimodular_inverse() const {
  flint::FlintIntMatrix a(n, n), b(n, n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      fmpz_set_mpz(fmpz_mat_entry(a.get(), static_cast<slong>(i), static_cast<slong>(j)), at(i, j).get());
  flint::ScopedFmpz den;
  const int ok = fmpz_mat_inv(b.get(), den.get(), a.get());
  std::optional<IntSquare> r;
  if (ok != 0 && fmpz_is_pm1(den.get())) {
    IntSquare m;
    m.n = n;
    m.e.assign(n * n, Integer(0));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        fmpz_get_mpz(m.at(i, j).get(), fmpz_mat_entry(b.get(), static_cast<slong>(i), static_cast<slong>(j)));
        // With den = -1 the inverse is -b: for the swap matrix [[0,1],[1,0]], b = [[0,-1],[-1,0]]
        // turns back into the swap.
        if (fmpz_is_one(den.get()) == 0) mpz_neg(m.at(i, j).get(), m.at(i, j).get());
      }
    r = std::move(m);
  }
  return r;
}

void imag_part(acb::ArbMat& out, const acb_mat_struct* t) {
  for (slong i = 0; i < acb_mat_nrows(t); ++i)
    for (slong j = 0; j < acb_mat_ncols(t); ++j)
      arb_set(arb_mat_entry(out.get(), i, j), acb_imagref(acb_mat_entry(const_cast<acb_mat_struct*>(t), i, j)));
}

// Radii are dropped and each lower entry is a copy of its mirror, so the result is exactly
// symmetric even where the two triangles of y differ.
std::optional<std::vector<std::vector<Rational>>> rational_midpoints(const arb_mat_struct* y) {
  const slong n = arb_mat_nrows(y);
  std::vector<std::vector<Rational>> g(static_cast<std::size_t>(n), std::vector<Rational>(static_cast<std::size_t>(n)));
  for (slong i = 0; i < n; ++i)
    for (slong j = i; j < n; ++j) {
      const double d = arf_get_d(arb_midref(arb_mat_entry(const_cast<arb_mat_struct*>(y), i, j)), ARF_RND_NEAR);
      // mpq_set_d has no meaning for NaN or infinity, and a huge midpoint can overflow the double.
      if (!std::isfinite(d)) return std::nullopt;
      mpq_set_d(g[i][j].get(), d);
      g[j][i] = g[i][j];
    }
  return g;
}

// U converts to balls exactly, so only the two products round at prec.
void congruence(acb_mat_struct* out, const IntSquare& u, const acb_mat_struct* t, slong prec) {
  const slong n = static_cast<slong>(u.n);
  acb::AcbMat um(u.n, u.n), ut(u.n, u.n), tmp(u.n, u.n);
  flint::ScopedFmpz f;
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j) {
      fmpz_set_mpz(f.get(), u.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j)).get());
      acb_set_fmpz(acb_mat_entry(um.get(), i, j), f.get());
      acb_set_fmpz(acb_mat_entry(ut.get(), j, i), f.get());
    }
  acb_mat_mul(tmp.get(), um.get(), t, prec);
  acb_mat_mul(out, tmp.get(), ut.get(), prec);
}

// The blocks A, B, C, D are the g x g quarters of m, so D starts at row g, column g. For g = 1 and
// m = [[0,-1],[1,0]] the result is -1/T. On failure out is left unwritten.
bool symplectic_action(acb_mat_struct* out, const IntSquare& m, const acb_mat_struct* t, slong prec) {
  const slong g = static_cast<slong>(m.n / 2);
  const std::size_t ng = m.n / 2;
  acb::AcbMat a(ng, ng), b(ng, ng), c(ng, ng), d(ng, ng), num(ng, ng), den(ng, ng), inv(ng, ng);
  flint::ScopedFmpz f;
  for (slong i = 0; i < g; ++i)
    for (slong j = 0; j < g; ++j) {
      auto put = [&](acb::AcbMat& x, std::size_t r, std::size_t col) {
        fmpz_set_mpz(f.get(), m.at(r, col).get());
        acb_set_fmpz(acb_mat_entry(x.get(), i, j), f.get());
      };
      const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j), ug = static_cast<std::size_t>(g);
      put(a, ui, uj);
      put(b, ui, uj + ug);
      put(c, ui + ug, uj);
      put(d, ui + ug, uj + ug);
    }
  acb_mat_mul(num.get(), a.get(), t, prec);
  acb_mat_add(num.get(), num.get(), b.get(), prec);
  acb_mat_mul(den.get(), c.get(), t, prec);
  acb_mat_add(den.get(), den.get(), d.get(), prec);
  const int ok = acb_mat_inv(inv.get(), den.get(), prec);
  if (ok != 0) acb_mat_mul(out, num.get(), inv.get(), prec);
  return ok != 0;
}

void symmetrize_upper(acb_mat_struct* t) {
  for (slong i = 0; i < acb_mat_nrows(t); ++i)
    for (slong j = 0; j < i; ++j) acb_set(acb_mat_entry(t, i, j), acb_mat_entry(t, j, i));
}

}  // namespace tessaryn::theta::detail
