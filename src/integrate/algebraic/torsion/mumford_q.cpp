// Mumford classes over ℚ: extended gcd, Cantor addition and capped multiples.
#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/algebraic/torsion/mumford.h"
#include "integrate/risch/qpoly_ops.h"

namespace tessaryn::jacobian_torsion {

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_rational(std::span<const Rational> a,
                                                              std::span<const Rational> b) {
  RatUniPoly r0 = poly_rde::qpoly_trim(RatUniPoly(a.begin(), a.end()));
  RatUniPoly r1 = poly_rde::qpoly_trim(RatUniPoly(b.begin(), b.end()));
  if (r0.empty() && r1.empty()) panic("xgcd_rational: both inputs are zero");
  RatUniPoly s0{Rational(1, 1)}, s1{}, t0{}, t1{Rational(1, 1)};
  while (!r1.empty()) {
    auto [q, r] = rational_rde::qpoly_div_rem(r0, r1);
    RatUniPoly s2 = rational_rde::qpoly_sub(s0, poly_rde::qpoly_mul(q, s1));
    RatUniPoly t2 = rational_rde::qpoly_sub(t0, poly_rde::qpoly_mul(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  r0 = poly_rde::qpoly_trim(std::move(r0));
  Rational inv = Rational(1, 1) / r0.back();
  return {rational_rde::qpoly_scale(r0, inv), rational_rde::qpoly_scale(s0, inv),
          rational_rde::qpoly_scale(t0, inv)};
}

}  // namespace tessaryn::jacobian_torsion

namespace tessaryn::mumford {

namespace {

int64_t deg(const RatUniPoly& p) { return poly_rde::qpoly_degree(p); }

RatUniPoly rem_or_empty(const RatUniPoly& v, const RatUniPoly& u) {
  if (deg(u) < 1) return {};
  return rational_rde::qpoly_div_rem(v, u).second;
}

}  // namespace

Pair point_pair(const Rational& X, const Rational& Y) {
  Pair d;
  d.u = RatUniPoly{-X, Rational(1, 1)};
  if (!Y.is_zero()) d.v = RatUniPoly{Y};
  return d;
}

Pair negate(const Pair& d) {
  return Pair{d.u, rem_or_empty(rational_rde::qpoly_scale(d.v, Rational(-1, 1)), d.u)};
}

bool is_identity(const Pair& d) { return deg(d.u) == 0; }

std::optional<Pair> cantor_add(const Curve& c, const Pair& d1, const Pair& d2) {
  using namespace rational_rde;
  using poly_rde::qpoly_add;
  using poly_rde::qpoly_mul;
  if (deg(d1.u) < 0 || deg(d2.u) < 0) return std::nullopt;
  auto [dd1, e1, e2] = jacobian_torsion::xgcd_rational(d1.u, d2.u);
  RatUniPoly w = qpoly_add(d1.v, d2.v);
  auto [d, c1, c2] = jacobian_torsion::xgcd_rational(dd1, w);
  RatUniPoly s1 = qpoly_mul(c1, e1), s2 = qpoly_mul(c1, e2);
  auto [uq, ur] = qpoly_div_rem(qpoly_mul(d1.u, d2.u), qpoly_mul(d, d));
  if (!ur.empty()) return std::nullopt;
  RatUniPoly u = qpoly_monic(uq);
  RatUniPoly t = qpoly_add(qpoly_add(qpoly_mul(qpoly_mul(s1, d1.u), d2.v), qpoly_mul(qpoly_mul(s2, d2.u), d1.v)),
                           qpoly_mul(c2, qpoly_add(qpoly_mul(d1.v, d2.v), c.F)));
  auto [vq, vr] = qpoly_div_rem(t, d);
  if (!vr.empty()) return std::nullopt;
  RatUniPoly v = rem_or_empty(vq, u);
  while (deg(u) > static_cast<int64_t>(c.g)) {
    if (budget::stop_requested()) return std::nullopt;
    auto [q, r] = qpoly_div_rem(qpoly_sub(c.F, qpoly_mul(v, v)), u);
    if (!r.empty()) return std::nullopt;
    RatUniPoly u2 = qpoly_monic(q);
    if (deg(u2) >= deg(u)) return std::nullopt;  // no progress: not an odd-degree model
    v = rem_or_empty(qpoly_scale(v, Rational(-1, 1)), u2);
    u = std::move(u2);
  }
  u = qpoly_monic(u);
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
