// Exact arithmetic on elliptic curves over Q in short Weierstrass form
// Y^2 = X^3 + a X + b, and the birational changes of coordinates that bring
// a genus-one curve y^2 = P(x) with deg P = 3 or 4 into that form.
//
// Everything is exact (canonical GMP rationals). A reduction that does not
// apply answers nothing. The group law assumes a non-singular curve and
// points on it; the reductions refuse a singular result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "integrate/algebraic/curves/records.h"
#include "kernel/numbers.h"
#include "poly/ratunipoly.h"

namespace tessaryn::elliptic {

// The largest multiple n that scalar_mul forms. Coordinates of n*P grow in
// height like n^2 for a point of infinite order, so larger multiples are
// refused rather than computed.
inline constexpr std::uint64_t kMaxScalarMultiple = 1024;

struct WeierstrassCurve {
  Rational a;
  Rational b;
};

struct AffinePoint {
  Rational x;
  Rational y;
  friend bool operator==(const AffinePoint&, const AffinePoint&) = default;
};
// The point at infinity O (the neutral element) is the absent value.
using CurvePoint = std::optional<AffinePoint>;

// -16 (4 a^3 + 27 b^2).
Rational discriminant(const WeierstrassCurve& curve);
CurvePoint add(const WeierstrassCurve& curve, const CurvePoint& p, const CurvePoint& q);
CurvePoint neg(const CurvePoint& p);
// n*P by right-to-left double-and-add (O for n = 0). Nothing when n exceeds
// kMaxScalarMultiple (declined); the budget's stop when it asks to stop
// (polled before every addition).
CurveResult<CurvePoint> scalar_mul(const WeierstrassCurve& curve, std::uint64_t n, const CurvePoint& p);
// The least n in 1..12 with n*P = O, or nothing (order above 12 or infinite).
std::optional<std::uint32_t> small_order(const WeierstrassCurve& curve, const CurvePoint& p);
bool on_curve(const WeierstrassCurve& curve, const CurvePoint& p);

// y^2 = P(x) with deg P = 3 onto Y^2 = X^3 + A X + B by X = lead x + second/3,
// Y = lead y (lead, second: the x^3 and x^2 coefficients of P).
struct WeierstrassReduction {
  Rational curve_a;
  Rational curve_b;
  Rational lead;
  Rational second;
};
std::optional<WeierstrassReduction> cubic_to_weierstrass(std::span<const Rational> p);

// For deg P = 4 and a rational root r: C(t) = t^4 P(r + 1/t), four
// coefficients (constant first, untrimmed); t = 1/(x - r), s = y/(x - r)^2.
std::optional<RatUniPoly> quartic_root_to_cubic(std::span<const Rational> p, const Rational& r);
struct RootReduction {
  Rational curve_a;
  Rational curve_b;
  Rational root;
  Rational lead;    // t^3 coefficient of C
  Rational second;  // t^2 coefficient of C
};
std::optional<RootReduction> quartic_root_to_weierstrass(std::span<const Rational> p, const Rational& r);

// For deg P = 4 and a rational point (x0, y0) with y0 != 0: the cubic k(t)
// with s^2 = k(t), where y = y0 + beta u + t u^2, u = x - x0, and
// s = 2 (t^2 - e4) u - e3 + 2 beta t (e3, e4: the u^3, u^4 coefficients of
// P(u + x0)).
struct QuarticPointCubic {
  RatUniPoly cubic;  // k0, k1, k2, k3
  Rational x0;
  Rational y0;
  Rational beta;
  Rational e3;
  Rational e4;
};
std::optional<QuarticPointCubic> quartic_point_to_cubic(std::span<const Rational> p, const Rational& x0,
                                                        const Rational& y0);
// (t, s) of a point (x, y) of the quartic; nothing above x = x0.
std::optional<std::pair<Rational, Rational>> quartic_point_map(const QuarticPointCubic& q, const Rational& x,
                                                               const Rational& y);

// The Cauchy product of two coefficient lists (empty when either is).
RatUniPoly poly_mul(std::span<const Rational> a, std::span<const Rational> b);

}  // namespace tessaryn::elliptic
