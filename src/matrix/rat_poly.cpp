#include "matrix/rat_poly.h"

#include "base/panic.h"
#include "poly/qpoly.h"

namespace tessaryn::rat_poly {

// The ring operations and the long division are those of the shared dense
// kernel in poly/qpoly.h; this file keeps the names the matrix code uses,
// its own zero-divisor message, and the routines the kernel does not have.

RatUniPoly trim(RatUniPoly p) {
  qpoly::trim(p);
  return p;
}

RatUniPoly from_constant(Rational c) {
  if (c.is_zero()) return {};
  RatUniPoly p;
  p.push_back(std::move(c));
  return p;
}

RatUniPoly x() {
  RatUniPoly p(2);
  p[1] = Rational(1, 1);
  return p;
}

RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::add(a, b); }

RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::sub(a, b); }

RatUniPoly neg(std::span<const Rational> a) { return qpoly::scale(a, Rational(-1, 1)); }

RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::mul(a, b); }

std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b) {
  if (qpoly::degree(b) < 0) panic("assertion failed: !b.is_zero()");
  return qpoly::div_rem(a, b);
}

RatUniPoly exquo(std::span<const Rational> a, std::span<const Rational> b) {
  auto [q, r] = div_rem(a, b);
  if (!r.empty()) panic("RatUniPoly::exquo: not divisible");
  return std::move(q);
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  RatUniPoly r0 = trim(RatUniPoly(a_in.begin(), a_in.end()));
  RatUniPoly r1 = trim(RatUniPoly(b_in.begin(), b_in.end()));
  if (r0.empty() && r1.empty()) return {RatUniPoly{}, from_constant(Rational(1, 1)), RatUniPoly{}};
  // s_i a + t_i b = r_i along the remainder sequence. The recursion
  // xgcd(a, b) = (t1, s1 - q t1, g) with (s1, t1, g) = xgcd(b, a rem b)
  // composes the same quotient steps, so its coefficients are these.
  RatUniPoly s0 = from_constant(Rational(1, 1)), t0;
  RatUniPoly s1, t1 = from_constant(Rational(1, 1));
  while (!r1.empty()) {
    auto [q, r2] = div_rem(r0, r1);
    RatUniPoly s2 = sub(s0, mul(q, s1));
    RatUniPoly t2 = sub(t0, mul(q, t1));
    r0 = std::move(r1);
    r1 = std::move(r2);
    s0 = std::move(s1);
    s1 = std::move(s2);
    t0 = std::move(t1);
    t1 = std::move(t2);
  }
  Rational inv = Rational(1, 1) / r0.back();
  return {qpoly::scale(s0, inv), qpoly::scale(t0, inv), qpoly::scale(r0, inv)};
}

std::expected<RatUniPoly, LinearAlgebraError> from_constant_expr(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Integer: return from_constant(Rational(n.integer()));
    case Kind::Rational: return from_constant(n.rational());
    case Kind::Add: {
      RatUniPoly sum;
      for (ExprId c : n.args()) {
        auto p = from_constant_expr(pool, c);
        if (!p) return p;
        sum = add(sum, *p);
      }
      return sum;
    }
    case Kind::Mul: {
      RatUniPoly prod = from_constant(Rational(1, 1));
      for (ExprId c : n.args()) {
        auto p = from_constant_expr(pool, c);
        if (!p) return p;
        prod = mul(prod, *p);
      }
      return prod;
    }
    default: return std::unexpected(LinearAlgebraError::of(LinearAlgebraError::Kind::NotRational));
  }
}

}  // namespace tessaryn::rat_poly

namespace tessaryn::mumford {

std::pair<qgcd::RatUniPoly, qgcd::RatUniPoly> from_point(const Rational& a, const Rational& b) {
  qgcd::RatUniPoly u;
  u.push_back(-a);
  u.push_back(Rational(1, 1));
  return {std::move(u), rat_poly::from_constant(b)};
}

}  // namespace tessaryn::mumford
