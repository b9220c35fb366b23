/*
 * Does exact arithmetic and differentiation on coefficient vectors over ℚ(x), modulo a monic
 * polynomial q in y. Both ways of building a field, from a general q and from a radicand, set up
 * the ring first and then fill in dy_, the derivative of y, which derivative later feeds into the
 * product rule. Arithmetic results pass through reduce, so they come back trimmed and shorter than
 * q. Inverses are delegated to ring_, which takes padded vectors, hence the conversions in both
 * directions.
 */
#include "integrate/risch/alg_function_field.h"

#include "integrate/risch/coeff_poly.h"
#include "integrate/risch/tower_field.h"

namespace tessaryn {

AlgField::Elem AlgField::trimmed(Elem a) {
  while (!a.empty() && a.back().is_zero()) a.pop_back();
  return a;
}

bool AlgField::is_zero(const Elem& a) {
  for (const RatFn& c : a)
    if (!c.is_zero()) return false;
  return true;
}

bool AlgField::eq(const Elem& a, const Elem& b) { return trimmed(a) == trimmed(b); }

std::optional<AlgField> AlgField::make_ratfn(std::vector<RatFn> q) {
  q = trimmed(std::move(q));
  // The size test comes first because q.size() - 1 would wrap for an empty vector. It also leaves
  // a nonzero leading coefficient for recip to invert.
  if (q.size() < 2 || q.size() - 1 > kMaxDegree) return std::nullopt;
  // Monic in y.
  const RatFn lead = q.back();
  q = RatFn::mul_each(q, *RatFn::recip(lead));
  exp_case::RadicalField ring = exp_case::RadicalField::with_modulus(q);
  AlgField f(q, std::move(ring));
  // y' = −q_x / q_y modulo q.
  Elem qx, qy;
  for (const RatFn& c : q) qx.push_back(tower_field::ratfn_derivative(c));
  for (std::size_t i = 1; i < q.size(); ++i)
    qy.push_back(RatFn::mul(q[i], RatFn::from_i64(static_cast<std::int64_t>(i))));
  // Until dy_ is set, f can serve reduce, mul and neg but not derivative. q = y² stops here: q_y =
  // 2y shares the factor y with q and has no inverse.
  auto inv_qy = number_field::poly_inverse_mod_ratfn(f.reduce(qy), q);
  if (!inv_qy) return std::nullopt;
  // For q = y² − x, q_x is −1 and the inverse of 2y is y/(2x), which gives y' = y/(2x).
  f.dy_ = f.neg(f.mul(f.reduce(qx), trimmed(*inv_qy)));
  return f;
}

std::optional<AlgField> AlgField::make(std::span<const RatUniPoly> q) {
  std::vector<RatFn> c;
  for (const RatUniPoly& p : q) c.push_back(RatFn::make(p, qgcd::one()));
  return make_ratfn(std::move(c));
}

std::optional<AlgField> AlgField::for_radical(std::uint32_t n, const RatUniPoly& a) {
  const RatUniPoly at = qgcd::trimmed(a);
  if (n == 0 || n > kMaxDegree || at.empty()) return std::nullopt;
  std::vector<RatFn> q(n + 1, RatFn::from_i64(0));
  q[0] = RatFn::neg(RatFn::make(at, qgcd::one()));
  q[n] = RatFn::from_i64(1);
  AlgField f(q, exp_case::RadicalField(n, at));
  // y' = (a'/(n·a))·y.
  const RatFn w = RatFn::make(qgcd::derivative(at), qgcd::scale(at, Rational(n, 1)));
  // With n = 1 the vector {0, w} is as long as q, so reduce replaces y by a and leaves a'.
  f.dy_ = f.reduce(Elem{RatFn::from_i64(0), w});
  return f;
}

AlgField::Elem AlgField::reduce(std::span<const RatFn> e) const {
  Elem t = trimmed(Elem(e.begin(), e.end()));
  if (t.size() <= degree()) return t;
  return trimmed(number_field::poly_div_rem_ratfn(t, q_).second);
}

AlgField::Elem AlgField::from_ring(const exp_case::RadicalField::Elem& e) { return trimmed(e); }

exp_case::RadicalField::Elem AlgField::to_ring(const Elem& e) const {
  exp_case::RadicalField::Elem out = reduce(e);
  out.resize(degree(), RatFn::from_i64(0));
  return out;
}

AlgField::Elem AlgField::from_i64(std::int64_t k) const { return reduce(Elem{RatFn::from_i64(k)}); }

AlgField::Elem AlgField::from_base(RatFn r) const { return reduce(Elem{std::move(r)}); }

AlgField::Elem AlgField::add(const Elem& a, const Elem& b) const {
  Elem out(std::max(a.size(), b.size()), RatFn::from_i64(0));
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i];
  for (std::size_t i = 0; i < b.size(); ++i) out[i] = RatFn::add(out[i], b[i]);
  return reduce(out);
}

AlgField::Elem AlgField::neg(const Elem& a) const {
  Elem out;
  out.reserve(a.size());
  for (const RatFn& c : a) out.push_back(RatFn::neg(c));
  return reduce(out);
}

AlgField::Elem AlgField::sub(const Elem& a, const Elem& b) const { return add(a, neg(b)); }

AlgField::Elem AlgField::scale(const Elem& a, const RatFn& c) const { return reduce(RatFn::mul_each(a, c)); }

AlgField::Elem AlgField::mul(const Elem& a, const Elem& b) const {
  if (is_zero(a) || is_zero(b)) return {};
  return reduce(number_field::poly_mul_ratfn(reduce(a), reduce(b)));
}

std::optional<AlgField::Elem> AlgField::inverse(const Elem& a) const {
  if (is_zero(a)) return std::nullopt;
  auto inv = ring_.inverse(to_ring(a));
  if (!inv) return std::nullopt;
  Elem r = from_ring(*inv);
  // A zero divisor can slip through the elimination only as a wrong answer;
  // the product decides.
  if (!eq(mul(a, r), from_i64(1))) return std::nullopt;
  return r;
}

std::optional<AlgField::Elem> AlgField::pow(const Elem& a, std::int64_t k) const {
  // Bounding k first also guarantees that the negation below cannot overflow.
  if (k > kMaxPower || k < -kMaxPower) return std::nullopt;
  if (k == 0) return from_i64(1);
  Elem base = reduce(a);
  if (k < 0) {
    auto inv = inverse(base);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
    k = -k;
  }
  Elem acc = from_i64(1);
  // Binary powering: for k = 5, acc takes base, skips base², then takes base⁴. The last squaring
  // is left out because its result would go unused.
  while (k > 0) {
    if (k & 1) acc = mul(acc, base);
    k >>= 1;
    if (k > 0) base = mul(base, base);
  }
  return acc;
}

AlgField::Elem AlgField::gen_power(std::uint32_t i) const {
  Elem e(i + 1, RatFn::from_i64(0));
  e[i] = RatFn::from_i64(1);
  if (i < degree()) return e;
  return *pow(generator(), i);
}

AlgField::Elem AlgField::derivative(const Elem& a) const {
  const Elem e = reduce(a);
  Elem d;
  d.reserve(e.size());
  for (const RatFn& c : e) d.push_back(tower_field::ratfn_derivative(c));
  Elem di;  // Σ i·a_i·y^(i−1)
  for (std::size_t i = 1; i < e.size(); ++i)
    di.push_back(RatFn::mul(e[i], RatFn::from_i64(static_cast<std::int64_t>(i))));
  // With y² = x and a = x·y, d is y and di is x, so the sum is y + x·y/(2x) = 3y/2.
  return add(reduce(d), mul(trimmed(di), dy_));
}

}  // namespace tessaryn
