// Real and complex balls: rigorous enclosures of real and complex numbers.
//
// An ArbBall is a midpoint and a radius, both MPFR floats at their own
// precisions, and a working precision `prec` (bits) for results derived from
// it. It stands for the closed interval [mid - rad, mid + rad]; a ball whose
// midpoint or radius is NaN or infinite stands for the whole real line (its
// canonical form, the "indeterminate" ball, is 0 +/- inf).
//
// Arithmetic rounds midpoints and radii to nearest and then pads the radius
// by (|mid| + rad) * 2^(2 - prec), which covers every rounding made on the
// way; only the endpoint accessors round outward. Functions of one ball are
// mostly computed from the images of the two endpoints (monotone pieces) or
// from the midpoint with a Lipschitz bound on the radius.
//
// This header includes no FLINT/arb header: FLINT's own ball types are used
// only inside the .cpp files that need them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ball/validated_error.h"
#include "kernel/numbers.h"

namespace tessaryn {

class ExprPool;
using ExprId = uint32_t;
struct BallContext;

class ArbBall {
 public:
  // The exact ball 0 +/- 0 at 53 bits.
  ArbBall();
  // The exact ball 0 +/- 0 with both parts and the working precision at
  // `prec` bits (checked as ball::check_prec does).
  explicit ArbBall(uint32_t prec);
  // Takes the parts as they are (no normalisation, no padding).
  ArbBall(Float mid, Float rad, uint32_t prec);

  ArbBall(const ArbBall&) = default;
  ArbBall(ArbBall&&) noexcept = default;
  ArbBall& operator=(const ArbBall&) = default;
  ArbBall& operator=(ArbBall&&) noexcept = default;

  // --- construction ---------------------------------------------------------
  // 0 +/- inf at `prec`.
  static ArbBall indeterminate(uint32_t prec);
  // v +/- 0; the midpoint keeps the precision of v.
  static ArbBall exact(const Float& v, uint32_t prec);
  // The double v +/- 0 (midpoint at max(prec, 53) bits, so v is exact).
  static ArbBall exact_f64(double v, uint32_t prec);
  // The integer v +/- 0 (midpoint at max(prec, 64) bits, so v is exact).
  static ArbBall exact_ui(uint64_t v, uint32_t prec);
  // The parts as given, or the indeterminate ball when a part is NaN or
  // infinite.
  static ArbBall from_parts(Float mid, Float rad, uint32_t prec);
  // The ball covering [lo, hi]: midpoint (lo + hi)/2 and radius |hi - lo|/2,
  // each at prec + 32 bits then rounded to prec, then padded; a non-finite
  // part gives the indeterminate ball.
  static ArbBall from_endpoints(const Float& lo, const Float& hi, uint32_t prec);
  static ArbBall from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec);
  // Ball around the float x: midpoint x rounded to prec, radius the rounding
  // error (at prec + 16 bits), padded.
  static ArbBall from_float(const Float& x, uint32_t prec);
  // Ball around the float v: midpoint v rounded to prec, radius the rounding
  // error at prec + 32 bits rounded to prec, then padded in place. (The
  // "around float" ball of the Lambert W enclosure is this one.)
  static ArbBall from_mpfr(const Float& v, uint32_t prec);
  // A float x just produced at precision prec with rounding direction
  // `dir` (the MPFR ternary value's sign): exact when dir is 0, else x with a
  // radius of one unit in the last place; a zero, NaN or infinite inexact x
  // is indeterminate. Not padded.
  static ArbBall from_rounded(const Float& x, int dir, uint32_t prec);
  // q rounded to nearest at prec, then from_rounded.
  static ArbBall from_rational(const Rational& q, uint32_t prec);
  // Midpoint (lo + hi)/2 and radius |hi - lo|/2 at prec, then padded.
  static ArbBall from_interval(const Float& lo, const Float& hi, uint32_t prec);
  // Midpoint v rounded to prec; radius |e| + |v - mid| + |mid| * 2^(2 - prec).
  static ArbBall from_float_with_error(const Float& v, const Float& e, uint32_t prec);
  // 0 +/- |x| (padded).
  static ArbBall symmetric(const Float& x, uint32_t prec);
  // pi rounded to prec, radius 0, then padded (radius pi * 2^(2 - prec)).
  static ArbBall pi(uint32_t prec);
  // A value at prec bits not below 2/sqrt(pi).
  static Float two_over_sqrt_pi_upper(uint32_t prec);
  // k! rounded to nearest at prec: exact (radius 0) when it fits, else one
  // unit in the last place (from_rounded).
  static ArbBall factorial(uint64_t k, uint32_t prec);
  // This ball becomes factorial(k, prec), over its own storage.
  void assign_factorial(uint64_t k, uint32_t prec);

  // --- parts and endpoints ----------------------------------------------------
  const Float& mid() const noexcept { return mid_; }
  const Float& rad() const noexcept { return rad_; }
  uint32_t prec() const noexcept { return prec_; }
  // The parts for code that builds a ball in place over its storage (the
  // Taylor-model product, the function images); the caller keeps the ball
  // an enclosure.
  Float& mutable_mid() noexcept { return mid_; }
  Float& mutable_rad() noexcept { return rad_; }
  // This ball becomes 0 +/- 0 with both parts and the working precision at
  // `prec` bits, over its own storage.
  void reset(uint32_t prec);
  // This ball becomes neg(), in place.
  void negate();
  // Midpoint and radius are both finite.
  bool is_finite() const noexcept;
  // Finite midpoint and radius exactly zero.
  bool is_exact() const noexcept;
  // mid - rad rounded toward -inf (mid + rad toward +inf) at the working
  // precision; -inf (+inf) when a part is not finite.
  Float lower() const;
  Float upper() const;
  // The endpoints as doubles, rounded outward.
  double lower_f64() const;
  double upper_f64() const;
  // The radius of a ball around the double nearest the midpoint that
  // contains this ball, rounded up to a double; +inf when a part is not
  // finite.
  double radius_f64() const;
  // lower <= x <= upper; also true for a ball with a non-finite part.
  bool contains_f64(double x) const;
  bool contains(const Float& x) const;
  // lower <= 0 <= upper (true for a non-finite ball).
  bool contains_zero() const;
  // "[<mid> +/- <radius_f64>]": the midpoint with 17 significant digits
  // (its plain name when not finite), the radius with 3 digits after the
  // point in exponent notation.
  std::string fmt() const;

  // --- padding and arithmetic ---------------------------------------------------
  // rad += (|mid| + rad) * 2^(2 - prec); a NaN/infinite midpoint or a NaN
  // radius makes the ball indeterminate.
  void pad_radius();
  ArbBall padded() const;
  // This ball becomes padded(), in place.
  void pad();
  ArbBall add(const ArbBall& b) const;
  ArbBall sub(const ArbBall& b) const;
  ArbBall mul(const ArbBall& b) const;
  static ArbBall add_by_value(const ArbBall& a, const ArbBall& b);
  static ArbBall mul_by_value(const ArbBall& a, const ArbBall& b);
  // In-place forms: this ball becomes a + b, a - b, a * b (bit for bit the
  // ball that add, sub, mul give), reusing its own storage; this ball may be
  // a or b.
  void assign_add(const ArbBall& a, const ArbBall& b);
  void assign_sub(const ArbBall& a, const ArbBall& b);
  void assign_mul(const ArbBall& a, const ArbBall& b);
  // This ball becomes checked_div(a, b) and true; false, leaving it as it
  // was, when checked_div has no value. This ball may be a or b.
  bool assign_div(const ArbBall& a, const ArbBall& b);
  ArbBall neg() const;
  ArbBall abs() const;
  // The hull of two balls (`union`).
  ArbBall union_(const ArbBall& b) const;
  // An upper and a lower bound of |x| over the ball.
  Float mag_upper() const;
  Float mag_lower() const;
  // a / b from the four endpoint quotients; nothing when b contains 0.
  static std::optional<ArbBall> checked_div(const ArbBall& a, const ArbBall& b);
  // this / b by checked_div; a divisor containing 0 is the DomainViolation
  // "division by an interval containing zero" (division_refusal()).
  std::expected<ArbBall, ValidatedError> div(const ArbBall& b) const;
  static ValidatedError division_refusal();
  // The integer power.
  ArbBall pow_i64(int64_t n) const;
  // This ball becomes x.pow_i64(n) (bit for bit), reusing its own storage;
  // this ball may be x.
  void assign_pow_i64(const ArbBall& x, int64_t n);
  // The power by a ball exponent (corner rule for a positive base, the
  // integer power for an exact integer exponent, else indeterminate).
  ArbBall pow(const ArbBall& exponent) const;

  // --- elementary functions -------------------------------------------------------
  ArbBall sin() const;
  ArbBall cos() const;
  std::optional<ArbBall> tan() const;
  std::optional<ArbBall> asin() const;
  std::optional<ArbBall> acos() const;
  ArbBall atan() const;
  ArbBall exp() const;
  std::optional<ArbBall> log() const;
  std::optional<ArbBall> sqrt() const;
  ArbBall sinh() const;
  ArbBall cosh() const;
  ArbBall tanh() const;
  ArbBall asinh() const;
  std::optional<ArbBall> acosh() const;
  std::optional<ArbBall> atanh() const;
  // The ball itself when its lower endpoint is >= 0; otherwise [0, u] for u
  // its upper endpoint (+inf when not finite): midpoint and radius u/2 at
  // 192 bits, rounded up, working precision 192.
  ArbBall clamp_nonnegative() const;

  // --- special functions ----------------------------------------------------------
  ArbBall erf() const;
  ArbBall erfc() const;
  ArbBall floor() const;
  ArbBall ceil() const;
  std::optional<ArbBall> gamma() const;
  std::optional<ArbBall> digamma() const;
  std::optional<ArbBall> trigamma() const;
  // J_n for n = 0 or 1.
  ArbBall bessel_j(int32_t n) const;
  // Principal branch W0.
  std::optional<ArbBall> lambert_w() const;
  // S (flag set) or C Fresnel integral.
  std::optional<ArbBall> fresnel(bool s) const;
  // Li2 at a point: nothing for NaN, infinite or x > 1.
  static std::optional<ArbBall> li2_point(const Float& x, uint32_t prec);

  // --- expressions (ball/eval.h) ------------------------------------------------
  // The ball enclosing the value of `id` with the context's symbols bound;
  // nothing where no rigorous ball can be given.
  static std::optional<ArbBall> eval_expr(const BallContext& ctx, ExprId id, const ExprPool& pool);
  // A Predicate node decided by balls: 0 false, 1 true, 2 unknown.
  static uint8_t decide_predicate(const BallContext& ctx, ExprId id, const ExprPool& pool);

 private:
  struct PartsTag {};
  // 0 +/- 0 with the parts at the given precisions (unchecked).
  ArbBall(mpfr_prec_t mid_prec, mpfr_prec_t rad_prec, uint32_t prec, PartsTag);
  // The parts set to precisions mp and rp (values lost when they change).
  void reset_parts(mpfr_prec_t mp, mpfr_prec_t rp);
  // 0 +/- inf with both parts at prec_, as indeterminate(prec_).
  void set_indeterminate();
  // The padding of padded(), in place.
  void pad_plain();
  // pad_radius without the allowance (false: the ball became
  // indeterminate), and the allowance itself.
  bool pad_radius_relative();
  void add_underflow_allowance();
  // pad_radius for an operation that has its UnderflowScope open.
  void pad_radius_watched();
  // from_endpoints(lo, hi, prec) into this ball; lo and hi are not its parts.
  void set_from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec);
  // The same inside the caller's open UnderflowScope.
  void set_from_endpoints_watched(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec);
  void assign_add_sub(const ArbBall& a, const ArbBall& b, bool subtract);
  static ArbBall from_rounded_raw(mpfr_srcptr x, int dir, uint32_t prec);
  static ArbBall interval_ball(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t prec);

  Float mid_;
  Float rad_;
  uint32_t prec_ = 53;
};

// Ball::from_endpoints and friends read as the ball type's own operations.
using Ball = ArbBall;

// A complex ball: real and imaginary part as real balls, with a working
// precision (the precision of the computation that produced it; balls made
// by the FLINT bridge carry it in both parts too). A part is indeterminate
// when its radius is +inf. Its arithmetic with FLINT's complex balls is in
// flint/acb/services.h.
struct ComplexBall {
  ArbBall re;
  ArbBall im;
  uint32_t prec = 53;

  // None of the four floats is NaN or infinite.
  bool is_finite() const noexcept;
  // A lower bound for floor(log2(m / r)), m the larger midpoint magnitude
  // and r the larger radius, from the MPFR exponents: E_mid - E_rad - 1
  // over the non-zero midpoints and radii. INT64_MAX for an exact ball,
  // INT64_MIN for a non-finite one or one whose midpoints are both zero
  // (and whose radius is not).
  int64_t accuracy_bits() const;

  ComplexBall add(const ComplexBall& b) const;
  // (re*re - im*im, re*im + im*re) in real-ball arithmetic.
  ComplexBall mul(const ComplexBall& b) const;
  // Repeated squaring; a negative exponent goes through the reciprocal,
  // which has no value when the ball's squared modulus contains zero.
  std::optional<ComplexBall> powi(int64_t n) const;
};

// The smallest accuracy_bits of the balls (INT64_MAX for none).
int64_t worst_accuracy_bits(std::span<const ComplexBall> balls);
// Some ball is not finite.
bool any_not_finite(std::span<const ComplexBall> balls);

namespace ball {

// The ball pi +/- 16 * 2^-prec (prec must be non-zero).
ArbBall pi(uint32_t prec);
// Whether x lies in the ball (yes for a ball with a non-finite part).
bool contains_f64(const ArbBall& b, double x);

// The principal square root of re + i im as (real part, imaginary part):
// through the real square root when im is exactly zero and re does not
// straddle 0, else sqrt((|z| + re)/2) and +/- sqrt((|z| - re)/2) with the
// sign of im (both signs covered when im straddles 0). Nothing when a
// square root has no value.
std::optional<std::pair<ArbBall, ArbBall>> complex_sqrt(const ArbBall& re, const ArbBall& im);

// Panics "precision out of range" unless 1 <= prec and prec + 32 fits in
// 32 bits.
void check_prec(uint32_t prec);

}  // namespace ball

namespace fresnel {

// Balls of S(x) and C(x) at precision prec (at least x's own precision is
// kept in the work); nothing for a NaN or infinite x or when the sums do
// not converge.
std::optional<std::pair<ArbBall, ArbBall>> fresnel_pair_ball(const Float& x, uint32_t prec);
// The S (flag set) or C ball over a ball: the pair at the midpoint, the
// input radius added (both derivatives are bounded by 1), padded.
std::optional<ArbBall> fresnel_component_ball(const ArbBall& x, bool s);

}  // namespace fresnel

namespace lambert_w {

// A verified interval [lo, hi] (floats at prec bits) containing W0(x);
// nothing for NaN, infinite or x below -1/e, or when the bracket search
// fails.
std::optional<std::pair<Float, Float>> enclose_point(const Float& x, uint32_t prec);

}  // namespace lambert_w

}  // namespace tessaryn
