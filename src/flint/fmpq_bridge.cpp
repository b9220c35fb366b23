#include "flint/fmpq_bridge.h"

namespace tessaryn::flint {

void set_fmpq_poly(fmpq_poly_t out, std::span<const Rational> coeffs) {
  fmpq_poly_zero(out);
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (!coeffs[i].is_zero()) fmpq_poly_set_coeff_mpq(out, static_cast<slong>(i), coeffs[i].get());
  }
}

std::vector<Rational> rationals_from_fmpq_poly(const fmpq_poly_t p) {
  std::vector<Rational> out(static_cast<std::size_t>(fmpq_poly_length(p)));
  for (std::size_t i = 0; i < out.size(); ++i) fmpq_poly_get_coeff_mpq(out[i].get(), p, static_cast<slong>(i));
  return out;
}

}  // namespace tessaryn::flint
