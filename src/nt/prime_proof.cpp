#include "nt/prime_proof.h"

#include <gmp.h>

#include "nt/word_primes.h"

namespace tessaryn::nt::prime_proof {

FactoredPart factored_part_of_n_minus_1(const Integer& n, uint32_t bound) {
  FactoredPart out{Integer(1), {}};
  Integer rest = n - Integer(1);
  if (rest.sign() <= 0) return out;
  if (const mp_bitcnt_t twos = mpz_scan1(rest.get(), 0); twos > 0) {
    mpz_fdiv_q_2exp(rest.get(), rest.get(), twos);
    mpz_mul_2exp(out.f.get(), out.f.get(), twos);
    out.primes.push_back(2);
  }
  for (const word_primes::OddPrime& q : word_primes::odd_primes_below_65536()) {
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

std::optional<bool> by_n_minus_1(const Integer& n, uint32_t bound) {
  const FactoredPart part = factored_part_of_n_minus_1(n, bound);
  Integer cube = part.f * part.f * part.f;
  if (cube < n) return std::nullopt;
  const Integer n1 = n - Integer(1);
  // Fermat's test per base, computed once: a^(n-1) = (a^((n-1)/q))^q.
  constexpr unsigned long kBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53,
                                      59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113};
  Integer e, x, t, g, base;
  for (const uint32_t q : part.primes) {
    bool witnessed = false;
    mpz_divexact_ui(e.get(), n1.get(), q);
    for (const unsigned long a : kBases) {
      mpz_set_ui(base.get(), a);
      mpz_powm(x.get(), base.get(), e.get(), n.get());
      mpz_powm_ui(t.get(), x.get(), q, n.get());
      if (!t.is_one()) return false;  // a^(n-1) != 1: composite
      if (x.is_one()) continue;       // this base says nothing about q
      mpz_sub_ui(t.get(), x.get(), 1);
      g = t.gcd(n);
      if (!g.is_one()) return false;  // 1 < g < n since 1 < x < n
      witnessed = true;
      break;
    }
    if (!witnessed) return std::nullopt;
  }
  return cube_root_criterion(n, part.f);
}

}  // namespace tessaryn::nt::prime_proof
