#include "integrate/algebraic/curves/records.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <gmp.h>

#include "nt/number_theory.h"
#include "poly/ratunipoly.h"

namespace tessaryn {
namespace {

// The position of divisor d in positive_divisors(n): the small divisor of
// the pair {d, n/d}, then 0 for the small one and 1 for the large one.
std::pair<Integer, int> divisor_key(const Integer& d, const Integer& n) {
  if (n <= Integer(1)) return {Integer(1), 0};
  Integer q;
  mpz_divexact(q.get(), n.get(), d.get());
  if (d <= q) return {d, 0};
  return {q, 1};
}

// Every positive divisor of n >= 1 (unordered); nothing when the
// factorisation fails otherwise than by a stop, the budget's refusal (also
// recorded in the thread's slot) when it stops the factorisation.
std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> all_divisors_or_stop(const Integer& n) {
  std::vector<Integer> out{Integer(1)};
  if (n <= Integer(1)) return out;
  auto f = nt::factor(n, "positive_divisors");
  if (!f) {
    if (const budget::BudgetError* stop = f.error().budget()) {
      budget::record_refusal(*stop);
      return std::unexpected(*stop);
    }
    return std::nullopt;
  }
  for (const auto& [p, k] : f->factors) {
    const std::size_t before = out.size();
    Integer pk(1);
    for (uint64_t j = 1; j <= k; ++j) {
      pk *= p;
      for (std::size_t i = 0; i < before; ++i) out.push_back(out[i] * pk);
    }
  }
  return out;
}

}  // namespace

namespace residues {

Rational series_coeff(const LaurentSeries& s, int64_t k) {
  auto it = s.find(k);
  return it == s.end() ? Rational() : it->second;
}

LaurentSeries series_mul_trunc(const LaurentSeries& f, const LaurentSeries& g, int64_t bound) {
  LaurentSeries out;
  for (const auto& [e1, c1] : f) {
    for (const auto& [e2, c2] : g) {
      if (static_cast<__int128>(e1) + e2 >= bound) break;
      out[e1 + e2] += c1 * c2;
    }
  }
  std::erase_if(out, [](const auto& kv) { return kv.second.is_zero(); });
  return out;
}

std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  if (q.is_zero()) return Rational();
  if (mpz_perfect_square_p(q.num_ptr()) == 0 || mpz_perfect_square_p(q.den_ptr()) == 0) return std::nullopt;
  Integer a, b;
  mpz_sqrt(a.get(), q.num_ptr());
  mpz_sqrt(b.get(), q.den_ptr());
  return Rational(a, b);
}

std::expected<std::vector<Rational>, budget::BudgetError> rational_roots_or_stop(const RatUniPoly& f_in) {
  RatUniPoly f = qgcd::trimmed(f_in);
  std::vector<Rational> out;
  if (f.size() < 2) return out;
  std::size_t h = 0;
  while (f[h].is_zero()) ++h;
  if (h > 0) out.emplace_back();
  f.erase(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(h));
  if (f.size() < 2) return out;
  // The integer coefficients a (lowest) and l (leading) of the test.
  Integer L(1);
  for (const Rational& c : f)
    if (!c.is_zero()) mpz_lcm(L.get(), L.get(), c.den_ptr());
  auto cleared = [&](const Rational& c) {
    Integer r;
    mpz_divexact(r.get(), L.get(), c.den_ptr());
    mpz_mul(r.get(), r.get(), c.num_ptr());
    return r.abs();
  };
  const Integer a = cleared(f.front()), l = cleared(f.back());
  struct Keyed {
    std::pair<Integer, int> p, q;
    int sign;
    Rational r;
  };
  std::vector<Keyed> keyed;
  // The roots are sorted below, so the order of the factors does not
  // matter.
  const qgcd::Factorization factored = qgcd::factor(f);
  if (factored.stop) return std::unexpected(*factored.stop);
  for (const auto& [g, mult] : factored.factors) {
    if (qgcd::degree(g) != 1) continue;
    Rational r = -g[0];  // g monic: x + g0
    const Integer u = r.num().abs(), v = r.den();
    // The candidate p/q meets r first at the multiple (u k, v k), k | G,
    // with the smallest position of u k among the divisors of a, then of
    // v k among those of l.
    Integer au, lv;
    mpz_divexact(au.get(), a.get(), u.get());
    mpz_divexact(lv.get(), l.get(), v.get());
    const Integer G = au.gcd(lv);
    std::pair<Integer, int> best_p = divisor_key(u, a), best_q = divisor_key(v, l);
    if (G > Integer(1)) {
      const auto divisors = all_divisors_or_stop(G);
      if (!divisors) return std::unexpected(divisors.error());
      if (const auto& ks = *divisors) {
        for (const Integer& k : *ks) {
          auto kp = divisor_key(u * k, a), kq = divisor_key(v * k, l);
          if (std::tie(kp, kq) < std::tie(best_p, best_q)) {
            best_p = std::move(kp);
            best_q = std::move(kq);
          }
        }
      }
    }
    keyed.push_back({std::move(best_p), std::move(best_q), r.sign() > 0 ? 0 : 1, std::move(r)});
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& x, const Keyed& y) { return std::tie(x.p, x.q, x.sign) < std::tie(y.p, y.q, y.sign); });
  for (Keyed& k : keyed) out.push_back(std::move(k.r));
  return out;
}

}  // namespace residues

namespace find_order {

std::expected<std::vector<Integer>, budget::BudgetError> positive_divisors_or_stop(const Integer& n) {
  const Integer a = n.abs();
  auto found = all_divisors_or_stop(a);
  if (!found) return std::unexpected(found.error());
  std::optional<std::vector<Integer>>& ds = *found;
  if (!ds) return std::vector<Integer>{};
  std::sort(ds->begin(), ds->end(),
            [&](const Integer& x, const Integer& y) { return divisor_key(x, a) < divisor_key(y, a); });
  return std::move(*ds);
}

std::expected<std::optional<Rational>, budget::BudgetError> rational_root_or_stop(const RatUniPoly& P) {
  auto rs = residues::rational_roots_or_stop(P);
  if (!rs) return std::unexpected(rs.error());
  if (rs->empty()) return std::nullopt;
  return rs->front();
}

}  // namespace find_order
}  // namespace tessaryn
