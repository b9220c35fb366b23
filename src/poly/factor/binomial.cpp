/*
 * Splits a two-term polynomial into its content, a power of x and scaled cyclotomic factors, with
 * no general factoriser involved. factor_binomial divides out the content, takes exact n-th roots
 * of both coefficients, and reads the factors off the divisors of n or 2n. A shape it cannot
 * handle, or a size it refuses, ends in an empty result, so nothing means declined and not
 * irreducible.
 */
#include "poly/factor/binomial.h"

#include <limits>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/poly_raw.h"

namespace tessaryn::binomial {

using flint::FlintPoly;

std::optional<Integer> exact_root(const Integer& n, uint64_t k) {
  if (n.is_zero()) return std::nullopt;
  if (n.is_one()) return Integer(1);
  // A root of at least 2 gives n >= 2^k, which has k + 1 bits, so a shorter n cannot be a k-th
  // power.
  if (n.bit_length() < k) return std::nullopt;
  Integer root;
  Integer rem;
  mpz_rootrem(root.get(), rem.get(), n.get(), static_cast<unsigned long>(k));
  if (!rem.is_zero()) return std::nullopt;
  return root;
}

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace

std::optional<poly::IntFactorization> factor_binomial(const FlintPoly& f) {
  const uint64_t len = f.length();
  if (len < 2) return std::nullopt;
  const uint64_t m = len - 1;
  // Stops at m at the latest, where the leading coefficient is non-zero; k == m then means a
  // single term.
  uint64_t k = 0;
  while (f.coeff_is_zero(k)) ++k;
  if (k == m) return std::nullopt;
  for (uint64_t i = k + 1; i < m; ++i)
    if (!f.coeff_is_zero(i)) return std::nullopt;
  const Integer A = f.coeff(m);
  const Integer B = f.coeff(k);
  Integer g = A.gcd(B);
  // The content takes the sign of A so that a > 0, as exact_root requires. For -2x^3 + 16: g = -2,
  // a = 1, b = -8, n = 3, r1 = 1, r2 = 2, and the factors are x - 2 and x^2 + 2x + 4.
  if (A.sign() < 0) g = -g;
  Integer a;
  Integer b;
  mpz_divexact(a.get(), A.get(), g.get());
  mpz_divexact(b.get(), B.get(), g.get());
  const uint64_t n = m - k;
  auto r1 = exact_root(a, n);
  if (!r1) return std::nullopt;
  auto r2 = exact_root(b.abs(), n);
  if (!r2) return std::nullopt;
  const bool plus = b.sign() > 0;

  // The primes of n by trial division (2, then the odd numbers).
  std::vector<std::pair<uint64_t, uint32_t>> primes;
  uint64_t rest = n;
  for (uint64_t c = 2; c * c <= rest; c = (c == 2 ? 3 : c + 2)) {
    uint32_t e = 0;
    while (rest % c == 0) {
      rest /= c;
      ++e;
    }
    if (e > 0) primes.emplace_back(c, e);
  }
  if (rest > 1) primes.emplace_back(rest, 1);
  // y^n + 1 = (y^2n - 1) / (y^n - 1), so its factors belong to the divisors of 2n that do not
  // divide n, those holding the full power of 2. For n = 6 these are 4 and 12. The 2 must stay
  // first, since primes[0] is read again below.
  if (plus) {
    if (!primes.empty() && primes[0].first == 2) {
      ++primes[0].second;
    } else {
      primes.insert(primes.begin(), {2, 1});
    }
  }
  // The divisors with their Euler phi.
  std::vector<std::pair<uint64_t, uint64_t>> divisors{{1, 1}};
  for (const auto& [p, e] : primes) {
    // Fixed before the loop, so powers of p multiply only divisors free of p.
    const std::size_t before = divisors.size();
    uint64_t pl = 1;
    for (uint32_t l = 1; l <= e; ++l) {
      const uint64_t phi_pl = pl * (p - 1);
      pl *= p;
      for (std::size_t i = 0; i < before; ++i)
        divisors.emplace_back(pl * divisors[i].first, phi_pl * divisors[i].second);
    }
  }
  std::vector<std::pair<uint64_t, uint64_t>> kept;
  if (plus) {
    const uint64_t two_t = uint64_t{1} << primes[0].second;
    for (const auto& d : divisors)
      if (d.first % two_t == 0) kept.push_back(d);
  } else {
    kept = std::move(divisors);
  }
  for (const auto& d : kept)
    if (d.second > 16777216) return std::nullopt;
  const bool unit_roots = r1->is_one() && r2->is_one();
  if (!unit_roots) {
    // A factor of degree phi has about phi coefficients of up to phi * width bits each. Saturation
    // keeps an overflowing estimate huge instead of wrapping to a small one.
    const uint64_t width = std::max(r1->bit_length(), r2->bit_length());
    uint64_t bits = 0;
    for (const auto& d : kept) bits = saturating_add(bits, saturating_mul(saturating_mul(d.second, d.second), width));
    if (!budget::check_alloc_bytes(bits / 8)) return std::nullopt;
  }
  poly::IntFactorization out;
  out.content = g;
  if (k > 0) {
    if (k > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    out.factors.emplace_back(FlintPoly::monomial(Integer(1), 1), static_cast<uint32_t>(k));
  }
  for (const auto& [e, phi] : kept) {
    FlintPoly c;
    fmpz_poly_cyclotomic(flint::raw(c), e);
    if (!unit_roots) {
      // r2^phi(e) * Phi_e(r1 x / r2): coefficient i times r1^i r2^(phi - i).
      std::vector<Integer> p1(phi + 1);
      std::vector<Integer> p2(phi + 1);
      p1[0] = Integer(1);
      p2[0] = Integer(1);
      for (uint64_t i = 1; i <= phi; ++i) {
        p1[i] = p1[i - 1] * *r1;
        p2[i] = p2[i - 1] * *r2;
      }
      for (uint64_t i = 0; i <= phi; ++i) {
        if (c.coeff_is_zero(i)) continue;
        c.set_coeff(i, c.coeff(i) * p1[i] * p2[phi - i]);
      }
    }
    out.factors.emplace_back(std::move(c), 1);
  }
  return out;
}

}  // namespace tessaryn::binomial
