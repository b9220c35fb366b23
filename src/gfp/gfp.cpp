#include "gfp/gfp.h"

#include <algorithm>
#include <numeric>
#include <span>

namespace tessaryn::gfp {

uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t p) noexcept {
  if (p == 1) return 0;
  uint64_t r = 1;
  base %= p;
  while (e > 0) {
    if (e & 1) r = mul_mod(r, base, p);
    base = mul_mod(base, base, p);
    e >>= 1;
  }
  return r;
}

uint64_t inv_mod(uint64_t v, uint64_t m) noexcept {
  if (m == 0) return 0;
  // The remainders fit in 64 bits, the coefficients of v in 128.
  uint64_t r0 = m, r1 = v % m;
  __int128 t0 = 0, t1 = 1;
  if (r1 == 0) return 0;
  while (r1 != 0) {
    const uint64_t q = r0 / r1;
    const uint64_t r2 = r0 - q * r1;
    r0 = r1;
    r1 = r2;
    __int128 t2 = t0 - static_cast<__int128>(q) * t1;
    t0 = t1;
    t1 = t2;
  }
  // r0 is the last non-zero remainder; t0 its coefficient of v.
  __int128 x = t0 % static_cast<__int128>(m);
  if (x < 0) x += m;
  return static_cast<uint64_t>(x);
}

// --- multiplicative structure ---

namespace {

bool miller_rabin_base(uint64_t n, uint64_t d, unsigned s, uint64_t a) noexcept {
  uint64_t x = pow_mod(a % n, d, n);
  if (x == 1 || x == n - 1) return true;
  for (unsigned r = 1; r < s; ++r) {
    x = mul_mod(x, x, n);
    if (x == n - 1) return true;
  }
  return false;
}

uint64_t gcd_u64(uint64_t a, uint64_t b) noexcept { return std::gcd(a, b); }

// A non-trivial factor of the odd composite n (Pollard's rho, Brent's cycle
// search with batched gcds); the constants move on when a run fails.
uint64_t rho_factor(uint64_t n) {
  for (uint64_t c = 1;; ++c) {
    uint64_t y = 2, x = 2, q = 1, g = 1, ys = 2;
    const uint64_t m = 128;
    uint64_t r = 1;
    auto f = [&](uint64_t v) { return add_mod(mul_mod(v, v, n), c % n, n); };
    do {
      x = y;
      for (uint64_t i = 0; i < r; ++i) y = f(y);
      uint64_t k = 0;
      do {
        ys = y;
        for (uint64_t i = 0; i < std::min(m, r - k); ++i) {
          y = f(y);
          q = mul_mod(q, x > y ? x - y : y - x, n);
        }
        g = gcd_u64(q, n);
        k += m;
      } while (k < r && g == 1);
      r <<= 1;
    } while (g == 1);
    if (g == n) {
      do {
        ys = f(ys);
        g = gcd_u64(x > ys ? x - ys : ys - x, n);
      } while (g == 1);
    }
    if (g != n) return g;
  }
}

void collect_factors(uint64_t n, std::vector<uint64_t>& out) {
  if (n == 1) return;
  if (is_prime_u64(n)) {
    out.push_back(n);
    return;
  }
  uint64_t d = rho_factor(n);
  collect_factors(d, out);
  collect_factors(n / d, out);
}

}  // namespace

bool is_prime_u64(uint64_t n) noexcept {
  if (n == 2 || n == 3 || n == 5 || n == 7) return true;
  if (n < 2 || n % 2 == 0 || n % 3 == 0 || n % 5 == 0) return false;
  uint64_t d = n - 1;
  unsigned s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  static constexpr uint64_t kSmallBases[] = {2, 3, 5, 7};
  static constexpr uint64_t kLargeBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  std::span<const uint64_t> bases = n < 3215031751ULL ? std::span<const uint64_t>(kSmallBases)
                                                       : std::span<const uint64_t>(kLargeBases);
  for (uint64_t a : bases) {
    if (a >= n) continue;
    if (!miller_rabin_base(n, d, s, a)) return false;
  }
  return true;
}


std::vector<uint64_t> distinct_prime_factors_u64(uint64_t n) {
  std::vector<uint64_t> out;
  if (n <= 1) return out;
  for (uint64_t q = 2; q < 1000 && q * q <= n; q += (q == 2 ? 1 : 2)) {
    if (n % q != 0) continue;
    out.push_back(q);
    while (n % q == 0) n /= q;
  }
  if (n > 1) collect_factors(n, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tessaryn::gfp
