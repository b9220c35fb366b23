#include "nt/prime_proof.h"

#include <flint/ulong_extras.h>
#include <gmp.h>

#include <algorithm>

#include "flint/fmpz_bridge.h"
#include "gfp/gfp.h"
#include "nt/word_primes.h"

namespace tessaryn::nt {

namespace {

// q^e with e the exponent of the prime q in n - 1.
struct PrimePower {
  Integer q;
  Integer power;
};

// The bases of the Pocklington step, tried in this order.
constexpr unsigned long kBases[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47,
                                    53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113};

// Brent's variant of Pollard's rho with x -> x^2 + 1 from x = 2 on the
// composite m, the differences multiplied together and a gcd taken every
// kBatch steps: a factor 1 < d < m within `iterations` steps (taken from
// `left`), or nothing.
std::optional<Integer> rho_factor(const Integer& m, uint64_t& left) {
  constexpr uint64_t kBatch = 64;
  Integer x, y(2), saved, acc(1), t, d;
  auto step = [&](Integer& v) {
    mpz_mul(v.get(), v.get(), v.get());
    mpz_add_ui(v.get(), v.get(), 1);
    mpz_tdiv_r(v.get(), v.get(), m.get());
  };
  for (uint64_t r = 1; left > 0; r *= 2) {
    x = y;
    for (uint64_t i = 0; i < r && left > 0; ++i, --left) step(y);
    for (uint64_t k = 0; k < r && left > 0;) {
      saved = y;
      const uint64_t run = std::min({kBatch, r - k, left});
      for (uint64_t i = 0; i < run; ++i) {
        step(y);
        mpz_sub(t.get(), x.get(), y.get());
        mpz_mul(acc.get(), acc.get(), t.get());
        mpz_tdiv_r(acc.get(), acc.get(), m.get());
      }
      k += run;
      left -= run;
      mpz_gcd(d.get(), acc.get(), m.get());
      if (d.is_one()) continue;
      if (d != m) return d;
      // The batch met the cycle and a factor at once: one step at a time
      // from its start.
      for (uint64_t i = 0; i < run; ++i) {
        step(saved);
        mpz_sub(t.get(), x.get(), saved.get());
        mpz_gcd(d.get(), t.get(), m.get());
        if (!d.is_one()) break;
      }
      if (!d.is_one() && d != m) return d;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool reaches_cube_root(const Integer& f, const Integer& n) { return f * f * f >= n; }

std::optional<bool> attempt(const Integer& n, const PrimeProofLimits& limits, uint32_t depth);

// Whether the probable prime q > 2^64 (a factor of some n - 1) is proved
// prime by the n - 1 attempt on q one level deeper.
bool prove_factor(const Integer& q, const PrimeProofLimits& limits, uint32_t depth) {
  if (depth >= limits.max_depth) return false;
  const auto r = attempt(q, limits, depth + 1);
  return r && *r;
}

// The Pocklington step on the largest of the prime powers `known` (all
// dividing n - 1) until their product F reaches the cube root of n, then
// the cube-root criterion. One base serves all primes q it can: with
// y = a^((n-1)/F), a^(n-1) = y^F and a^((n-1)/q) = y^(F/q).
std::optional<bool> pocklington(const Integer& n, std::vector<PrimePower> known) {
  std::sort(known.begin(), known.end(), [](const PrimePower& a, const PrimePower& b) { return a.power > b.power; });
  Integer f(1);
  std::size_t used = 0;
  while (used < known.size() && !reaches_cube_root(f, n)) f *= known[used++].power;
  if (!reaches_cube_root(f, n)) return std::nullopt;
  const Integer n1 = n - Integer(1);
  Integer r;
  mpz_divexact(r.get(), n1.get(), f.get());
  std::vector<Integer> cofactors(used);  // F / q
  for (std::size_t i = 0; i < used; ++i) mpz_divexact(cofactors[i].get(), f.get(), known[i].q.get());
  std::vector<bool> witnessed(used, false);
  std::size_t open = used;
  Integer base, y, z, product(1);
  for (const unsigned long a : kBases) {
    if (open == 0) break;
    mpz_set_ui(base.get(), a);
    mpz_powm(y.get(), base.get(), r.get(), n.get());
    mpz_powm(z.get(), y.get(), f.get(), n.get());
    if (!z.is_one()) return false;  // a^(n-1) != 1: composite
    for (std::size_t i = 0; i < used; ++i) {
      if (witnessed[i]) continue;
      mpz_powm(z.get(), y.get(), cofactors[i].get(), n.get());
      if (z.is_one()) continue;  // this base says nothing about q
      mpz_sub_ui(z.get(), z.get(), 1);
      mpz_mul(product.get(), product.get(), z.get());
      mpz_mod(product.get(), product.get(), n.get());
      witnessed[i] = true;
      --open;
    }
  }
  // Every a^((n-1)/q) - 1 is prime to n exactly when their product is: for
  // a prime n it is a product of non-zero residues, so a common factor
  // proves n composite (also when some q found no base).
  if (!product.gcd(n).is_one()) return false;
  if (open > 0) return std::nullopt;
  return cube_root_criterion(n, f);
}

std::optional<bool> attempt(const Integer& n, const PrimeProofLimits& limits, uint32_t depth) {
  const Integer n1 = n - Integer(1);
  const FactoredPart part = factored_part_of_n_minus_1(n, limits.trial_bound);
  std::vector<PrimePower> known;
  Integer f(1), rest = n1, power;
  // The full power of the prime q in n - 1, taken out of `rest`.
  auto take = [&](const Integer& q) {
    const mp_bitcnt_t e = mpz_remove(rest.get(), rest.get(), q.get());
    mpz_pow_ui(power.get(), q.get(), e);
    f *= power;
    known.push_back({q, power});
  };
  for (const uint32_t q : part.primes) take(Integer(static_cast<unsigned long>(q)));
  if (!reaches_cube_root(f, n)) {
    // The parts of `rest` still to split, and its probable primes above
    // 2^64 (unproved).
    std::vector<Integer> parts, probable;
    if (!rest.is_one()) parts.push_back(rest);
    auto take_prime = [&](const Integer& q) {
      take(q);
      for (Integer& p : parts) mpz_remove(p.get(), p.get(), q.get());
      for (Integer& p : probable) mpz_remove(p.get(), p.get(), q.get());
    };
    const uint64_t allowance = limits.rho_iterations >> std::min<uint32_t>(depth, 63);
    uint64_t left = allowance;
    while (!parts.empty() && !reaches_cube_root(f, n)) {
      Integer m = std::move(parts.back());
      parts.pop_back();
      if (m.is_one()) continue;
      if (m.fits_u64()) {
        const uint64_t w = m.to_u64();
        if (gfp::is_prime_u64(w)) {
          take_prime(m);
          continue;
        }
        n_factor_t words;
        n_factor_init(&words);
        n_factor(&words, w, 1);
        for (int i = 0; i < words.num; ++i) take_prime(Integer(static_cast<unsigned long>(words.p[i])));
        continue;
      }
      const flint::ScopedFmpz fm(m);
      if (fmpz_is_probabprime(fm.get())) {
        probable.push_back(std::move(m));
        continue;
      }
      if (auto d = rho_factor(m, left)) {
        left = allowance;
        Integer other;
        mpz_divexact(other.get(), m.get(), d->get());
        parts.push_back(std::move(other));
        parts.push_back(std::move(*d));
      }
      // A composite part rho does not split stays unknown.
    }
    if (!reaches_cube_root(f, n)) {
      // Large probable primes, smallest first (their proofs cost least);
      // where one alone is enough, only the smallest such one.
      std::erase_if(probable, [](const Integer& q) { return q.is_one(); });
      std::sort(probable.begin(), probable.end());
      probable.erase(std::unique(probable.begin(), probable.end()), probable.end());
      auto alone = std::find_if(probable.begin(), probable.end(), [&](const Integer& q) {
        Integer g = f;
        mpz_mul(g.get(), g.get(), q.get());
        return reaches_cube_root(g, n);
      });
      if (alone != probable.end()) probable = {*alone};
      for (const Integer& q : probable) {
        if (reaches_cube_root(f, n)) break;
        if (prove_factor(q, limits, depth)) take(q);
      }
    }
  }
  if (!reaches_cube_root(f, n)) return std::nullopt;
  return pocklington(n, std::move(known));
}

}  // namespace

FactoredPart factored_part_of_n_minus_1(const Integer& n, uint32_t bound) {
  FactoredPart out{Integer(1), {}};
  Integer rest = n - Integer(1);
  if (rest.sign() <= 0) return out;
  if (const mp_bitcnt_t twos = mpz_scan1(rest.get(), 0); twos > 0) {
    mpz_fdiv_q_2exp(rest.get(), rest.get(), twos);
    mpz_mul_2exp(out.f.get(), out.f.get(), twos);
    out.primes.push_back(2);
  }
  for (const OddPrime& q : odd_primes_below_65536()) {
    if (q.p >= bound || rest.is_one()) break;
    if (!mpz_divisible_ui_p(rest.get(), q.p)) continue;
    do {
      mpz_divexact_ui(rest.get(), rest.get(), q.p);
      mpz_mul_ui(out.f.get(), out.f.get(), q.p);
    } while (mpz_divisible_ui_p(rest.get(), q.p));
    out.primes.push_back(q.p);
  }
  return out;
}

bool cube_root_criterion(const Integer& n, const Integer& f) {
  Integer f2 = f * f;
  if (f2 > n) return true;
  // n - 1 = f r, r = c2 f + c1.
  Integer r, c2, c1;
  mpz_sub_ui(r.get(), n.get(), 1);
  mpz_divexact(r.get(), r.get(), f.get());
  mpz_fdiv_qr(c2.get(), c1.get(), r.get(), f.get());
  Integer d = c1 * c1;
  mpz_submul_ui(d.get(), c2.get(), 4);
  return d.sign() < 0 || mpz_perfect_square_p(d.get()) == 0;
}

std::optional<bool> prime_by_n_minus_1(const Integer& n, const PrimeProofLimits& limits) {
  return attempt(n, limits, 0);
}

}  // namespace tessaryn::nt
