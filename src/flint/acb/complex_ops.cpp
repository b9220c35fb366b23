/*
 * Builds complex balls from doubles, computes with them at a given precision, and answers
 * questions about the region a ball encloses. Constructors go through one helper that sets the
 * ball's precision from its real part. Real arithmetic makes a round trip through FLINT balls,
 * while complex operations check the precision and pass on to the ball services; the root of unity
 * uses both. Queries work on the real and imaginary parts separately and combine the answers, and
 * the containment and overlap tests share endpoints rounded towards the midpoint so that rounding
 * cannot turn a doubtful case into a yes.
 */
#include "flint/acb/complex_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "flint/acb/services.h"

namespace tessaryn::acb {

namespace {

// max(prec, 53) bits, capped at the largest working precision so that a
// stored precision out of range never allocates more than that.
mpfr_prec_t own_bits(uint32_t prec) {
  return static_cast<mpfr_prec_t>(std::clamp<uint32_t>(prec, 53, acb::kMaxPrecision));
}

// With at least 53 bits the midpoint holds the double unrounded. The ball still carries the
// requested prec: for prec = 24 the floats have 53 bits and the working precision stays 24.
ArbBall exact_part(double v, uint32_t prec) {
  Float m(own_bits(prec), v);
  Float r(own_bits(prec), 0.0);
  return ArbBall(std::move(m), std::move(r), prec);
}

ArbBall part_from(double mid, double rad, uint32_t prec) {
  Float m(own_bits(prec), mid);
  Float r(own_bits(prec), std::fabs(rad));
  return ArbBall(std::move(m), std::move(r), prec);
}

ComplexBall make(ArbBall re, ArbBall im) {
  // The 53 is a placeholder, replaced on the next line by the real part's precision once that part
  // has been moved in.
  ComplexBall z{std::move(re), std::move(im), 53};
  z.prec = z.re.prec();
  return z;
}

bool part_finite(const ArbBall& p) {
  return mpfr_number_p(p.mid().get()) != 0 && mpfr_number_p(p.rad().get()) != 0;
}

// Inward endpoints at max(prec(mid), prec(rad), 64) + 64 bits.
std::pair<Float, Float> inward(const ArbBall& p) {
  // The midpoint fits in w bits, so rounding cannot carry an endpoint past it and lo <= mid <= hi
  // holds for a non-negative radius. With midpoint 1 and radius 2^-200 at 53 bits, w is 128 and
  // both endpoints become 1.
  const mpfr_prec_t w = std::max<mpfr_prec_t>({mpfr_get_prec(p.mid().get()), mpfr_get_prec(p.rad().get()), 64}) + 64;
  Float lo(w), hi(w);
  mpfr_sub(lo.get(), p.mid().get(), p.rad().get(), MPFR_RNDU);
  mpfr_add(hi.get(), p.mid().get(), p.rad().get(), MPFR_RNDD);
  return {std::move(lo), std::move(hi)};
}

}  // namespace

std::expected<void, ThetaError> check_precision(uint64_t prec) {
  if (prec < acb::kMinPrecision || prec > acb::kMaxPrecision)
    return std::unexpected(ThetaError(ThetaError::PrecisionOutOfRange{prec, acb::kMaxPrecision}));
  return {};
}

ComplexBall exact_complex(double re, double im, uint32_t prec) {
  return make(exact_part(re, prec), exact_part(im, prec));
}

ComplexBall complex_from_midpoint_radius(double mid_re, double rad_re, double mid_im, double rad_im, uint32_t prec) {
  return make(part_from(mid_re, rad_re, prec), part_from(mid_im, rad_im, prec));
}

std::expected<ComplexBall, ThetaError> complex_pi(uint32_t prec) {
  auto pi = ball::pi_enclosure(prec);
  if (!pi) return std::unexpected(std::move(pi.error()));
  return make(std::move(*pi), exact_part(0.0, prec));
}

std::expected<ComplexBall, ThetaError> root_of_unity(uint32_t n, uint32_t prec) {
  // This check must come first: it bounds prec by kMaxPrecision, so prec + 32 below cannot wrap.
  if (auto ok = check_precision(prec); !ok) return std::unexpected(std::move(ok.error()));
  if (n == 0) return std::unexpected(ThetaError(ThetaError::WrongLength{"root of unity order", 1, 0}));
  // The 32 extra bits absorb the rounding of the product, quotient and exponential. For prec = 53
  // the work is done at 85 bits, and the result reports 85 too.
  const uint32_t d = std::min<uint32_t>(prec + 32, acb::kMaxPrecision);
  auto pi = ball::pi_enclosure(d);
  if (!pi) return std::unexpected(std::move(pi.error()));
  // At least 64 bits hold any 32-bit n exactly, so the divisor ball can have radius zero.
  const mpfr_prec_t bits = std::max<mpfr_prec_t>(d, 64);
  ArbBall two(Float(bits, 2.0), Float(bits, 0.0), d);
  Float nf(bits);
  mpfr_set_ui(nf.get(), n, MPFR_RNDN);
  ArbBall nb(std::move(nf), Float(bits, 0.0), d);
  // Codes 2 and 3 are multiply and divide, giving theta = pi * 2 / n; for n = 4 that encloses
  // pi/2.
  auto theta = arb_binary_op(2, *pi, two, d);
  if (!theta) return std::unexpected(std::move(theta.error()));
  theta = arb_binary_op(3, *theta, nb, d);
  if (!theta) return std::unexpected(std::move(theta.error()));
  // The exponent is 0 + i theta with an exact zero real part, so its exponential encloses
  // cos(theta) + i sin(theta).
  ComplexBall z = make(exact_part(0.0, d), std::move(*theta));
  return ball::acb_unary_op(ball::UnaryCode::kExp, z, d);
}

std::expected<ComplexBall, ThetaError> complex_unary(uint8_t code, const ComplexBall& z, uint32_t prec) {
  if (auto ok = check_precision(prec); !ok) return std::unexpected(std::move(ok.error()));
  return ball::acb_unary_op(code, z, prec);
}

std::expected<ComplexBall, ThetaError> complex_binary(uint8_t code, const ComplexBall& x, const ComplexBall& y,
                                                      uint32_t prec) {
  if (auto ok = check_precision(prec); !ok) return std::unexpected(std::move(ok.error()));
  return ball::acb_binary_op(code, x, y, prec);
}

std::expected<ArbBall, ThetaError> arb_binary_op(uint8_t op, const ArbBall& x, const ArbBall& y, uint32_t prec) {
  if (auto ok = backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  // Non-finite balls are turned into indeterminate ones before real_ball_to_arb, which would
  // refuse a NaN or infinite midpoint and so report an exponent error.
  auto to_arb = [](const ArbBall& b) -> std::optional<Arb> {
    if (!part_finite(b)) {
      Arb a;
      arb_indeterminate(a.get());
      return a;
    }
    return real_ball_to_arb(b.mid(), b.rad());
  };
  auto a = to_arb(x);
  if (!a) return std::unexpected(ThetaError(ThetaError::ExponentOutOfRange{"midpoint or radius"}));
  auto b = to_arb(y);
  if (!b) return std::unexpected(ThetaError(ThetaError::ExponentOutOfRange{"midpoint or radius"}));
  Arb r;
  const slong p = static_cast<slong>(prec);
  switch (op) {
    case 0: arb_add(r.get(), a->get(), b->get(), p); break;
    case 1: arb_sub(r.get(), a->get(), b->get(), p); break;
    case 2: arb_mul(r.get(), a->get(), b->get(), p); break;
    case 3: arb_div(r.get(), a->get(), b->get(), p); break;
    default: arb_pow(r.get(), a->get(), b->get(), p); break;
  }
  return arb_to_real_ball(r.get(), prec);
}

std::expected<std::complex<double>, ThetaError> complex_value(const ComplexBall& z, int64_t min_accuracy_bits) {
  // Finiteness is settled first, so an unbounded ball gets its own error rather than a report of
  // low accuracy.
  if (complex_is_indeterminate(z)) return std::unexpected(ThetaError(ThetaError::Unbounded{"value"}));
  const int64_t a = z.accuracy_bits();
  if (a < min_accuracy_bits) {
    // The error stores the requested accuracy as 32 bits, so the request is clamped: -5 is
    // reported as 0, and anything above UINT32_MAX as UINT32_MAX.
    const uint32_t req = min_accuracy_bits > int64_t{UINT32_MAX} ? UINT32_MAX
                         : min_accuracy_bits < 0                 ? 0
                                                                 : static_cast<uint32_t>(min_accuracy_bits);
    return std::unexpected(ThetaError(ThetaError::AccuracyNotReached{a, "value", req, z.re.prec()}));
  }
  return std::complex<double>(mpfr_get_d(z.re.mid().get(), MPFR_RNDN), mpfr_get_d(z.im.mid().get(), MPFR_RNDN));
}

double part_radius_upper(const ArbBall& p) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (mpfr_number_p(p.rad().get()) == 0) return kInf;
  const double d = mpfr_get_d(p.mid().get(), MPFR_RNDN);
  // A finite midpoint beyond the range of double rounds to infinity. No finite distance from that
  // exists, so the bound is infinite.
  if (!std::isfinite(d)) return kInf;
  // This width holds the difference between the midpoint and its nearest double exactly, so only
  // the sum and the final conversion round, both upwards. For midpoint 1 + 2^-60 at 100 bits, d is
  // 1 and 2^-60 is added to the radius.
  const mpfr_prec_t w = std::max<mpfr_prec_t>(mpfr_get_prec(p.mid().get()), 64) + 64;
  Float e(w), dd(w, d), s(w);
  mpfr_sub(e.get(), p.mid().get(), dd.get(), MPFR_RNDN);
  mpfr_abs(e.get(), e.get(), MPFR_RNDN);
  mpfr_add(s.get(), p.rad().get(), e.get(), MPFR_RNDU);
  const double r = mpfr_get_d(s.get(), MPFR_RNDU);
  if (!std::isfinite(r) || r < 0) return kInf;
  return r;
}

std::pair<double, double> part_interval(const ArbBall& p) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double d = mpfr_get_d(p.mid().get(), MPFR_RNDN);
  // r is measured from d, not from the stored midpoint, so it already covers the gap between the
  // two and belongs with this d.
  const double r = part_radius_upper(p);
  if (!std::isfinite(d) || !std::isfinite(r)) return {-kInf, kInf};
  Float lo(64), hi(64), df(64, d), rf(64, r);
  mpfr_sub(lo.get(), df.get(), rf.get(), MPFR_RNDN);
  mpfr_add(hi.get(), df.get(), rf.get(), MPFR_RNDN);
  return {mpfr_get_d(lo.get(), MPFR_RNDD), mpfr_get_d(hi.get(), MPFR_RNDU)};
}

bool part_contains(const ArbBall& p, double x) {
  // The order of the tests matters: an unbounded or NaN radius answers true even when the midpoint
  // or x is NaN.
  if (mpfr_number_p(p.rad().get()) == 0) return true;
  if (mpfr_number_p(p.mid().get()) == 0) return false;
  if (std::isnan(x)) return false;
  auto [lo, hi] = inward(p);
  // The endpoints are inclusive, so an exact ball contains its own midpoint.
  return mpfr_cmp_d(lo.get(), x) <= 0 && mpfr_cmp_d(hi.get(), x) >= 0;
}

bool parts_overlap(const ArbBall& a, const ArbBall& b) {
  if (mpfr_number_p(a.rad().get()) == 0 || mpfr_number_p(b.rad().get()) == 0) return true;
  if (mpfr_number_p(a.mid().get()) == 0 || mpfr_number_p(b.mid().get()) == 0) return false;
  auto [alo, ahi] = inward(a);
  auto [blo, bhi] = inward(b);
  // Two intervals meet when each starts no later than the other ends; touching at one endpoint
  // counts. With inward endpoints, a gap smaller than the rounding can be reported as no overlap.
  return mpfr_lessequal_p(alo.get(), bhi.get()) != 0 && mpfr_lessequal_p(blo.get(), ahi.get()) != 0;
}

// The ball is a rectangle, so the point lies in it exactly when each coordinate lies in its own
// part.
bool complex_contains(const ComplexBall& z, double re, double im) {
  return part_contains(z.re, re) && part_contains(z.im, im);
}
bool complex_contains_zero(const ComplexBall& z) { return complex_contains(z, 0.0, 0.0); }
bool complex_overlaps(const ComplexBall& z, const ComplexBall& w) {
  return parts_overlap(z.re, w.re) && parts_overlap(z.im, w.im);
}
bool complex_is_indeterminate(const ComplexBall& z) { return !part_finite(z.re) || !part_finite(z.im); }
// Tests the radii alone; the midpoints play no role in the answer.
bool complex_is_exact(const ComplexBall& z) {
  return mpfr_zero_p(z.re.rad().get()) != 0 && mpfr_zero_p(z.im.rad().get()) != 0;
}

}  // namespace tessaryn::acb
