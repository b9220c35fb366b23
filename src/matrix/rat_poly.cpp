#include "matrix/rat_poly.h"

#include <algorithm>

#include "base/panic.h"

namespace tessaryn::rat_poly {

namespace {

void trim_in_place(RatUniPoly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

RatUniPoly copy_trimmed(std::span<const Rational> a) {
  RatUniPoly out(a.begin(), a.end());
  trim_in_place(out);
  return out;
}

// p * c, trimmed.
RatUniPoly scaled(std::span<const Rational> p, const Rational& c) {
  RatUniPoly out;
  if (c.is_zero()) return out;
  out.reserve(p.size());
  for (const Rational& a : p) out.push_back(a * c);
  trim_in_place(out);
  return out;
}

}  // namespace

RatUniPoly trim(RatUniPoly p) {
  trim_in_place(p);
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

RatUniPoly add(std::span<const Rational> a, std::span<const Rational> b) {
  RatUniPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < a.size()) out[i] += a[i];
    if (i < b.size()) out[i] += b[i];
  }
  trim_in_place(out);
  return out;
}

RatUniPoly sub(std::span<const Rational> a, std::span<const Rational> b) {
  RatUniPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < a.size()) out[i] += a[i];
    if (i < b.size()) out[i] -= b[i];
  }
  trim_in_place(out);
  return out;
}

RatUniPoly neg(std::span<const Rational> a) {
  RatUniPoly out;
  out.reserve(a.size());
  for (const Rational& c : a) out.push_back(-c);
  trim_in_place(out);
  return out;
}

RatUniPoly mul(std::span<const Rational> a, std::span<const Rational> b) {
  if (a.empty() || b.empty()) return {};
  RatUniPoly out(a.size() + b.size() - 1);
  Rational t;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      mpq_mul(t.get(), a[i].get(), b[j].get());
      out[i + j] += t;
    }
  }
  trim_in_place(out);
  return out;
}

std::pair<RatUniPoly, RatUniPoly> div_rem(std::span<const Rational> a, std::span<const Rational> b_in) {
  const RatUniPoly b = copy_trimmed(b_in);
  if (b.empty()) panic("assertion failed: !b.is_zero()");
  RatUniPoly r = copy_trimmed(a);
  const std::size_t n = b.size();
  RatUniPoly q(r.size() >= n ? r.size() - n + 1 : 1);
  const Rational& lc = b.back();
  Rational t;
  while (!r.empty() && r.size() >= n) {
    const Rational c = r.back() / lc;
    const std::size_t s = r.size() - n;
    q[s] += c;
    for (std::size_t j = 0; j < n; ++j) {
      mpq_mul(t.get(), c.get(), b[j].get());
      r[s + j] -= t;
    }
    // The leading term cancels exactly; drop it and any zeros below it.
    trim_in_place(r);
  }
  trim_in_place(q);
  return {std::move(q), std::move(r)};
}

RatUniPoly exquo(std::span<const Rational> a, std::span<const Rational> b) {
  auto [q, r] = div_rem(a, b);
  if (!r.empty()) panic("RatUniPoly::exquo: not divisible");
  return std::move(q);
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> xgcd(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  RatUniPoly r0 = copy_trimmed(a_in);
  RatUniPoly r1 = copy_trimmed(b_in);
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
  return {scaled(s0, inv), scaled(t0, inv), scaled(r0, inv)};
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
