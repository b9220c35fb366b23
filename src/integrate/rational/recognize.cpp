/*
 * Tries to read a double as an exact constant by running through families of closed forms, from
 * plain numbers to sums of two square roots, and returns the first that fits. The single-term
 * families divide the value by a candidate radical and hand the quotient to a continued-fraction
 * search. The two-term families loop over small coefficients and test whether what remains is
 * close to an integer. The order matters, since an earlier, simpler form wins, and the denominator
 * bounds shrink from family to family.
 */
#include "integrate/rational/recognize.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tessaryn::elliptic_output {
namespace {

std::vector<int> squarefree_list() {
  std::vector<int> out;
  for (int n = 2; n <= 50; ++n) {
    bool sf = true;
    for (int k = 2; k * k <= n; ++k)
      if (n % (k * k) == 0) sf = false;
    if (sf) out.push_back(n);
  }
  return out;
}

// Skips bases whose fourth root has a simpler form: 9^(1/4) is √3, and 32^(1/4) is 2·2^(1/4). 12
// stays, since 2⁴ does not divide it.
std::vector<int> fourth_root_bases() {
  std::vector<int> out;
  for (int n = 2; n <= 50; ++n) {
    const int r = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
    if (r * r == n) continue;
    bool ok = true;
    for (int j = 2; j * j * j * j <= n; ++j)
      if (n % (j * j * j * j) == 0) ok = false;
    if (ok) out.push_back(n);
  }
  return out;
}

// Built on first use, in ascending order; the breaks in the last search of recognize_constant rely
// on that order.
const std::vector<int>& S() {
  static const std::vector<int> s = squarefree_list();
  return s;
}
const std::vector<int>& B4() {
  static const std::vector<int> b = fourth_root_bases();
  return b;
}

bool mul_ok(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add_ok(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// Continued-fraction convergents h/k of y ≥ 0 with k ≤ Q.
std::optional<std::pair<int64_t, int64_t>> cf(double y, int64_t Q) {
  // The seeds let h = a·h1 + h2 and k = a·k1 + k2 hold from step 0. For y = 0.75 the quotients 0,
  // 1, 3 give 0/1, 1/1 and 3/4, which is returned.
  int64_t h2 = 0, h1 = 1, k2 = 1, k1 = 0;
  double z = y;
  for (int step = 0; step < 48; ++step) {
    const double a = std::floor(z);
    if (!std::isfinite(a) || std::fabs(a) > 1e15) return std::nullopt;
    const int64_t ai = static_cast<int64_t>(a);
    int64_t t, h, k;
    if (!mul_ok(ai, h1, t) || !add_ok(t, h2, h)) return std::nullopt;
    if (!mul_ok(ai, k1, t) || !add_ok(t, k2, k)) return std::nullopt;
    // Denominators do not decrease from step to step, so once k passes Q no later convergent can
    // qualify.
    if (k < 1 || k > Q) return std::nullopt;
    if (std::fabs(static_cast<double>(h) / static_cast<double>(k) - y) <= (y + 1) * 1e-11) return std::pair{h, k};
    const double f = z - a;
    if (std::fabs(f) < 1e-15) return std::nullopt;
    z = 1 / f;
    h2 = h1;
    h1 = h;
    k2 = k1;
    k1 = k;
  }
  return std::nullopt;
}

ExprId sqrt_node(int n, ExprPool& pool) { return pool.func("sqrt", {pool.integer_i32(n)}); }

}  // namespace

bool is_zero_constant(ExprId id, const ExprPool& pool) {
  const ExprData& d = pool.node(id);
  if (d.kind() == Kind::Integer) return d.integer().is_zero();
  if (d.kind() == Kind::Rational) return d.rational().is_zero();
  return false;
}

ExprId scaled_radical(int64_t p, int64_t q, ExprId radical, ExprPool& pool) {
  if (p == q) return radical;
  if (p == -q) return pool.mul({pool.integer_i32(-1), radical});
  return pool.mul({pool.rational_i64_pair(p, q), radical});
}

std::optional<ExprId> recognize_constant(ExprPool& pool, double v) {
  if (!std::isfinite(v)) return std::nullopt;
  if (std::fabs(v) <= 2147483647.0 && v == std::floor(v)) return pool.integer_i32(static_cast<int32_t>(v));
  const int sv = v < 0 ? -1 : 1;
  // Whole numbers beyond the 32-bit range also land here, with denominator 1. The bound does not
  // let √2 through: its convergent with denominator 2378 is still about 6e-8 off.
  if (auto r = cf(std::fabs(v), 4096)) return pool.rational_i64_pair(sv * r->first, r->second);
  for (int n : S()) {
    const double y = v / std::sqrt(static_cast<double>(n));
    if (!std::isfinite(y)) continue;
    if (auto r = cf(std::fabs(y), 256)) return scaled_radical((y < 0 ? -1 : 1) * r->first, r->second, sqrt_node(n, pool), pool);
  }
  for (int b : B4()) {
    const double r4 = std::pow(static_cast<double>(b), 0.25);
    double y = v / r4;
    if (std::isfinite(y)) {
      if (auto r = cf(std::fabs(y), 64))
        return scaled_radical((y < 0 ? -1 : 1) * r->first, r->second,
                              pool.pow(pool.integer_i32(b), pool.rational_i32(1, 4)), pool);
    }
    y = v * r4;
    if (!std::isfinite(y)) continue;
    if (auto r = cf(std::fabs(y), 64))
      return scaled_radical((y < 0 ? -1 : 1) * r->first, r->second,
                            pool.pow(pool.integer_i32(b), pool.rational_i32(-1, 4)), pool);
  }
  for (int d = 1; d <= 24; ++d) {
    for (int e : S()) {
      const double se = std::sqrt(static_cast<double>(e));
      for (int k = -32; k <= 32; ++k) {
        if (k == 0) continue;
        // If v = u/d + (k/d)·√e, then w is the integer u up to rounding. For 1.6180339887… the
        // match comes at d = 2, e = 5, k = 1 with u = 1, giving 1/2 + (1/2)·√5.
        const double w = v * d - k * se;
        const double u = std::round(w);
        if (std::fabs(u) <= 1e9 && std::fabs(w - u) <= (std::fabs(v * d) + 1) * 1e-11)
          return pool.add({pool.rational_i64_pair(static_cast<int64_t>(u), d), scaled_radical(k, d, sqrt_node(e, pool), pool)});
      }
    }
  }
  for (int l = 1; l <= 16; ++l) {
    for (std::size_t ia = 0; ia < S().size(); ++ia) {
      const int a = S()[ia];
      if (a >= 31) break;
      for (std::size_t ib = ia + 1; ib < S().size(); ++ib) {
        const int b = S()[ib];
        if (b > 30) break;
        for (int i = -24; i <= 24; ++i) {
          if (i == 0) continue;
          const double w = (v * l - i * std::sqrt(static_cast<double>(b))) / std::sqrt(static_cast<double>(a));
          const double r = std::round(w);
          // r = 0 would leave a single radical, which belongs to the earlier families. For √2 + √3
          // the match is l = 1, a = 2, b = 3, i = 1, r = 1.
          if (r != 0 && std::fabs(r) <= 1e9 && std::fabs(w - r) <= (std::fabs(v * l) + 1) * 1e-11)
            return pool.add({scaled_radical(static_cast<int64_t>(r), l, sqrt_node(a, pool), pool),
                             scaled_radical(i, l, sqrt_node(b, pool), pool)});
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessaryn::elliptic_output
