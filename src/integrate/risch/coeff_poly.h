// Dense univariate polynomials over an exact coefficient field, one generic
// implementation for every field: sum, difference, product, scaling,
// division with remainder, the extended Euclidean algorithm and the inverse
// modulo a polynomial. Coefficients come first-term-first; results are
// trimmed; inputs need not be.
//
// A field F provides `Elem`, zero(), one(), is_zero(a), add, sub, mul and
// inv (nothing exactly for zero). A zero divisor is a broken invariant
// (panic); the routines never poll the budget.
#pragma once

#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "poly/ratfn.h"

namespace tessaryn::number_field {

struct RationalField {
  using Elem = Rational;
  Elem zero() const { return Rational(); }
  Elem one() const { return Rational(1, 1); }
  bool is_zero(const Elem& a) const { return a.is_zero(); }
  Elem add(const Elem& a, const Elem& b) const { return a + b; }
  Elem sub(const Elem& a, const Elem& b) const { return a - b; }
  Elem mul(const Elem& a, const Elem& b) const { return a * b; }
  std::optional<Elem> inv(const Elem& a) const {
    if (a.is_zero()) return std::nullopt;
    return Rational(1, 1) / a;
  }
};

struct RatFnField {
  using Elem = RatFn;
  Elem zero() const { return RatFn::from_i64(0); }
  Elem one() const { return RatFn::from_i64(1); }
  bool is_zero(const Elem& a) const { return a.num.empty(); }
  Elem add(const Elem& a, const Elem& b) const { return RatFn::add(a, b); }
  Elem sub(const Elem& a, const Elem& b) const { return RatFn::sub(a, b); }
  Elem mul(const Elem& a, const Elem& b) const { return RatFn::mul(a, b); }
  std::optional<Elem> inv(const Elem& a) const {
    return RatFn::recip(a);
  }
};

template <class F>
using Poly = std::vector<typename F::Elem>;

template <class F>
void trim_in_place(const F& f, Poly<F>& p) {
  while (!p.empty() && f.is_zero(p.back())) p.pop_back();
}

template <class F>
Poly<F> trimmed(const F& f, std::span<const typename F::Elem> p) {
  Poly<F> out(p.begin(), p.end());
  trim_in_place(f, out);
  return out;
}

template <class F>
Poly<F> poly_add(const F& f, std::span<const typename F::Elem> a, std::span<const typename F::Elem> b) {
  Poly<F> r(std::max(a.size(), b.size()), f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = f.add(r[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) r[i] = f.add(r[i], b[i]);
  trim_in_place(f, r);
  return r;
}

template <class F>
Poly<F> poly_sub(const F& f, std::span<const typename F::Elem> a, std::span<const typename F::Elem> b) {
  Poly<F> r(std::max(a.size(), b.size()), f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) r[i] = f.add(r[i], a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) r[i] = f.sub(r[i], b[i]);
  trim_in_place(f, r);
  return r;
}

template <class F>
Poly<F> poly_mul(const F& f, std::span<const typename F::Elem> a, std::span<const typename F::Elem> b) {
  if (a.empty() || b.empty()) return {};
  Poly<F> r(a.size() + b.size() - 1, f.zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (f.is_zero(a[i])) continue;
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = f.add(r[i + j], f.mul(a[i], b[j]));
  }
  trim_in_place(f, r);
  return r;
}

template <class F>
Poly<F> poly_scale(const F& f, std::span<const typename F::Elem> a, const typename F::Elem& c) {
  if (a.empty() || f.is_zero(c)) return {};
  Poly<F> r;
  r.reserve(a.size());
  for (const auto& x : a) r.push_back(f.mul(x, c));
  trim_in_place(f, r);
  return r;
}

template <class F>
std::pair<Poly<F>, Poly<F>> poly_div_rem(const F& f, std::span<const typename F::Elem> a,
                                         std::span<const typename F::Elem> b_in) {
  const Poly<F> b = trimmed(f, b_in);
  if (b.empty()) panic("polynomial division by zero");
  std::optional<typename F::Elem> lambda = f.inv(b.back());
  if (!lambda) panic("leading coefficient of a field element is invertible");
  Poly<F> r = trimmed(f, a);
  const std::size_t db = b.size() - 1;
  if (r.empty() || r.size() - 1 < db) return {Poly<F>{}, std::move(r)};
  Poly<F> q(r.size() - db, f.zero());
  while (!r.empty() && r.size() - 1 >= db) {
    const std::size_t e = r.size() - 1;
    const typename F::Elem c = f.mul(r[e], *lambda);
    const std::size_t k = e - db;
    q[k] = f.add(q[k], c);
    for (std::size_t j = 0; j < b.size(); ++j) r[k + j] = f.sub(r[k + j], f.mul(c, b[j]));
    // The top coefficient is exactly zero now; drop it even if a field's
    // zero test were to see a non-canonical zero there.
    r.pop_back();
    trim_in_place(f, r);
  }
  trim_in_place(f, q);
  return {std::move(q), std::move(r)};
}

// (g, s, t) with s·a + t·b = g, g monic or zero.
template <class F>
std::tuple<Poly<F>, Poly<F>, Poly<F>> poly_ext_gcd(const F& f, std::span<const typename F::Elem> a,
                                                   std::span<const typename F::Elem> b) {
  Poly<F> r0 = trimmed(f, a), r1 = trimmed(f, b);
  Poly<F> s0{f.one()}, s1, t0, t1{f.one()};
  while (!r1.empty()) {
    auto [q, r] = poly_div_rem(f, std::span<const typename F::Elem>(r0), std::span<const typename F::Elem>(r1));
    r0 = std::exchange(r1, std::move(r));
    Poly<F> s2 = poly_sub<F>(f, s0, poly_mul<F>(f, q, s1));
    s0 = std::exchange(s1, std::move(s2));
    Poly<F> t2 = poly_sub<F>(f, t0, poly_mul<F>(f, q, t1));
    t0 = std::exchange(t1, std::move(t2));
  }
  if (r0.empty()) return {Poly<F>{}, std::move(s0), std::move(t0)};
  std::optional<typename F::Elem> lambda = f.inv(r0.back());
  if (!lambda) panic("nonzero leading coefficient of a field element is invertible");
  return {poly_scale<F>(f, r0, *lambda), poly_scale<F>(f, s0, *lambda), poly_scale<F>(f, t0, *lambda)};
}

// The inverse of a modulo m, reduced; nothing when gcd(a, m) is not 1.
template <class F>
std::optional<Poly<F>> poly_inverse_mod(const F& f, std::span<const typename F::Elem> a,
                                        std::span<const typename F::Elem> m) {
  auto [g, s, t] = poly_ext_gcd(f, a, m);
  if (g.size() != 1) return std::nullopt;
  return poly_div_rem<F>(f, s, m).second;
}

// The instances other code names.
inline std::vector<RatFn> poly_mul_ratfn(std::span<const RatFn> a, std::span<const RatFn> b) {
  return poly_mul(RatFnField{}, a, b);
}
inline std::pair<std::vector<RatFn>, std::vector<RatFn>> poly_div_rem_ratfn(std::span<const RatFn> a,
                                                                            std::span<const RatFn> b) {
  return poly_div_rem(RatFnField{}, a, b);
}
inline std::optional<std::vector<RatFn>> poly_inverse_mod_ratfn(std::span<const RatFn> a, std::span<const RatFn> m) {
  return poly_inverse_mod(RatFnField{}, a, m);
}

// Each numerator N times (L quo D), over one common denominator L.
inline std::vector<std::vector<RatFn>> numerators_over(
    std::span<const RatFn> l, std::span<const std::pair<std::vector<RatFn>, std::vector<RatFn>>> fractions) {
  std::vector<std::vector<RatFn>> out;
  out.reserve(fractions.size());
  for (const auto& [n, d] : fractions) out.push_back(poly_mul_ratfn(n, poly_div_rem_ratfn(l, d).first));
  return out;
}

}  // namespace tessaryn::number_field
