/*
 * Computes complex exp, log, product and power from real MPFR operations, with results and
 * temporaries at the precision of the first operand's real part. pow either multiplies copies of
 * the base or chains log, a product and exp, and there an absent logarithm becomes an absent
 * power.
 */
#include "poly/complex.h"

#include <cstdint>

#include "base/panic.h"

namespace tessaryn::complex {

namespace {

mpfr_prec_t working_precision(const Complex& z) {
  const mpfr_prec_t p = z.re.precision();
  if (p <= 0) panic("precision out of range");
  if (static_cast<unsigned long long>(p) > 4294967295ULL) panic("overflow");
  return p;
}

Complex zero_at(mpfr_prec_t p) { return Complex{Float(p), Float(p)}; }

Complex one_at(mpfr_prec_t p) {
  Complex c = zero_at(p);
  mpfr_set_ui(c.re.get(), 1, MPFR_RNDN);
  return c;
}

// Each part is two rounded products and a rounded sum or difference: (1+2i)(3+4i) has real part
// 3-8 = -5 and imaginary part 4+6 = 10.
Complex mul_at(const Complex& a, const Complex& b, mpfr_prec_t p) {
  Complex out = zero_at(p);
  Float t(p), u(p);
  mpfr_mul(t.get(), a.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_mul(u.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  mpfr_sub(out.re.get(), t.get(), u.get(), MPFR_RNDN);
  mpfr_mul(t.get(), a.re.get(), b.im.get(), MPFR_RNDN);
  mpfr_mul(u.get(), a.im.get(), b.re.get(), MPFR_RNDN);
  mpfr_add(out.im.get(), t.get(), u.get(), MPFR_RNDN);
  return out;
}

}  // namespace

Complex exp(const Complex& z) {
  const mpfr_prec_t p = working_precision(z);
  Complex out = zero_at(p);
  Float m(p);
  mpfr_exp(m.get(), z.re.get(), MPFR_RNDN);
  Float c(p), s(p);
  mpfr_sin_cos(s.get(), c.get(), z.im.get(), MPFR_RNDN);
  mpfr_mul(out.re.get(), m.get(), c.get(), MPFR_RNDN);
  mpfr_mul(out.im.get(), m.get(), s.get(), MPFR_RNDN);
  return out;
}

std::optional<Complex> log(const Complex& z) {
  const mpfr_prec_t p = working_precision(z);
  if (z.re.is_zero() && z.im.is_zero()) return std::nullopt;
  // The negative real axis is refused for either sign of a zero imaginary part, so atan2 never has
  // to choose between pi and -pi.
  if (z.im.is_zero() && !z.im.is_nan() && mpfr_sgn(z.re.get()) < 0) return std::nullopt;
  Complex out = zero_at(p);
  Float r(p);
  mpfr_hypot(r.get(), z.re.get(), z.im.get(), MPFR_RNDN);
  mpfr_log(out.re.get(), r.get(), MPFR_RNDN);
  mpfr_atan2(out.im.get(), z.im.get(), z.re.get(), MPFR_RNDN);
  return out;
}

Complex mul(const Complex& a, const Complex& b) { return mul_at(a, b, working_precision(a)); }

std::optional<Complex> pow(const Complex& z, const Complex& w) {
  const mpfr_prec_t p = working_precision(z);
  if (w.im.is_zero() && !w.im.is_nan() && mpfr_integer_p(w.re.get()) &&
      mpfr_cmpabs_ui(w.re.get(), 4294967295UL) <= 0) {
    const long n = mpfr_get_si(w.re.get(), MPFR_RNDN);
    // This comes before any look at z, so 0^0 is 1.
    if (n == 0) return one_at(p);
    const uint64_t k = static_cast<uint64_t>(n < 0 ? -n : n);
    Complex acc = one_at(p);
    if (k <= 64) {
      for (uint64_t i = 0; i < k; ++i) acc = mul_at(acc, z, p);
    } else {
      // Multiplying by 1 rounds both parts of z to p before the squarings.
      Complex base = mul_at(one_at(p), z, p);
      // For k = 100 = 64+32+4, acc takes in z^4, z^32 and z^64; the test e > 1 skips a last
      // squaring nobody would use.
      for (uint64_t e = k; e > 0; e >>= 1) {
        if (e & 1) acc = mul_at(acc, base, p);
        if (e > 1) base = mul_at(base, base, p);
      }
    }
    if (n > 0) return acc;
    Float s(p), t(p);
    mpfr_sqr(s.get(), acc.re.get(), MPFR_RNDN);
    mpfr_sqr(t.get(), acc.im.get(), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
    // The reciprocal is conj(acc) / |acc|^2: for acc = 1+2i, s is 5 and the result 0.2-0.4i. A
    // zero s, as for z = 0, has no reciprocal.
    if (s.is_zero()) return std::nullopt;
    Complex out = zero_at(p);
    mpfr_div(out.re.get(), acc.re.get(), s.get(), MPFR_RNDN);
    mpfr_div(out.im.get(), acc.im.get(), s.get(), MPFR_RNDN);
    mpfr_neg(out.im.get(), out.im.get(), MPFR_RNDN);
    return out;
  }
  auto l = log(z);
  if (!l) return std::nullopt;
  return exp(mul_at(w, *l, p));
}

}  // namespace tessaryn::complex
