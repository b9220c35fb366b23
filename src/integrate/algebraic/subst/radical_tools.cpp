/*
 * Gives the substitution routes exact algebra on expression trees and rationals, and one
 * floating-point helper that picks test intervals. The two tree rewriters are memoised walks in
 * which a node that does not fit makes its parents fail too, so the caller gets a complete result
 * or nothing. The rational point search builds on the exact square root, and the polynomial reader
 * on the map product.
 */
#include "integrate/algebraic/subst/radical_tools.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "integrate/algebraic/subst/route_support.h"
#include "kernel/id_hash.h"

namespace tessaryn {
namespace radical_subst {

// Multiplies term by term and adds coefficients that meet at one exponent: (1 + g)(2 + 3g) gives
// 2, 3 + 2 and 3 at exponents 0, 1 and 2. No degree limit is checked here, so coefficients_in
// checks it before each call. An empty map is zero and gives an empty product.
PolyMap poly_map_mul(const PolyMap& a, const PolyMap& b, ExprPool& pool) {
  PolyMap out;
  for (const auto& [i, ca] : a)
    for (const auto& [j, cb] : b) {
      const ExprId p = pool.mul({ca, cb});
      auto [it, fresh] = out.emplace(i + j, p);
      if (!fresh) it->second = pool.add({it->second, p});
    }
  return out;
}

std::optional<PolyMap> coefficients_in(ExprId e, ExprId g, ExprPool& pool) {
  if (pool.depth(e) > subst::detail::kMaxWalkDepth) return std::nullopt;
  auto degree = [](const PolyMap& m) { return m.empty() ? uint64_t{0} : m.rbegin()->first; };
  return subst::detail::memo_rewrite<std::optional<PolyMap>>(e, [&](ExprId id, auto& go) -> std::optional<PolyMap> {
    std::optional<PolyMap> r;
    // The generator is matched as a whole node, before its kind is looked at.
    if (id == g) {
      r = PolyMap{{1, pool.integer_i32(1)}};
    } else if (!pool.contains_free(id, g)) {
      r = PolyMap{{0, id}};
    } else {
      const ExprData& d = pool.node(id);
      if (d.kind() == Kind::Add) {
        PolyMap acc;
        bool ok = true;
        for (ExprId t : d.args()) {
          auto m = go(t);
          if (!m) { ok = false; break; }
          for (const auto& [k, c] : *m) {
            auto [it, fresh] = acc.emplace(k, c);
            if (!fresh) it->second = pool.add({it->second, c});
          }
        }
        if (ok) r = std::move(acc);
      } else if (d.kind() == Kind::Mul) {
        PolyMap acc{{0, pool.integer_i32(1)}};
        bool ok = true;
        for (ExprId t : d.args()) {
          auto m = go(t);
          // The degree is checked before multiplying, so no oversized product is ever built.
          if (!m || degree(acc) + degree(*m) > kMaxPolyMapExponent) { ok = false; break; }
          acc = poly_map_mul(acc, *m, pool);
        }
        if (ok) r = std::move(acc);
      } else if (d.kind() == Kind::Pow) {
        const ExprData& k = pool.node(d.exp());
        if (k.kind() == Kind::Integer && k.integer().sign() >= 0 && k.integer().fits_i64()) {
          const int64_t n = mpz_get_si(k.integer().get());
          auto b = go(d.base());
          // Dividing the limit avoids an overflow in degree·n: degree 3 passes with n = 85 (256/85
          // = 3) and fails with n = 86 (256/86 = 2). The test n == 0 comes first to keep the
          // division defined; the result is then the constant 1.
          if (b && (n == 0 || degree(*b) <= kMaxPolyMapExponent / static_cast<uint64_t>(n))) {
            PolyMap acc{{0, pool.integer_i32(1)}};
            for (int64_t i = 0; i < n; ++i) acc = poly_map_mul(acc, *b, pool);
            r = std::move(acc);
          }
        }
      }
    }
    return r;
  });
}

std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  if (q.is_zero()) return Rational(0, 1);
  // Numerator and denominator are tested separately, which is conclusive for a fraction in lowest
  // terms: 4/9 gives 2/3, 2/9 gives nothing.
  if (!mpz_perfect_square_p(q.num_ptr()) || !mpz_perfect_square_p(q.den_ptr())) return std::nullopt;
  Integer s, r;
  mpz_sqrt(s.get(), q.num_ptr());
  mpz_sqrt(r.get(), q.den_ptr());
  return Rational(s, r);
}

std::optional<std::pair<Rational, Rational>> conic_rational_point(const Rational& A, const Rational& B,
                                                                  const Rational& C, const Rational& delta) {
  // delta is taken from the caller and not recomputed. For t^2 - 1 it is 4, so the point is ((2 -
  // 0)/2, 0) = (1, 0).
  if (auto s = rational_sqrt(delta); s && !A.is_zero())
    return std::pair{(*s - B) / (Rational(2, 1) * A), Rational(0, 1)};
  // Integers are tried first, then growing denominators, at most 12·289 candidates. For t^2 + 1
  // the search ends at (0, 1). Finding nothing does not prove that the conic has no rational
  // point.
  for (long d = 1; d <= 12; ++d)
    for (long k = -144; k <= 144; ++k) {
      const Rational t(k, d);
      const Rational v = A * t * t + B * t + C;
      if (v.sign() <= 0) continue;
      if (auto y = rational_sqrt(v)) return std::pair{t, *y};
    }
  return std::nullopt;
}

}  // namespace radical_subst

namespace log_case {

// The points must be in ascending order, since the first and last point of a run are taken as its
// ends. A run from 0 to 1 becomes [0.12, 0.88]; a run of a single point has no width and is
// dropped.
std::vector<Interval> admissible_intervals(const std::vector<double>& points,
                                           const std::function<bool(double)>& predicate) {
  std::vector<Interval> out;
  bool in_run = false;
  double s = 0, t = 0;
  auto close = [&] {
    if (!in_run) return;
    // The condition is known only at the samples, so the margin keeps the interval away from the
    // ends of the run.
    const double delta = (t - s) * 0.12;
    const double lo = s + delta, hi = t - delta;
    if (hi - lo > 0.2) out.push_back({lo, hi});
    in_run = false;
  };
  for (double p : points) {
    if (predicate(p)) {
      if (!in_run) {
        in_run = true;
        s = p;
      }
      t = p;
    } else {
      close();
    }
  }
  // A run that reaches the last point has no failing point after it to close it.
  close();
  std::stable_sort(out.begin(), out.end(),
                   [](const Interval& a, const Interval& b) { return a.hi - a.lo > b.hi - b.lo; });
  if (out.size() > 3) out.resize(3);
  return out;
}

std::optional<ExprId> rewrite_through_radicand(ExprId e, ExprId x, ExprId P, int64_t n, ExprId u, ExprPool& pool) {
  if (pool.depth(e) > subst::detail::kMaxWalkDepth || n < 1) return std::nullopt;
  auto power_of_u = [&](const Rational& r) -> std::optional<ExprId> {
    // The power is built from a 32-bit integer, so the range is checked before narrowing.
    if (!r.is_integer() || !mpz_fits_sint_p(r.num_ptr())) return std::nullopt;
    return pool.pow(u, pool.integer_i32(static_cast<int32_t>(mpz_get_si(r.num_ptr()))));
  };
  return subst::detail::memo_rewrite<std::optional<ExprId>>(e, [&](ExprId id, auto& go) -> std::optional<ExprId> {
    std::optional<ExprId> r;
    const ExprData& d = pool.node(id);
    // P has to be recognised before it is taken apart, otherwise the walk would reach the x inside
    // it and fail.
    if (id == P) {
      r = power_of_u(Rational(n, 1));
    } else if (!pool.contains_free(id, x)) {
      r = id;
    } else if (id == x) {
      r = std::nullopt;
    } else if (d.kind() == Kind::Add || d.kind() == Kind::Mul) {
      if (auto ops = subst::detail::map_operands(d.args(), go)) r = subst::detail::rebuild(d, std::move(*ops), pool);
    } else if (d.kind() == Kind::Pow) {
      // Powers of P are read directly so that the exponents multiply: with n = 2, P^(3/2) becomes
      // u^3, while P^(1/3) would need u^(2/3) and gives nothing.
      if (d.base() == P) {
        const ExprData& k = pool.node(d.exp());
        if (k.kind() == Kind::Integer) r = power_of_u(Rational(k.integer()) * Rational(n, 1));
        else if (k.kind() == Kind::Rational) r = power_of_u(k.rational() * Rational(n, 1));
      } else if (!pool.contains_free(d.exp(), x)) {
        // Any other base is rewritten by itself under an unchanged exponent; an exponent that
        // contains x leaves the result empty.
        if (auto b = go(d.base())) r = pool.pow(*b, d.exp());
      }
    } else if (d.kind() == Kind::Func && d.args().size() == 1 && d.args()[0] == P) {
      // The root must divide n: with n = 6, sqrt(P) is u^3 and cbrt(P) is u^2, but with n = 2
      // cbrt(P) gives nothing. Any other function that contains x gives nothing as well.
      if (d.name() == "sqrt" && n % 2 == 0) r = power_of_u(Rational(n / 2, 1));
      else if (d.name() == "cbrt" && n % 3 == 0) r = power_of_u(Rational(n / 3, 1));
    }
    return r;
  });
}

}  // namespace log_case
}  // namespace tessaryn
