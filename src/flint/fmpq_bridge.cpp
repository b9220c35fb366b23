#include "flint/fmpq_bridge.h"

#include "flint/fmpz_bridge.h"

namespace tessaryn::flint {

void set_fmpq_poly(fmpq_poly_t out, std::span<const Rational> coeffs) {
  std::size_t n = coeffs.size();
  while (n > 0 && coeffs[n - 1].is_zero()) --n;
  fmpq_poly_zero(out);
  if (n == 0) return;
  // The lcm of the denominators, then every numerator scaled to it: linear
  // in the length (setting coefficients one by one would rescale all).
  ScopedFmpz den(1), t;
  for (std::size_t i = 0; i < n; ++i) {
    fmpz_set_mpz(t.get(), mpq_denref(coeffs[i].get()));
    fmpz_lcm(den.get(), den.get(), t.get());
  }
  fmpq_poly_fit_length(out, static_cast<slong>(n));
  fmpz* c = fmpq_poly_numref(out);
  for (std::size_t i = 0; i < n; ++i) {
    fmpz_set_mpz(t.get(), mpq_denref(coeffs[i].get()));
    fmpz_divexact(t.get(), den.get(), t.get());
    fmpz_set_mpz(c + i, mpq_numref(coeffs[i].get()));
    fmpz_mul(c + i, c + i, t.get());
  }
  fmpz_swap(fmpq_poly_denref(out), den.get());
  _fmpq_poly_set_length(out, static_cast<slong>(n));
  fmpq_poly_canonicalise(out);
}

std::vector<Rational> rationals_from_fmpq_poly(const fmpq_poly_t p) {
  std::vector<Rational> out(static_cast<std::size_t>(fmpq_poly_length(p)));
  for (std::size_t i = 0; i < out.size(); ++i) fmpq_poly_get_coeff_mpq(out[i].get(), p, static_cast<slong>(i));
  return out;
}

}  // namespace tessaryn::flint
