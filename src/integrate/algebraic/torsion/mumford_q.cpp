// Mumford classes over ℚ: extended gcd, Cantor addition and capped multiples.
#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/algebraic/torsion/mumford.h"
#include "poly/qpoly.h"

namespace tessaryn::jacobian_torsion {

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_rational(std::span<const Rational> a,
                                                              std::span<const Rational> b) {
  RatUniPoly r0 = qpoly::trimmed(RatUniPoly(a.begin(), a.end()));
  RatUniPoly r1 = qpoly::trimmed(RatUniPoly(b.begin(), b.end()));
  if (r0.empty() && r1.empty()) panic("xgcd_rational: both inputs are zero");
  RatUniPoly s0{Rational(1, 1)}, s1{}, t0{}, t1{Rational(1, 1)};
  while (!r1.empty()) {
    auto [q, r] = qpoly::div_rem_charged(r0, r1);
    RatUniPoly s2 = qpoly::sub(s0, qpoly::mul_charged(q, s1));
    RatUniPoly t2 = qpoly::sub(t0, qpoly::mul_charged(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  r0 = qpoly::trimmed(std::move(r0));
  Rational inv = Rational(1, 1) / r0.back();
  return {qpoly::scale(r0, inv), qpoly::scale(s0, inv),
          qpoly::scale(t0, inv)};
}

}  // namespace tessaryn::jacobian_torsion

namespace tessaryn::mumford {

namespace {

RatUniPoly rem_or_empty(const RatUniPoly& v, const RatUniPoly& u) {
  if (qpoly::degree(u) < 1) return {};
  return qpoly::div_rem_charged(v, u).second;
}

}  // namespace

Pair from_point(const Rational& X, const Rational& Y) {
  Pair d;
  d.u = RatUniPoly{-X, Rational(1, 1)};
  if (!Y.is_zero()) d.v = RatUniPoly{Y};
  return d;
}

Pair negate(const Pair& d) {
  return Pair{d.u, rem_or_empty(qpoly::scale(d.v, Rational(-1, 1)), d.u)};
}

bool is_identity(const Pair& d) { return qpoly::degree(d.u) == 0; }

std::optional<Pair> cantor_add(const Curve& c, const Pair& d1, const Pair& d2) {
  using namespace rational_rde;
  if (qpoly::degree(d1.u) < 0 || qpoly::degree(d2.u) < 0) return std::nullopt;
  auto [dd1, e1, e2] = jacobian_torsion::xgcd_rational(d1.u, d2.u);
  RatUniPoly w = qpoly::add(d1.v, d2.v);
  auto [d, c1, c2] = jacobian_torsion::xgcd_rational(dd1, w);
  RatUniPoly s1 = qpoly::mul_charged(c1, e1), s2 = qpoly::mul_charged(c1, e2);
  auto [uq, ur] = qpoly::div_rem_charged(qpoly::mul_charged(d1.u, d2.u), qpoly::mul_charged(d, d));
  if (!ur.empty()) return std::nullopt;
  RatUniPoly u = qpoly::monic(uq);
  RatUniPoly t = qpoly::add(qpoly::add(qpoly::mul_charged(qpoly::mul_charged(s1, d1.u), d2.v), qpoly::mul_charged(qpoly::mul_charged(s2, d2.u), d1.v)),
                           qpoly::mul_charged(c2, qpoly::add(qpoly::mul_charged(d1.v, d2.v), c.F)));
  auto [vq, vr] = qpoly::div_rem_charged(t, d);
  if (!vr.empty()) return std::nullopt;
  RatUniPoly v = rem_or_empty(vq, u);
  while (qpoly::degree(u) > static_cast<int64_t>(c.g)) {
    if (budget::stop_requested()) return std::nullopt;
    auto [q, r] = qpoly::div_rem_charged(qpoly::sub(c.F, qpoly::mul_charged(v, v)), u);
    if (!r.empty()) return std::nullopt;
    RatUniPoly u2 = qpoly::monic(q);
    if (qpoly::degree(u2) >= qpoly::degree(u)) return std::nullopt;  // no progress: not an odd-degree model
    v = rem_or_empty(qpoly::scale(v, Rational(-1, 1)), u2);
    u = std::move(u2);
  }
  u = qpoly::monic(u);
  v = rem_or_empty(v, u);
  return Pair{std::move(u), std::move(v)};
}

std::optional<Pair> scalar_mul(const Curve& c, uint64_t n, const Pair& d) {
  if (n > kMaxExactMultiple) return std::nullopt;
  Pair result;
  Pair base = d;
  while (n) {
    if (budget::stop_requested()) return std::nullopt;
    if (n & 1) {
      auto r = cantor_add(c, result, base);
      if (!r) return std::nullopt;
      result = std::move(*r);
    }
    n >>= 1;
    if (n) {
      auto b = cantor_add(c, base, base);
      if (!b) return std::nullopt;
      base = std::move(*b);
    }
  }
  return result;
}

}  // namespace tessaryn::mumford
