#include "fps/asymptotic_common.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tessaryn::fps::asymptotic_common {

namespace {

std::vector<uint64_t> divisors(uint64_t a) {
  std::vector<uint64_t> d;
  for (uint64_t j = 1; j * j <= a; ++j)
    if (a % j == 0) {
      d.push_back(j);
      if (j != a / j) d.push_back(a / j);
    }
  std::sort(d.begin(), d.end());
  return d;
}

}  // namespace

std::optional<std::pair<Rational, std::vector<Rational>>> rational_linear_factors(std::span<const Rational> p) {
  if (qpoly::is_zero(p)) return std::nullopt;
  RatUniPoly q = qpoly::monic(p);
  const Rational c = p[q.size() - 1];
  if (q.size() == 1) return std::pair{c, std::vector<Rational>{}};
  std::vector<Rational> roots;
  const Integer limit(static_cast<long>(int64_t{1} << 34));
  while (q.size() >= 2) {
    if (q[0].is_zero()) {
      roots.emplace_back(0, 1);
      q.erase(q.begin());
      continue;
    }
    const std::vector<Integer> ints = qpoly::to_integer_coefficients(q);
    const Integer a0 = ints.front().abs(), ad = ints.back().abs();
    if (!a0.fits_i64() || !ad.fits_i64() || a0 > limit || ad > limit) return std::nullopt;
    bool found = false;
    for (uint64_t u : divisors(static_cast<uint64_t>(a0.to_i64()))) {
      for (uint64_t v : divisors(static_cast<uint64_t>(ad.to_i64()))) {
        for (int sgn : {1, -1}) {
          const Rational r(static_cast<long>(u) * sgn, static_cast<long>(v));
          if (!qpoly::eval_at(q, r).is_zero()) continue;
          roots.push_back(r);
          q = qpoly::exquo(q, RatUniPoly{-r, Rational(1, 1)});
          found = true;
          break;
        }
        if (found) break;
      }
      if (found) break;
    }
    if (!found) return std::nullopt;
  }
  return std::pair{c, std::move(roots)};
}

std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c) {
  if (c.empty()) return std::nullopt;
  std::size_t d = c.size() - 1;
  while (d > 0 && std::fabs(c[d]) < 1e-300) --d;
  if (d == 0) return std::vector<ComplexRoot>{};
  using C = std::complex<double>;
  std::vector<double> m(d + 1);
  for (std::size_t i = 0; i <= d; ++i) m[i] = c[i] / c[d];
  std::vector<C> z(d);
  for (std::size_t j = 0; j < d; ++j) {
    const double th = 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(d) + 0.4;
    z[j] = C(0.4 + 0.9 * std::cos(th), 0.9 * std::sin(th));
  }
  for (int sweep = 0; sweep < 2000; ++sweep) {
    double largest = 0;
    for (std::size_t j = 0; j < d; ++j) {
      C D(1, 0);
      for (std::size_t k = 0; k < d; ++k)
        if (k != j) D *= z[j] - z[k];
      if (std::abs(D) < 1e-300) return std::nullopt;
      C p(m[d], 0);
      for (std::size_t i = d; i-- > 0;) p = p * z[j] + m[i];
      const C step = p / D;
      z[j] -= step;
      largest = std::max(largest, std::abs(step));
    }
    if (largest < 1e-14) {
      std::vector<ComplexRoot> out;
      for (const C& r : z) out.push_back({r.real(), r.imag()});
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace tessaryn::fps::asymptotic_common
