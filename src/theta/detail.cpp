#include "theta/detail.h"

#include <flint/fmpz_mat.h>

#include <cmath>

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

std::optional<IntSquare> IntSquare::unimodular_inverse() const {
  const slong sn = static_cast<slong>(n);
  fmpz_mat_t a, b;
  fmpz_mat_init(a, sn, sn);
  fmpz_mat_init(b, sn, sn);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      fmpz_set_mpz(fmpz_mat_entry(a, static_cast<slong>(i), static_cast<slong>(j)), at(i, j).get());
  fmpz_t den;
  fmpz_init(den);
  const int ok = fmpz_mat_inv(b, den, a);
  std::optional<IntSquare> r;
  if (ok != 0 && fmpz_is_pm1(den)) {
    IntSquare m;
    m.n = n;
    m.e.assign(n * n, Integer(0));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        fmpz_get_mpz(m.at(i, j).get(), fmpz_mat_entry(b, static_cast<slong>(i), static_cast<slong>(j)));
        if (fmpz_is_one(den) == 0) mpz_neg(m.at(i, j).get(), m.at(i, j).get());
      }
    r = std::move(m);
  }
  fmpz_clear(den);
  fmpz_mat_clear(a);
  fmpz_mat_clear(b);
  return r;
}

void imag_part(acb::ArbMat& out, const acb_mat_struct* t) {
  for (slong i = 0; i < acb_mat_nrows(t); ++i)
    for (slong j = 0; j < acb_mat_ncols(t); ++j)
      arb_set(arb_mat_entry(out.get(), i, j), acb_imagref(acb_mat_entry(const_cast<acb_mat_struct*>(t), i, j)));
}

std::optional<std::vector<std::vector<Rational>>> rational_midpoints(const arb_mat_struct* y) {
  const slong n = arb_mat_nrows(y);
  std::vector<std::vector<Rational>> g(static_cast<std::size_t>(n), std::vector<Rational>(static_cast<std::size_t>(n)));
  for (slong i = 0; i < n; ++i)
    for (slong j = i; j < n; ++j) {
      const double d = arf_get_d(arb_midref(arb_mat_entry(const_cast<arb_mat_struct*>(y), i, j)), ARF_RND_NEAR);
      if (!std::isfinite(d)) return std::nullopt;
      mpq_set_d(g[i][j].get(), d);
      g[j][i] = g[i][j];
    }
  return g;
}

void congruence(acb_mat_struct* out, const IntSquare& u, const acb_mat_struct* t, slong prec) {
  const slong n = static_cast<slong>(u.n);
  acb_mat_t um, tmp, ut;
  acb_mat_init(um, n, n);
  acb_mat_init(ut, n, n);
  acb_mat_init(tmp, n, n);
  fmpz_t f;
  fmpz_init(f);
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j) {
      fmpz_set_mpz(f, u.at(static_cast<std::size_t>(i), static_cast<std::size_t>(j)).get());
      acb_set_fmpz(acb_mat_entry(um, i, j), f);
      acb_set_fmpz(acb_mat_entry(ut, j, i), f);
    }
  acb_mat_mul(tmp, um, t, prec);
  acb_mat_mul(out, tmp, ut, prec);
  fmpz_clear(f);
  acb_mat_clear(um);
  acb_mat_clear(ut);
  acb_mat_clear(tmp);
}

bool symplectic_action(acb_mat_struct* out, const IntSquare& m, const acb_mat_struct* t, slong prec) {
  const slong g = static_cast<slong>(m.n / 2);
  acb_mat_t a, b, c, d, num, den, inv;
  for (auto* x : {a, b, c, d, num, den, inv}) acb_mat_init(x, g, g);
  fmpz_t f;
  fmpz_init(f);
  for (slong i = 0; i < g; ++i)
    for (slong j = 0; j < g; ++j) {
      auto put = [&](acb_mat_t x, std::size_t r, std::size_t col) {
        fmpz_set_mpz(f, m.at(r, col).get());
        acb_set_fmpz(acb_mat_entry(x, i, j), f);
      };
      const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j), ug = static_cast<std::size_t>(g);
      put(a, ui, uj);
      put(b, ui, uj + ug);
      put(c, ui + ug, uj);
      put(d, ui + ug, uj + ug);
    }
  acb_mat_mul(num, a, t, prec);
  acb_mat_add(num, num, b, prec);
  acb_mat_mul(den, c, t, prec);
  acb_mat_add(den, den, d, prec);
  const int ok = acb_mat_inv(inv, den, prec);
  if (ok != 0) acb_mat_mul(out, num, inv, prec);
  fmpz_clear(f);
  for (auto* x : {a, b, c, d, num, den, inv}) acb_mat_clear(x);
  return ok != 0;
}

void symmetrize_upper(acb_mat_struct* t) {
  for (slong i = 0; i < acb_mat_nrows(t); ++i)
    for (slong j = 0; j < i; ++j) acb_set(acb_mat_entry(t, i, j), acb_mat_entry(t, j, i));
}

}  // namespace tessaryn::theta::detail
