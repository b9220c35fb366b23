/*
 * Builds exact complex-rational arithmetic up to polynomial division and truncated series. The
 * functions rest on mul and div, and zero tests are exact, so trimming and loop ends need no
 * tolerance. Products and division return trimmed polynomials, while the derivative and the series
 * functions leave trailing zeros in place because there the length carries meaning. taylor_coeffs
 * turns a polynomial into a series at a point, the form that series_inverse and series_mul work
 * on.
 */
#include "poly/gauss.h"

#include <algorithm>

#include "base/panic.h"

namespace tessaryn::gauss {

GaussRational mul(const GaussRational& a, const GaussRational& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Multiplies by the conjugate of b; n is a sum of two rational squares, so it is 0 only for b = 0.
// (1 + 2i) / (3 + 4i) gives 11/25 + 2/25 i.
std::optional<GaussRational> div(const GaussRational& a, const GaussRational& b) {
  const Rational n = b.re * b.re + b.im * b.im;
  if (n.is_zero()) return std::nullopt;
  return GaussRational{(a.re * b.re + a.im * b.im) / n, (a.im * b.re - a.re * b.im) / n};
}

GaussPoly trim_poly(GaussPoly a) {
  if (a.empty()) a.emplace_back();
  while (a.size() > 1 && a.back().is_zero()) a.pop_back();
  return a;
}

GaussPoly linear_factor(const GaussRational& p) { return {-p, GaussRational::one()}; }

GaussPoly poly_mul(const GaussPoly& a, const GaussPoly& b) {
  // An empty operand counts as zero; two of them would wrap the size below.
  if (a.empty() || b.empty()) return trim_poly({});
  GaussPoly out(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] = out[i + j] + mul(a[i], b[j]);
  }
  return trim_poly(std::move(out));
}

GaussPoly poly_pow(const GaussPoly& a, uint32_t e) {
  GaussPoly acc{GaussRational::one()};
  GaussPoly base = a;
  while (e > 0) {
    if (e & 1u) acc = poly_mul(acc, base);
    // Leaves before a last squaring that nothing would use: e = 5 multiplies acc by a and a^4 and
    // never forms a^8.
    if (e < 2) break;
    base = poly_mul(base, base);
    e /= 2;
  }
  return acc;
}

std::pair<GaussPoly, GaussPoly> poly_divrem(const GaussPoly& f, const GaussPoly& g) {
  GaussPoly num = trim_poly(f);
  const GaussPoly den = trim_poly(g);
  if (den.size() == 1 && den[0].is_zero()) panic("division by zero");
  const std::size_t b = den.size() - 1;
  const std::size_t d = num.size() - 1;
  if (d < b) return {GaussPoly{}, std::move(num)};
  GaussPoly quot(d - b + 1);
  GaussPoly rem = std::move(num);
  const GaussRational& lc = den.back();
  // Each pass cancels the top coefficient exactly, so the trim shortens rem. The zero test is
  // needed for a constant divisor: [0] still has size 1 and would satisfy the degree test for
  // ever.
  while (!(rem.size() == 1 && rem[0].is_zero()) && rem.size() - 1 >= b) {
    const std::size_t t = rem.size() - 1;
    std::optional<GaussRational> q = div(rem[t], lc);
    if (!q) panic("division by zero");
    for (std::size_t j = 0; j <= b; ++j) rem[t - b + j] = rem[t - b + j] - mul(*q, den[j]);
    quot[t - b] = std::move(*q);
    rem = trim_poly(std::move(rem));
  }
  return {trim_poly(std::move(quot)), trim_poly(std::move(rem))};
}

GaussRational poly_eval(const GaussPoly& a, const GaussRational& p) {
  GaussRational v;
  for (std::size_t k = a.size(); k-- > 0;) v = mul(v, p) + a[k];
  return v;
}

GaussPoly poly_derivative(const GaussPoly& a) {
  if (a.size() <= 1) return {};
  GaussPoly out;
  out.reserve(a.size() - 1);
  for (std::size_t k = 1; k < a.size(); ++k) {
    const Rational f(static_cast<long>(k), 1);
    out.push_back({a[k].re * f, a[k].im * f});
  }
  return out;
}

GaussPoly taylor_coeffs(const GaussPoly& a, const GaussRational& p, uint32_t n) {
  GaussPoly out;
  out.reserve(std::size_t{n} + 1);
  // At step k, f is the k-th derivative and m is k!. For x^2 at p = 3, n = 2 the entries are 9, 6
  // and 2/2 = 1. Past the degree f is empty and evaluates to 0, so the result still has n + 1
  // entries.
  GaussPoly f = a;
  Rational m(1, 1);
  for (uint32_t k = 0; k <= n; ++k) {
    const GaussRational v = poly_eval(f, p);
    out.push_back({v.re / m, v.im / m});
    m *= Rational(static_cast<long>(k) + 1, 1);
    f = poly_derivative(f);
    // Ends the loop before ++k, which would wrap to 0 if n were the largest uint32_t.
    if (k == n) break;
  }
  return out;
}

std::optional<GaussPoly> series_inverse(const GaussPoly& c) {
  if (c.empty() || c[0].is_zero()) return std::nullopt;
  GaussPoly b(c.size());
  std::optional<GaussRational> b0 = div(GaussRational::one(), c[0]);
  if (!b0) return std::nullopt;
  b[0] = std::move(*b0);
  // Solves c * b = 1 term by term: coefficient k of the product must vanish, so b[k] = -(c[1]
  // b[k-1] + ... + c[k] b[0]) / c[0]. [1, -1, 0] gives [1, 1, 1].
  for (std::size_t k = 1; k < c.size(); ++k) {
    GaussRational s;
    for (std::size_t j = 1; j <= k; ++j) s = s + mul(c[j], b[k - j]);
    std::optional<GaussRational> q = div(-s, c[0]);
    if (!q) return std::nullopt;
    b[k] = std::move(*q);
  }
  return b;
}

GaussPoly series_mul(const GaussPoly& a, const GaussPoly& b) {
  // Terms beyond the longer operand are dropped, and missing ones in the shorter count as 0: [1,
  // 1] times [1, 1] gives [1, 2].
  const std::size_t len = std::max(a.size(), b.size());
  GaussPoly out(len);
  for (std::size_t k = 0; k < len; ++k)
    for (std::size_t j = 0; j <= k && j < a.size(); ++j)
      if (k - j < b.size()) out[k] = out[k] + mul(a[j], b[k - j]);
  return out;
}

}  // namespace tessaryn::gauss
