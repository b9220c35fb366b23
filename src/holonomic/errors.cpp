/*
 * Builds the shared error and refusal values of the term parsers and converts rationals to machine
 * integers for them.
 */
#include "holonomic/errors.h"

namespace tessaryn::holonomic {

HolonomicError gamma_shift_overflow() { return HolonomicError::search_exhausted("gamma shift overflow"); }

HolonomicError to_holonomic(ParserRefusal refusal) {
  if (refusal.variant == 0) return HolonomicError::not_proper(std::move(refusal.text));
  return HolonomicError::search_exhausted(std::move(refusal.text));
}

namespace refusal {

ParserRefusal exponent_too_large() { return {1, "exponent too large"}; }
ParserRefusal qpochhammer_v_not_affine() { return {0, "qpochhammer(u, d, v): v must be integer-affine in n and k"}; }
ParserRefusal exponential_base_overflow() { return {0, "exponential base overflow"}; }

}  // namespace refusal

std::optional<int64_t> rational_to_i64(const Rational& r) {
  // For an integral value the numerator is the whole value, so it alone is range-tested; 3/2 fails
  // the first test, 2^80 the second.
  if (!r.is_integer() || mpz_fits_slong_p(r.num_ptr()) == 0) return std::nullopt;
  return static_cast<int64_t>(mpz_get_si(r.num_ptr()));
}

}  // namespace tessaryn::holonomic
