// Mumford classes over ℚ: extended gcd, Cantor addition and capped multiples.
#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/algebraic/torsion/mumford.h"
#include "poly/ratunipoly.h"

namespace tessaryn::jacobian_torsion {
namespace {

using Xgcd = std::tuple<RatUniPoly, RatUniPoly, RatUniPoly>;

// The extended Euclidean recursion; with `answer_stop` a stop of a charged
// product or division is answered as its refusal, otherwise the charged
// operations complete (a refusal recorded) and so does the recursion.
std::expected<Xgcd, budget::BudgetError> xgcd_impl(std::span<const Rational> a, std::span<const Rational> b,
                                                   bool answer_stop) {
  RatUniPoly r0 = qgcd::trimmed(RatUniPoly(a.begin(), a.end()));
  RatUniPoly r1 = qgcd::trimmed(RatUniPoly(b.begin(), b.end()));
  // One zero input is fine, since the gcd is then the other one made monic. Two zeros would leave
  // r0 empty, and the final division by its leading coefficient needs an entry there.
  if (r0.empty() && r1.empty()) panic("xgcd_rational: both inputs are zero");
  auto mul = [&](const RatUniPoly& x, const RatUniPoly& y) -> std::expected<RatUniPoly, budget::BudgetError> {
    if (!answer_stop) return qgcd::mul_charged(x, y);
    return qgcd::mul_charged_or_stop(x, y);
  };
  // Every round keeps s0·a + t0·b = r0 and s1·a + t1·b = r1, so the cofactors of the last nonzero
  // remainder are at hand when r1 runs empty.
  RatUniPoly s0{Rational(1, 1)}, s1{}, t0{}, t1{Rational(1, 1)};
  while (!r1.empty()) {
    auto qr = answer_stop ? qgcd::div_rem_charged_or_stop(r0, r1)
                          : std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError>(
                                qgcd::div_rem_charged(r0, r1));
    if (!qr) return std::unexpected(qr.error());
    auto& [q, r] = *qr;
    const auto qs = mul(q, s1);
    if (!qs) return std::unexpected(qs.error());
    const auto qt = mul(q, t1);
    if (!qt) return std::unexpected(qt.error());
    // Both new cofactors are formed before the shift below, because they read the old s1 and t1.
    RatUniPoly s2 = qgcd::sub(s0, *qs);
    RatUniPoly t2 = qgcd::sub(t0, *qt);
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  r0 = qgcd::trimmed(std::move(r0));
  // Scaling all three by the same factor makes the gcd monic and keeps the identity. For a = x - 2
  // and b = x - 5 the loop ends with r0 = 3, s0 = 1, t0 = -1, which becomes 1, 1/3, -1/3.
  Rational inv = Rational(1, 1) / r0.back();
  return Xgcd{qgcd::scale(r0, inv), qgcd::scale(s0, inv), qgcd::scale(t0, inv)};
}

}  // namespace

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd_rational(std::span<const Rational> a,
                                                              std::span<const Rational> b) {
  // The dereference relies on xgcd_impl producing an error only when answer_stop is true.
  return *xgcd_impl(a, b, false);
}

std::expected<std::tuple<RatUniPoly, RatUniPoly, RatUniPoly>, budget::BudgetError> xgcd_rational_or_stop(
    std::span<const Rational> a, std::span<const Rational> b) {
  return xgcd_impl(a, b, true);
}

}  // namespace tessaryn::jacobian_torsion

namespace tessaryn::mumford {

namespace {

using Poly = std::expected<RatUniPoly, budget::BudgetError>;

RatUniPoly rem_or_empty(const RatUniPoly& v, const RatUniPoly& u) {
  // Division by a nonzero constant leaves no remainder, so nothing is charged for it.
  if (qgcd::degree(u) < 1) return {};
  return qgcd::div_rem_charged(v, u).second;
}

// v mod u (empty for a constant u), the budget's refusal when it stops the
// division.
Poly checked_rem_or_empty(const RatUniPoly& v, const RatUniPoly& u) {
  if (qgcd::degree(u) < 1) return RatUniPoly{};
  auto qr = qgcd::div_rem_charged_or_stop(v, u);
  if (!qr) return std::unexpected(qr.error());
  return std::move(qr->second);
}

}  // namespace

Pair from_point(const Rational& X, const Rational& Y) {
  Pair d;
  // Coefficients run from the constant term up, so this is x - X. A zero Y leaves v empty, the
  // form the zero polynomial has throughout.
  d.u = RatUniPoly{-X, Rational(1, 1)};
  if (!Y.is_zero()) d.v = RatUniPoly{Y};
  return d;
}

Pair negate(const Pair& d) {
  return Pair{d.u, rem_or_empty(qgcd::scale(d.v, Rational(-1, 1)), d.u)};
}

CurveResult<Pair> checked_negate(const Pair& d) {
  auto v = checked_rem_or_empty(qgcd::scale(d.v, Rational(-1, 1)), d.u);
  if (!v) return curve_stopped(v.error());
  return Pair{d.u, std::move(*v)};
}

bool is_identity(const Pair& d) { return qgcd::degree(d.u) == 0; }

CurveResult<Pair> checked_cantor_add(const Curve& c, const Pair& d1, const Pair& d2) {
  if (qgcd::degree(d1.u) < 0 || qgcd::degree(d2.u) < 0) return curve_declined();
  // Every product and division below is charged; a stop of one is the
  // answer.
  std::optional<budget::BudgetError> stop;
  auto mul = [&](const RatUniPoly& a, const RatUniPoly& b) -> RatUniPoly {
    if (stop) return {};
    auto p = qgcd::mul_charged_or_stop(a, b);
    if (!p) {
      stop = p.error();
      return {};
    }
    return std::move(*p);
  };
  auto divide = [&](const RatUniPoly& a, const RatUniPoly& b) -> std::pair<RatUniPoly, RatUniPoly> {
    if (stop) return {};
    auto qr = qgcd::div_rem_charged_or_stop(a, b);
    if (!qr) {
      stop = qr.error();
      return {};
    }
    return std::move(*qr);
  };
  auto reduce = [&](const RatUniPoly& v, const RatUniPoly& u) -> RatUniPoly {
    if (stop) return {};
    auto r = checked_rem_or_empty(v, u);
    if (!r) {
      stop = r.error();
      return {};
    }
    return std::move(*r);
  };
  const auto x1 = jacobian_torsion::xgcd_rational_or_stop(d1.u, d2.u);
  if (!x1) return curve_stopped(x1.error());
  const auto& [dd1, e1, e2] = *x1;
  RatUniPoly w = qgcd::add(d1.v, d2.v);
  // dd1 is nonzero because both u are, so w may be zero here, as when a class meets its negative,
  // without reaching the panic.
  const auto x2 = jacobian_torsion::xgcd_rational_or_stop(dd1, w);
  if (!x2) return curve_stopped(x2.error());
  const auto& [d, c1, c2] = *x2;
  RatUniPoly s1 = mul(c1, e1), s2 = mul(c1, e2);
  // Composition takes u = u1·u2/d² with d = gcd(u1, u2, v1 + v2). Doubling u = x - 3, v = 5 gives
  // d = 1 and u = (x - 3)²; adding v = -5 instead gives d = x - 3 and u = 1, the identity.
  auto [uq, ur] = divide(mul(d1.u, d2.u), mul(d, d));
  if (stop) return curve_stopped(*stop);
  if (!ur.empty()) return curve_declined();
  RatUniPoly u = qgcd::monic(uq);
  RatUniPoly t = qgcd::add(qgcd::add(mul(mul(s1, d1.u), d2.v), mul(mul(s2, d2.u), d1.v)),
                           mul(c2, qgcd::add(mul(d1.v, d2.v), c.F)));
  // This division is exact when v² ≡ F modulo u holds for both inputs; a remainder is answered by
  // declining.
  auto [vq, vr] = divide(t, d);
  if (stop) return curve_stopped(*stop);
  if (!vr.empty()) return curve_declined();
  RatUniPoly v = reduce(vq, u);
  if (stop) return curve_stopped(*stop);
  // Each step replaces u by (F - v²)/u and v by -v. With deg F = 2g + 1 and deg v < deg u the
  // degree falls: for g = 2 and deg u = 4, F - v² has degree at most 6, so the new u has degree at
  // most 2.
  while (qgcd::degree(u) > static_cast<int64_t>(c.g)) {
    if (auto s = budget::poll(); !s) return curve_stopped(s.error());
    auto [q, r] = divide(qgcd::sub(c.F, mul(v, v)), u);
    if (stop) return curve_stopped(*stop);
    if (!r.empty()) return curve_declined();
    RatUniPoly u2 = qgcd::monic(q);
    // This test also guarantees that the loop ends.
    if (qgcd::degree(u2) >= qgcd::degree(u)) return curve_declined();  // no progress: not an odd-degree model
    v = reduce(qgcd::scale(v, Rational(-1, 1)), u2);
    if (stop) return curve_stopped(*stop);
    u = std::move(u2);
  }
  u = qgcd::monic(u);
  v = reduce(v, u);
  if (stop) return curve_stopped(*stop);
  return Pair{std::move(u), std::move(v)};
}

// Folds a declined addition and a budget stop into the same nullopt; checked_cantor_add keeps them
// apart.
std::optional<Pair> cantor_add(const Curve& c, const Pair& d1, const Pair& d2) {
  auto r = checked_cantor_add(c, d1, d2);
  if (!r) return std::nullopt;
  return std::move(*r);
}

CurveResult<Pair> scalar_mul(const Curve& c, uint64_t n, const Pair& d) {
  if (n > kMaxExactMultiple) return curve_declined();
  // The default Pair has to be the identity, as it is the first addend and the answer for n = 0.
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
    // No doubling follows the last bit, as its result would go unused yet still be charged. For n
    // = 5 the base goes d, 2d, 4d and the result d, then 5d.
    if (n) {
      auto b = checked_cantor_add(c, base, base);
      if (!b) return b;
      base = std::move(*b);
    }
  }
  return result;
}

}  // namespace tessaryn::mumford
