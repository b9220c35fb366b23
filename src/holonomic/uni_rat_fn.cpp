/*
 * Does exact arithmetic on quotients of dense rational polynomials, cancelling common factors at
 * each step so that sizes stay small. Sums and products cancel through poly_gcd and finish in
 * from_num_den, which takes no gcd, so their results are reduced only if their operands were. The
 * plain variants, recip and shift finish in normalize, which takes a full gcd. Powers and
 * q-Pochhammer products are loops over mul. The field meter is the shared state: it is asked
 * before the heavy steps, and a zero returned on its refusal looks like a real zero, so callers
 * must check the meter before using a result.
 */
#include "holonomic/uni_rat_fn.h"

#include <algorithm>

#include "budget/budget.h"
#include "holonomic/int_gcd.h"
#include "poly/qpoly.h"

namespace tessaryn::qfield {

namespace {

const Rational& one_q() {
  static const Rational one(1, 1);
  return one;
}

RatUniPoly trimmed(RatUniPoly p) {
  qpoly::trim(p);
  return p;
}

// Expects a trimmed polynomial: [1, 0] is not recognised as 1.
bool is_monic_one(const RatUniPoly& p) { return p.size() == 1 && p[0] == one_q(); }

// c must be non-zero, because mpq_inv divides by it. Callers pass the last coefficient of a
// trimmed, non-empty polynomial.
Rational reciprocal(const Rational& c) {
  Rational r;
  mpq_inv(r.get(), c.get());
  return r;
}

// The work of the products of two polynomials, in coefficient products
// (FieldMeter::work).
uint64_t product_work(std::size_t a, std::size_t b) { return static_cast<uint64_t>(a) * b; }

}  // namespace

UniRatFn UniRatFn::zero() { return {RatUniPoly{}, RatUniPoly{one_q()}}; }
UniRatFn UniRatFn::one() { return {RatUniPoly{one_q()}, RatUniPoly{one_q()}}; }

UniRatFn UniRatFn::from_const(Rational c) {
  if (c.is_zero()) return zero();
  return {RatUniPoly{std::move(c)}, RatUniPoly{one_q()}};
}

UniRatFn UniRatFn::from_poly(RatUniPoly p) { return {std::move(p), RatUniPoly{one_q()}}; }

UniRatFn UniRatFn::from_poly_normalized(RatUniPoly p) { return normalize(from_poly(std::move(p))); }

UniRatFn UniRatFn::from_num_den(RatUniPoly num, RatUniPoly den) {
  qpoly::trim(num);
  if (num.empty()) return zero();
  qpoly::trim(den);
  // Must come before the reads of den.back(), which is undefined on an empty vector.
  if (den.empty()) return {std::move(num), std::move(den)};
  if (den.back() == one_q()) return {std::move(num), std::move(den)};
  if (!FieldMeter::work(num.size() + den.size())) return zero();
  // Scaling both parts by the same constant keeps the value: 1/(2x) becomes (1/2)/x.
  const Rational inv = reciprocal(den.back());
  for (Rational& c : num) c *= inv;
  for (Rational& c : den) c *= inv;
  qpoly::trim(num);
  qpoly::trim(den);
  return {std::move(num), std::move(den)};
}

UniRatFn UniRatFn::normalize(UniRatFn f) {
  qpoly::trim(f.num);
  if (f.num.empty()) return zero();
  qpoly::trim(f.den);
  // The gcd and the two divisions by it.
  if (!FieldMeter::work(product_work(f.num.size() + f.den.size(), std::min(f.num.size(), f.den.size()) + 1)))
    return zero();
  const RatUniPoly g = qpoly::gcd(f.num, f.den);
  if (!g.empty() && !is_monic_one(g)) {
    if (auto q = qpoly::exact_div(f.num, g)) f.num = std::move(*q);
    if (auto q = qpoly::exact_div(f.den, g)) f.den = std::move(*q);
  }
  // Dividing by a monic gcd leaves the leading coefficient as it was, so the denominator may still
  // need scaling. The empty test keeps back() defined for a zero denominator.
  if (!f.den.empty() && f.den.back() != one_q()) {
    const Rational inv = reciprocal(f.den.back());
    for (Rational& c : f.num) c *= inv;
    for (Rational& c : f.den) c *= inv;
  }
  return f;
}

UniRatFn UniRatFn::add(const UniRatFn& a, const UniRatFn& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  if (!FieldMeter::work(product_work(a.num.size(), b.den.size()) + product_work(b.num.size(), a.den.size()) +
                        product_work(a.den.size(), b.den.size())))
    return zero();
  RatUniPoly g;
  // A constant denominator shares no factor, so g stays empty and the next test takes the coprime
  // branch.
  if (a.den.size() > 1 && b.den.size() > 1) g = poly_gcd(a.den, b.den);
  // With coprime denominators and reduced operands the cross sum is already in lowest terms. A gcd
  // of 1 returned by a halted meter also lands here, which is still correct but may be unreduced.
  if (qpoly::degree(g) <= 0) {
    return from_num_den(qpoly::add(qpoly::mul(a.num, b.den), qpoly::mul(b.num, a.den)), qpoly::mul(a.den, b.den));
  }
  auto ap = qpoly::exact_div(a.den, g);
  auto bp = qpoly::exact_div(b.den, g);
  if (!ap || !bp) return add_plain(a, b);
  // With a.den = g*ap and b.den = g*bp, the sum is s / (g*ap*bp). For 1/(x(x+1)) + 1/(x(x-1)), g =
  // x, ap = x+1 and bp = x-1, so s = 2x and t = x(x+1)(x-1).
  RatUniPoly s = qpoly::add(qpoly::mul(a.num, *bp), qpoly::mul(b.num, *ap));
  if (s.empty()) return zero();
  RatUniPoly t = qpoly::mul(a.den, *bp);
  // For reduced operands s has no factor in common with ap or bp beyond what g holds, so the
  // smaller gcd with g is enough. In the example h = x, leaving 2/((x+1)(x-1)).
  const RatUniPoly h = poly_gcd(s, g);
  if (qpoly::degree(h) >= 1) {
    auto sh = qpoly::exact_div(s, h);
    auto th = qpoly::exact_div(t, h);
    if (sh && th) return from_num_den(std::move(*sh), std::move(*th));
  }
  return from_num_den(std::move(s), std::move(t));
}

UniRatFn UniRatFn::add_plain(UniRatFn a, UniRatFn b) {
  if (!FieldMeter::work(product_work(a.num.size(), b.den.size()) + product_work(b.num.size(), a.den.size()) +
                        product_work(a.den.size(), b.den.size())))
    return zero();
  return normalize({qpoly::add(qpoly::mul(a.num, b.den), qpoly::mul(b.num, a.den)), qpoly::mul(a.den, b.den)});
}

// Only the numerator changes sign, so the denominator stays monic and the normal form is kept.
UniRatFn UniRatFn::neg(UniRatFn f) {
  for (Rational& c : f.num) mpq_neg(c.get(), c.get());
  return f;
}

UniRatFn UniRatFn::neg_ref(const UniRatFn& f) { return neg(f); }

UniRatFn UniRatFn::sub(const UniRatFn& a, const UniRatFn& b) { return add(a, neg_ref(b)); }

UniRatFn UniRatFn::mul(const UniRatFn& a, const UniRatFn& b) {
  if (a.is_zero() || b.is_zero()) return zero();
  if (!FieldMeter::work(product_work(a.num.size(), b.num.size()) + product_work(a.den.size(), b.den.size())))
    return zero();
  // Each operand is already reduced, so common factors can only lie between one numerator and the
  // other denominator. For x/(x+1) * (x+1)/x both pairs cancel to 1 before anything is multiplied.
  auto [an, bd] = cross_cancel(a.num, b.den);
  auto [bn, ad] = cross_cancel(b.num, a.den);
  return from_num_den(qpoly::mul(an, bn), qpoly::mul(ad, bd));
}

UniRatFn UniRatFn::mul_plain(const UniRatFn& a, const UniRatFn& b) {
  if (!FieldMeter::work(product_work(a.num.size(), b.num.size()) + product_work(a.den.size(), b.den.size())))
    return zero();
  return normalize({qpoly::mul(a.num, b.num), qpoly::mul(a.den, b.den)});
}

std::optional<UniRatFn> UniRatFn::div(const UniRatFn& a, const UniRatFn& b) {
  if (b.is_zero()) return std::nullopt;
  // Swapping the parts of b keeps them coprime; from_num_den only has to make the new denominator
  // monic.
  return mul(a, from_num_den(b.den, b.num));
}

std::optional<UniRatFn> UniRatFn::recip(const UniRatFn& f) {
  if (f.is_zero()) return std::nullopt;
  return normalize({f.den, f.num});
}

UniRatFn UniRatFn::shift(const UniRatFn& f, int64_t s) {
  if (s == 0) return f;
  // Horner's scheme in x + s: quadratic in the length of each polynomial.
  if (!FieldMeter::work(product_work(f.num.size(), f.num.size()) + product_work(f.den.size(), f.den.size())))
    return zero();
  const Rational beta(static_cast<long>(s), 1L);
  return normalize({qpoly::compose_linear(f.num, one_q(), beta), qpoly::compose_linear(f.den, one_q(), beta)});
}

// An absent result means a pole or a refusal by the meter. Poles are judged on the stored
// denominator, so an unreduced x/x has no value at 0.
std::optional<Rational> UniRatFn::eval_at(const UniRatFn& f, const Rational& r) {
  if (!FieldMeter::work(f.num.size() + f.den.size())) return std::nullopt;
  const Rational d = qpoly::eval_at(f.den, r);
  if (d.is_zero()) return std::nullopt;
  return qpoly::eval_at(f.num, r) / d;
}

UniRatFn UniRatFn::x_pow(int64_t a) {
  if (a == 0) return one();
  // Negating in unsigned arithmetic keeps the smallest int64_t defined. The vector below holds |a|
  // + 1 coefficients, so callers bound a first, as q_pochhammer does.
  const uint64_t m = a > 0 ? static_cast<uint64_t>(a) : 0 - static_cast<uint64_t>(a);
  RatUniPoly p(m + 1);
  p[m] = one_q();
  if (a > 0) return {std::move(p), RatUniPoly{one_q()}};
  return {RatUniPoly{one_q()}, std::move(p)};
}

UniRatFn UniRatFn::one_minus_x_pow(int64_t a) { return sub(one(), x_pow(a)); }

QPochhammerValue UniRatFn::q_pochhammer(int64_t c, int64_t d, int64_t n) {
  if (n == 0) return QPochhammerValue::of(one());
  if (n > kMaxPochhammerLength || n < -kMaxPochhammerLength) return QPochhammerValue::refused();
  // This local hides the reciprocal() helper for the rest of the function. The length check above
  // also makes the negation of n below safe.
  const bool reciprocal = n < 0;
  const int64_t count = reciprocal ? -n : n;
  UniRatFn acc = one();
  for (int64_t i = 0; i < count; ++i) {
    if (budget::stop_requested()) return QPochhammerValue::refused();
    // Factor i is 1 - x^(c + d i), or 1 - x^(c - d (i + 1)) for n < 0.
    int64_t step = 0, e = 0;
    const int64_t j = reciprocal ? i + 1 : i;
    if (__builtin_mul_overflow(d, j, &step)) return QPochhammerValue::refused();
    if (reciprocal ? __builtin_sub_overflow(c, step, &e) : __builtin_add_overflow(c, step, &e))
      return QPochhammerValue::refused();
    // Checked factor by factor: c = 2, d = -1, n = 5 gives exponents 2, 1, 0 and stops at the
    // third. An earlier exponent beyond the limit is refused before a later zero is reached.
    if (e == 0) return reciprocal ? QPochhammerValue::pole() : QPochhammerValue::of(zero());
    // A denser power than the field represents would not fit in memory.
    if (e > kMaxDenseExponent || e < -kMaxDenseExponent) return QPochhammerValue::refused();
    acc = mul(acc, one_minus_x_pow(e));
  }
  if (!reciprocal) return QPochhammerValue::of(std::move(acc));
  // No factor is zero, so the product is not and its reciprocal exists.
  return QPochhammerValue::of(from_num_den(std::move(acc.den), std::move(acc.num)));
}

std::optional<UniRatFn> UniRatFn::pow(const UniRatFn& r, int64_t n) {
  if (n == 0) return one();
  if (r.is_zero() || n > kMaxPowExponent || n < -kMaxPowExponent) return std::nullopt;
  // Inverting once up front lets the loop handle both signs: n = -2 multiplies 1/r twice.
  const UniRatFn base = n < 0 ? from_num_den(r.den, r.num) : r;
  const int64_t count = n < 0 ? -n : n;
  UniRatFn acc = one();
  for (int64_t i = 0; i < count; ++i) {
    if (budget::stop_requested()) return std::nullopt;
    acc = mul(acc, base);
  }
  return acc;
}

ExprId UniRatFn::to_expr(ExprPool& pool, ExprId var, const UniRatFn& f) {
  const ExprId n = qpoly::to_expr(f.num, var, pool);
  if (is_monic_one(f.den)) return n;
  const ExprId d = qpoly::to_expr(f.den, var, pool);
  return pool.mul({n, pool.pow(d, pool.integer_i32(-1))});
}

// --- helpers ---------------------------------------------------------------------

RatUniPoly poly_gcd(std::span<const Rational> a, std::span<const Rational> b) {
  const long da = qpoly::degree(a), db = qpoly::degree(b);
  if (da < 0) return qpoly::monic(b);
  if (db < 0) return qpoly::monic(a);
  if (da < 1 || db < 1) return {one_q()};
  // The integer forms (int_poly::gcd reports its own work).
  if (!FieldMeter::work(a.size() + b.size())) return {one_q()};
  // Clearing denominators changes each polynomial only by a constant factor, which the final monic
  // step removes: an integer gcd 2x + 1 comes back as x + 1/2.
  const IntPoly g = int_poly::gcd(qpoly::to_integer_coefficients(a), qpoly::to_integer_coefficients(b));
  RatUniPoly out;
  out.reserve(g.size());
  for (const Integer& c : g) out.emplace_back(c);
  return qpoly::monic(trimmed(std::move(out)));
}

std::pair<RatUniPoly, RatUniPoly> cross_cancel(std::span<const Rational> p, std::span<const Rational> q) {
  RatUniPoly pc(p.begin(), p.end()), qc(q.begin(), q.end());
  if (p.size() <= 1 || q.size() <= 1) return {std::move(pc), std::move(qc)};
  const RatUniPoly g = poly_gcd(p, q);
  if (qpoly::degree(g) >= 1) {
    if (!FieldMeter::work(product_work(p.size() + q.size(), g.size()))) return {std::move(pc), std::move(qc)};
    auto pg = qpoly::exact_div(p, g);
    auto qg = qpoly::exact_div(q, g);
    // Both quotients are needed: dividing g out of one side alone would change the value of the
    // product that mul builds.
    if (pg && qg) return {std::move(*pg), std::move(*qg)};
  }
  return {std::move(pc), std::move(qc)};
}

}  // namespace tessaryn::qfield
