// Rigorous Taylor-model rules of the elementary functions.
//
// A rule takes the model of an argument over a box and returns a model that
// encloses f(argument) at every point of the box, or refuses with a
// ValidatedError naming what went wrong. It never samples f: it expands f at
// one point and bounds the Lagrange remainder over the whole range of the
// argument. Every rule that works on its argument directly runs one frame:
//
//   1. check_finite(argument, "<f> argument");
//   2. (x0, t) = split_expansion_point(argument): x0 the midpoint of the
//      constant coefficient, t the argument minus X0 = from_float(x0);
//   3. B = range of t (polynomial bound + remainder), A = X0 + B;
//   4. the rule's domain test on A and X0;
//   5. the coefficients c_0 .. c_n of f at x0 (n the argument's order);
//   6. a bound D of |f^(n+1)(xi)| / (n+1)! over xi in A;
//   7. r = remainder_power_bound(n, prec, B) >= |s|^(n+1) for s in B;
//   8. R = upper(padded((r +/- 0) * D));
//   9. result = t.compose_univariate(c, R);
//  10. check_finite(result, "<f> result").
//
// The inverse hyperbolic rules take R as the smaller of that Lagrange bound
// and a geometric tail bound from the distance to the nearest singularity.
// Texts of the refusals are fixed; see each rule.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "ball/ball.h"
#include "ball/validated_error.h"
#include "validated/taylor_model.h"

namespace tessaryn::taylor {

using ModelResult = std::expected<TaylorModel, ValidatedError>;

// --- frame helpers ------------------------------------------------------------------

// The upper end, rounded up, of the padded ball (m +/- 0)^(n+1) with
// m = mag_upper(B).
Float remainder_power_bound(uint64_t n, uint32_t prec, const ArbBall& B);
// An upper bound of q^k / (k (1 - q)) with q = a / b (which bounds
// sum_{j >= k} q^j / j); none when b is NaN or <= 0, a is not finite, or q
// cannot be shown below 1.
std::optional<Float> geometric_tail_bound(const Float& a, const Float& b, uint64_t k, uint32_t prec);
// The Taylor coefficients g_0 .. g_(n-1) of (x^2 + s)^(-1/2) at X0 (s = +1
// or -1); DomainViolation "inverse-hyperbolic expansion point is outside the
// real domain" when x0^2 + s has no square root.
std::expected<std::vector<ArbBall>, ValidatedError> inv_sqrt_quadratic_series(const ArbBall& X0, int s, uint64_t n,
                                                                              uint32_t prec);

// --- exponential, logarithm, error function -----------------------------------------

ModelResult exp_rule(const TaylorModel& arg);
// The natural logarithm ("ln", "log").
ModelResult log_rule(const TaylorModel& arg);
ModelResult erf_rule(const TaylorModel& arg);
// 1 - erf(arg).
ModelResult erfc_rule(const TaylorModel& arg);

// --- square root, trigonometric and inverse trigonometric ---------------------------

ModelResult sqrt_rule(const TaylorModel& arg);
// sin (sine = true) or cos.
ModelResult sin_cos_rule(const TaylorModel& arg, bool sine);
ModelResult tan_rule(const TaylorModel& arg);
ModelResult atan_rule(const TaylorModel& arg);
// atan(x / sqrt(1 - x^2)).
ModelResult asin_rule(const TaylorModel& arg);
// pi/2 - asin(x).
ModelResult acos_rule(const TaylorModel& arg);

// --- hyperbolic, inverse hyperbolic, reciprocal, integer powers ---------------------

// sinh (sinh = true) or cosh.
ModelResult sinh_cosh_rule(const TaylorModel& arg, bool sinh);
ModelResult tanh_rule(const TaylorModel& arg);
ModelResult acosh_rule(const TaylorModel& arg);
ModelResult asinh_rule(const TaylorModel& arg);
ModelResult atanh_rule(const TaylorModel& arg);
// 1 / arg.
ModelResult reciprocal_rule(const TaylorModel& arg);
// arg^e: pow_u32 for 0 <= e < 2^32, the reciprocal of arg^|e| for
// -2^32 < e < 0, else Unsupported "integer exponent <e> is too large for a
// Taylor model".
ModelResult pow_int_rule(const TaylorModel& arg, int64_t e);

// --- special functions (validated/special_rules.cpp) ---------------------------------
//
// The same frame, with the coefficients at X0 and the derivative bound D
// over A taken from FLINT arb's rigorous power series (arb_poly_gamma_series,
// arb_hypgeom_*_series, arb_poly_lambertw_series, Bessel J of integer order)
// or from explicit bounds where that is as tight: every ball arb returns
// encloses the series coefficients for every point of its input ball, so
// the coefficient n + 1 of the series over A bounds f^(n+1)(xi)/(n+1)! for
// every xi in A.

// dilog Li2(x) = -int_0^x log(1 - t)/t dt, real for x < 1. D from
// |Li2^(n+1)(xi)|/(n+1)! <= 1/((n+1)^2 m^(n+1)), m = min(1, 1 - hi)
// (Li2'(x) = int_0^1 ds/(1 - x s)).
ModelResult dilog_rule(const TaylorModel& arg);
// gamma on (0, inf); digamma and trigamma with their coefficients from the
// Hurwitz zeta values at X0 and D from zeta(s, xi) <= lo^-s + lo^(1-s)/(s-1).
ModelResult gamma_rule(const TaylorModel& arg);
ModelResult digamma_rule(const TaylorModel& arg);
ModelResult trigamma_rule(const TaylorModel& arg);
// zeta(s, a) for s = 2 .. smax in this order (empty when smax < 2);
// DomainViolation "Hurwitz zeta needs a strictly positive second argument"
// when a reaches 0 or below, NotFinite "zeta(<s>, a)" for a non-finite value.
std::expected<std::vector<ArbBall>, ValidatedError> hurwitz_zeta_balls(const ArbBall& a, uint64_t smax,
                                                                      uint32_t prec);
// Fresnel S (is_sine) or C, S(x) = int_0^x sin(pi t^2/2) dt.
ModelResult fresnel_rule(const TaylorModel& arg, bool is_sine);
// J_0 or J_1 (order_one); coefficients J^(w)/w! = 2^-w sum_k (-1)^k C(w,k)
// J_(nu-w+2k) / w!; D the same over A, at most 1/(n+1)!.
ModelResult bessel_j_rule(const TaylorModel& arg, bool order_one);
// The principal branch W of w e^w = x, for x > -1/e.
ModelResult lambert_w_rule(const TaylorModel& arg);
// tanh in one composition (the jet of 1 - 2/(e^(2x) + 1)); tanh_rule's body.
ModelResult tanh_series_rule(const TaylorModel& arg);
// The exponential, logarithmic, sine and cosine integrals.
enum class ExpIntegralKind : uint8_t { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4, Li = 5 };
ModelResult exp_integral_rule(const TaylorModel& arg, ExpIntegralKind kind);

}  // namespace tessaryn::taylor
