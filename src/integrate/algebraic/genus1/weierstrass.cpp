/*
 * Does exact arithmetic on Y^2 = X^3 + a X + b, with an empty optional as O, and carries cubics
 * and quartics y^2 = P(x) to simpler models. Addition takes its points to be on the curve without
 * checking; on_curve is the separate test. A quartic with a rational root goes through a cubic to
 * Weierstrass form, while one with a rational point where y is non-zero becomes a cubic, and
 * quartic_point_map carries points to it.
 */
#include "integrate/algebraic/genus1/weierstrass.h"

#include "budget/budget.h"

namespace tessaryn::elliptic {
namespace {

Rational q(long n, long d = 1) { return Rational(n, d); }

}  // namespace

Rational discriminant(const WeierstrassCurve& c) {
  return q(-16) * (q(4) * c.a * c.a * c.a + q(27) * c.b * c.b);
}

CurvePoint add(const WeierstrassCurve& curve, const CurvePoint& p, const CurvePoint& r) {
  if (!p) return r;
  if (!r) return p;
  const Rational& x1 = p->x;
  const Rational& y1 = p->y;
  const Rational& x2 = r->x;
  const Rational& y2 = r->y;
  Rational lambda;
  if (x1 == x2) {
    // Equal x means equal or opposite y, so this also catches doubling a point with y = 0 and
    // keeps 2 y1 non-zero below.
    if ((y1 + y2).is_zero()) return std::nullopt;
    lambda = (q(3) * x1 * x1 + curve.a) / (q(2) * y1);
  } else {
    lambda = (y2 - y1) / (x2 - x1);
  }
  Rational x3 = lambda * lambda - x1 - x2;
  Rational y3 = lambda * (x1 - x3) - y1;
  return AffinePoint{std::move(x3), std::move(y3)};
}

CurvePoint neg(const CurvePoint& p) {
  if (!p) return std::nullopt;
  return AffinePoint{p->x, -p->y};
}

CurveResult<CurvePoint> scalar_mul(const WeierstrassCurve& curve, std::uint64_t n, const CurvePoint& p) {
  if (n > kMaxScalarMultiple) return curve_declined();
  CurvePoint acc;  // O
  CurvePoint t = p;
  while (n > 0) {
    if (auto s = budget::poll(); !s) return curve_stopped(s.error());
    if (n & 1u) acc = add(curve, acc, t);
    n >>= 1;
    // The test avoids a last doubling that nothing would use: for n = 6, t runs through P, 2P, 4P
    // and stops, with acc = 2P + 4P.
    if (n > 0) t = add(curve, t, t);
  }
  return acc;
}

std::optional<std::uint32_t> small_order(const WeierstrassCurve& curve, const CurvePoint& p) {
  if (!p) return 1u;
  CurvePoint s = p;
  // s is (n - 1)P on entry to each pass. By Mazur's theorem a rational torsion point on a
  // nonsingular curve has order at most 12, so running out of passes means infinite order.
  for (std::uint32_t n = 2; n <= 12; ++n) {
    s = add(curve, s, p);
    if (!s) return n;
  }
  return std::nullopt;
}

bool on_curve(const WeierstrassCurve& curve, const CurvePoint& p) {
  if (!p) return true;
  return p->y * p->y == p->x * p->x * p->x + curve.a * p->x + curve.b;
}

std::optional<WeierstrassReduction> cubic_to_weierstrass(std::span<const Rational> p_in) {
  const RatUniPoly p = qgcd::trimmed(p_in);
  if (p.size() != 4) return std::nullopt;
  const Rational &c0 = p[0], &c1 = p[1], &c2 = p[2], &c3 = p[3];
  // Multiplying by c3^2 and setting X = c3 x + c2/3, Y = c3 y removes the square term. For y^2 =
  // 2x^3 + 3x^2 + 1 this gives A = -3, B = 6, and the point (0, 1) goes to (1, 2).
  Rational A = c3 * c1 - c2 * c2 / q(3);
  Rational B = c3 * c3 * c0 - c3 * c2 * c1 / q(3) + q(2) * c2 * c2 * c2 / q(27);
  if (discriminant(WeierstrassCurve{A, B}).is_zero()) return std::nullopt;
  return WeierstrassReduction{std::move(A), std::move(B), c3, c2};
}

std::optional<RatUniPoly> quartic_root_to_cubic(std::span<const Rational> p_in, const Rational& r) {
  const RatUniPoly p = qgcd::trimmed(p_in);
  if (p.size() != 5) return std::nullopt;
  // Synthetic division by (x - r) from the top.
  Rational qk[4];
  qk[0] = p[4];  // q3
  qk[1] = p[3] + r * qk[0];
  qk[2] = p[2] + r * qk[1];
  qk[3] = p[1] + r * qk[2];
  if (!(p[0] + r * qk[3]).is_zero()) return std::nullopt;
  // qk[j] is the coefficient of x^(3-j) of the quotient: q_(3-j).
  // C(t) = sum_k q_k t^(3-k) (1 + r t)^k.
  RatUniPoly c(4);
  // The substitution is x = r + 1/t, with y t^2 as the new ordinate; power holds (1 + r t)^k. For
  // x^4 - 1 and r = 1 the result is 4t^3 + 6t^2 + 4t + 1.
  RatUniPoly power{q(1)};
  const RatUniPoly step{q(1), r};
  for (int k = 0; k <= 3; ++k) {
    const Rational& qkv = qk[3 - k];
    for (std::size_t i = 0; i < power.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(3 - k) + i;
      if (at < 4) c[at] += qkv * power[i];
    }
    power = poly_mul(power, step);
  }
  return c;
}

std::optional<RootReduction> quartic_root_to_weierstrass(std::span<const Rational> p, const Rational& r) {
  auto c = quartic_root_to_cubic(p, r);
  if (!c) return std::nullopt;
  // If r is a repeated root, the t^3 coefficient P'(r) is zero and this step yields nothing.
  auto w = cubic_to_weierstrass(*c);
  if (!w) return std::nullopt;
  return RootReduction{std::move(w->curve_a), std::move(w->curve_b), r, (*c)[3], (*c)[2]};
}

std::optional<QuarticPointCubic> quartic_point_to_cubic(std::span<const Rational> p_in, const Rational& x0,
                                                        const Rational& y0) {
  const RatUniPoly p = qgcd::trimmed(p_in);
  if (p.size() != 5 || y0.is_zero()) return std::nullopt;
  // e = coefficients of P(u + x0) in u.
  RatUniPoly e(5);
  RatUniPoly power{q(1)};
  const RatUniPoly step{x0, q(1)};
  for (const Rational& ck : p) {
    for (std::size_t i = 0; i < power.size() && i < 5; ++i) e[i] += ck * power[i];
    power = poly_mul(power, step);
    if (power.size() > 5) power.resize(5);
  }
  if (!(e[0] == y0 * y0)) return std::nullopt;
  // Writing y = y0 + beta u + t u^2, this beta cancels the linear term, so y^2 = P divided by u^2
  // is a quadratic in u. Its discriminant, as a polynomial in t, is the cubic k. The division
  // needs the non-zero y0 checked above.
  Rational beta = e[1] / (q(2) * y0);
  const Rational gamma = e[2] - beta * beta;
  RatUniPoly k(4);
  k[0] = e[3] * e[3] - q(4) * e[4] * gamma;
  k[1] = q(8) * y0 * e[4] - q(4) * beta * e[3];
  k[2] = q(4) * e[2];
  k[3] = q(-8) * y0;
  return QuarticPointCubic{std::move(k), x0, y0, std::move(beta), e[3], e[4]};
}

std::optional<std::pair<Rational, Rational>> quartic_point_map(const QuarticPointCubic& Q, const Rational& x,
                                                               const Rational& y) {
  const Rational u = x - Q.x0;
  if (u.is_zero()) return std::nullopt;
  Rational t = (y - Q.y0 - Q.beta * u) / (u * u);
  // s is a square root of that discriminant, so s^2 = k(t). For P = x^4 + 2x + 1 and base point
  // (0, 1), beta = 1 and k = 4 + 8t - 8t^3; the point (1, 2) gives t = 0, s = -2.
  Rational s = q(2) * (t * t - Q.e4) * u - Q.e3 + q(2) * Q.beta * t;
  return std::pair{std::move(t), std::move(s)};
}

RatUniPoly poly_mul(std::span<const Rational> a, std::span<const Rational> b) {
  if (a.empty() || b.empty()) return {};
  RatUniPoly out(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  return out;
}

}  // namespace tessaryn::elliptic
