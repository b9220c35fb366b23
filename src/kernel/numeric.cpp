#include "kernel/numeric.h"

#include <cmath>
#include <cstdint>

#include "base/panic.h"

namespace tessaryn::numeric {
namespace {

constexpr std::size_t kDoubleBits = 53;
// The binary64 exponent range in MPFR's convention (significand in [1/2, 1)):
// the largest finite double is just below 2^1024, the smallest subnormal is
// 2^-1074 = 0.1b * 2^-1073.
constexpr mpfr_exp_t kDoubleEmin = -1073;
constexpr mpfr_exp_t kDoubleEmax = 1024;

// Significant-bit count of |z|; a count beyond 32 bits is a broken invariant.
std::size_t checked_bits(mpz_srcptr z) {
  if (mpz_sgn(z) == 0) return 0;
  std::size_t bits = mpz_sizeinbase(z, 2);
  if (bits > UINT32_MAX) panic("overflow");
  return bits;
}

// Rounds exactly once into binary64: the MPFR value is produced under the
// double's exponent range and then subnormalised with the ternary value of
// that first rounding, so the final conversion to double is exact. The
// thread's exponent range and flags are restored afterwards.
template <class SetFn>
double round_to_binary64(SetFn&& set) {
  const mpfr_exp_t old_emin = mpfr_get_emin();
  const mpfr_exp_t old_emax = mpfr_get_emax();
  const mpfr_flags_t old_flags = mpfr_flags_save();
  mpfr_set_emin(kDoubleEmin);
  mpfr_set_emax(kDoubleEmax);

  mpfr_t x;
  mpfr_init2(x, kDoubleBits);
  const int ternary = set(x);  // already within the double's exponent range
  mpfr_subnormalize(x, ternary, MPFR_RNDN);
  const double d = mpfr_get_d(x, MPFR_RNDN);
  mpfr_clear(x);

  mpfr_set_emin(old_emin);
  mpfr_set_emax(old_emax);
  mpfr_flags_restore(old_flags, MPFR_FLAGS_ALL);
  return d;
}

}  // namespace

double integer_to_f64(const Integer& n) {
  const std::size_t bits = checked_bits(n.get());
  if (bits == 0) return 0.0;
  if (bits <= kDoubleBits) return mpz_get_d(n.get());  // exact
  return round_to_binary64([&](mpfr_ptr x) { return mpfr_set_z(x, n.get(), MPFR_RNDN); });
}

double rational_to_f64(const Rational& q) {
  const std::size_t num_bits = checked_bits(q.num_ptr());
  const std::size_t den_bits = checked_bits(q.den_ptr());
  if (num_bits <= kDoubleBits && den_bits <= kDoubleBits) {
    // Both parts are exact doubles, so one IEEE division rounds correctly.
    return mpz_get_d(q.num_ptr()) / mpz_get_d(q.den_ptr());
  }
  return round_to_binary64([&](mpfr_ptr x) { return mpfr_set_q(x, q.get(), MPFR_RNDN); });
}

bool integer_is_exact_f64(const Integer& n) {
  const std::size_t bits = checked_bits(n.get());
  if (bits <= kDoubleBits) return true;
  const double d = integer_to_f64(n);
  if (std::isinf(d)) return false;
  // d is an integer (|d| >= 2^53); mpz_set_d shifts its significand exactly.
  Integer back;
  mpz_set_d(back.get(), d);
  return mpz_cmp(back.get(), n.get()) == 0;
}

Rational exact_float_value(const Float& f) {
  Integer m;
  const mpfr_exp_t e = mpfr_get_z_2exp(m.get(), f.get());
  if (e >= 0) {
    Integer v;
    mpz_mul_2exp(v.get(), m.get(), static_cast<mp_bitcnt_t>(e));
    return Rational(v);
  }
  Integer d;
  mpz_ui_pow_ui(d.get(), 2, static_cast<unsigned long>(-e));
  return Rational(m, d);
}

}  // namespace tessaryn::numeric

namespace tessaryn::eval_const {

std::optional<double> node_to_f64(const ExprPool& pool, ExprId id) {
  const ExprData& node = pool.node(id);
  switch (node.kind()) {
    case Kind::Float:
      return mpfr_get_d(node.flt().get(), MPFR_RNDN);
    case Kind::Rational:
      return numeric::rational_to_f64(node.rational());
    case Kind::Integer:
      return numeric::integer_to_f64(node.integer());
    default:
      return std::nullopt;
  }
}

}  // namespace tessaryn::eval_const
