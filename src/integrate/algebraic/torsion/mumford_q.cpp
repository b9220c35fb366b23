// Mumford classes over ℚ: extended gcd, Cantor addition and capped multiples.
#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/algebraic/torsion/mumford.h"
#include "poly/ratunipoly.h"

namespace tessaryn::jacobian_torsion {

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_rational(std::span<const Rational> a,
                                                              std::span<const Rational> b) {
  RatUniPoly r0 = qgcd::trimmed(RatUniPoly(a.begin(), a.end()));
  RatUniPoly r1 = qgcd::trimmed(RatUniPoly(b.begin(), b.end()));
  if (r0.empty() && r1.empty()) panic("xgcd_rational: both inputs are zero");
  RatUniPoly s0{Rational(1, 1)}, s1{}, t0{}, t1{Rational(1, 1)};
  while (!r1.empty()) {
    auto [q, r] = qgcd::div_rem_charged(r0, r1);
    RatUniPoly s2 = qgcd::sub(s0, qgcd::mul_charged(q, s1));
    RatUniPoly t2 = qgcd::sub(t0, qgcd::mul_charged(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  r0 = qgcd::trimmed(std::move(r0));
  Rational inv = Rational(1, 1) / r0.back();
  return {qgcd::scale(r0, inv), qgcd::scale(s0, inv),
          qgcd::scale(t0, inv)};
}

}  // namespace tessaryn::jacobian_torsion

namespace tessaryn::mumford {

namespace {

RatUniPoly rem_or_empty(const RatUniPoly& v, const RatUniPoly& u) {
  if (qgcd::degree(u) < 1) return {};
  return qgcd::div_rem_charged(v, u).second;
}

}  // namespace

Pair from_point(const Rational& X, const Rational& Y) {
  Pair d;
  d.u = RatUniPoly{-X, Rational(1, 1)};
  if (!Y.is_zero()) d.v = RatUniPoly{Y};
  return d;
}

Pair negate(const Pair& d) {
  return Pair{d.u, rem_or_empty(qgcd::scale(d.v, Rational(-1, 1)), d.u)};
}

bool is_identity(const Pair& d) { return qgcd::degree(d.u) == 0; }

CurveResult<Pair> checked_cantor_add(const Curve& c, const Pair& d1, const Pair& d2) {
  using namespace rational_rde;
  if (qgcd::degree(d1.u) < 0 || qgcd::degree(d2.u) < 0) return curve_declined();
  auto [dd1, e1, e2] = jacobian_torsion::xgcd_rational(d1.u, d2.u);
  RatUniPoly w = qgcd::add(d1.v, d2.v);
  auto [d, c1, c2] = jacobian_torsion::xgcd_rational(dd1, w);
  RatUniPoly s1 = qgcd::mul_charged(c1, e1), s2 = qgcd::mul_charged(c1, e2);
  auto [uq, ur] = qgcd::div_rem_charged(qgcd::mul_charged(d1.u, d2.u), qgcd::mul_charged(d, d));
  if (!ur.empty()) return curve_declined();
  RatUniPoly u = qgcd::monic(uq);
  RatUniPoly t = qgcd::add(qgcd::add(qgcd::mul_charged(qgcd::mul_charged(s1, d1.u), d2.v), qgcd::mul_charged(qgcd::mul_charged(s2, d2.u), d1.v)),
                           qgcd::mul_charged(c2, qgcd::add(qgcd::mul_charged(d1.v, d2.v), c.F)));
  auto [vq, vr] = qgcd::div_rem_charged(t, d);
  if (!vr.empty()) return curve_declined();
  RatUniPoly v = rem_or_empty(vq, u);
  while (qgcd::degree(u) > static_cast<int64_t>(c.g)) {
    if (auto s = budget::poll(); !s) return curve_stopped(s.error());
    auto [q, r] = qgcd::div_rem_charged(qgcd::sub(c.F, qgcd::mul_charged(v, v)), u);
    if (!r.empty()) return curve_declined();
    RatUniPoly u2 = qgcd::monic(q);
    if (qgcd::degree(u2) >= qgcd::degree(u)) return curve_declined();  // no progress: not an odd-degree model
    v = rem_or_empty(qgcd::scale(v, Rational(-1, 1)), u2);
    u = std::move(u2);
  }
  u = qgcd::monic(u);
  v = rem_or_empty(v, u);
  return Pair{std::move(u), std::move(v)};
}

std::optional<Pair> cantor_add(const Curve& c, const Pair& d1, const Pair& d2) {
  auto r = checked_cantor_add(c, d1, d2);
  if (!r) return std::nullopt;
  return std::move(*r);
}

CurveResult<Pair> scalar_mul(const Curve& c, uint64_t n, const Pair& d) {
  if (n > kMaxExactMultiple) return curve_declined();
  Pair result;
  Pair base = d;
  while (n) {
    if (auto s = budget::poll(); !s) return curve_stopped(s.error());
    if (n & 1) {
      auto r = checked_cantor_add(c, result, base);
      if (!r) return r;
      result = std::move(*r);
    }
    n >>= 1;
    if (n) {
      auto b = checked_cantor_add(c, base, base);
      if (!b) return b;
      base = std::move(*b);
    }
  }
  return result;
}

}  // namespace tessaryn::mumford
