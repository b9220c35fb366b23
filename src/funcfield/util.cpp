/*
 * Does exact arithmetic on dense rational polynomials and on series cut at a fixed length. The
 * root helpers all rest on one step, division by x − c: its remainder is P(c), so repeating it
 * yields Taylor coefficients, a multiplicity or a cofactor. They trim before dividing, so that the
 * last entry is the non-zero leading coefficient. The routines that factor or decompose hand a
 * budget stop to the caller as an error, distinct from an empty optional.
 */
#include "funcfield/util.h"

#include <gmp.h>

#include <algorithm>

#include "budget/budget.h"
#include "integrate/rational/rational.h"
#include "poly/ratunipoly.h"

namespace tessaryn::funcfield::util {

std::pair<RatUniPoly, Rational> synthetic_division(std::span<const Rational> P, const Rational& c) {
  const std::size_t n = P.size();
  if (n == 0) return {{}, Rational()};
  if (n == 1) return {{}, P[0]};
  RatUniPoly Q(n - 1);
  Q[n - 2] = P[n - 1];
  // Runs from the top coefficient down, since Q[i] needs Q[i + 1]. For x² − 3x + 2 and c = 1, Q[1]
  // = 1, Q[0] = −3 + 1 = −2 and the remainder is 2 − 2 = 0.
  for (std::size_t i = n - 2; i-- > 0;) Q[i] = P[i + 1] + c * Q[i + 1];
  // Q[0] is still readable here: the pair's constructor binds Q by reference and moves its
  // contents only after both arguments are evaluated.
  return {std::move(Q), P[0] + c * Q[0]};
}

RatUniPoly taylor_at(std::span<const Rational> P_in, const Rational& c) {
  RatUniPoly cur = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  const std::size_t m = cur.size();
  RatUniPoly T;
  T.reserve(m);
  // Each remainder is the next coefficient and each quotient is expanded in turn. For x² at c = 1
  // the remainders are 1, 2, 1, that is 1 + 2t + t².
  for (std::size_t i = 0; i < m && !cur.empty(); ++i) {
    auto [q, r] = synthetic_division(cur, c);
    T.push_back(std::move(r));
    cur = std::move(q);
  }
  return qgcd::trimmed(std::move(T));
}

std::optional<uint64_t> root_multiplicity(std::span<const Rational> P_in, const Rational& c) {
  RatUniPoly cur = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  // Zero must leave here, because it would give a zero remainder forever. Otherwise every exact
  // division shortens the list, and a non-zero constant is its own remainder, which ends the loop.
  if (cur.empty()) return std::nullopt;
  uint64_t k = 0;
  while (true) {
    auto [q, r] = synthetic_division(cur, c);
    if (!r.is_zero()) return k;
    ++k;
    cur = qgcd::trimmed(std::move(q));
  }
}

RatUniPoly divide_out_root(std::span<const Rational> P_in, const Rational& c, uint64_t k) {
  RatUniPoly cur = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  for (uint64_t i = 0; i < k && !cur.empty(); ++i) cur = qgcd::trimmed(synthetic_division(cur, c).first);
  return cur;
}

RatUniPoly x_minus(const Rational& c) { return {-c, Rational(1, 1)}; }

std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  if (q.is_zero()) return Rational();
  // Testing the two parts separately relies on lowest terms: 8/2 equals 4, yet neither 8 nor 2 is
  // a square.
  if (mpz_perfect_square_p(q.num_ptr()) == 0 || mpz_perfect_square_p(q.den_ptr()) == 0) return std::nullopt;
  Integer n, d;
  mpz_sqrt(n.get(), q.num_ptr());
  mpz_sqrt(d.get(), q.den_ptr());
  return Rational(n, d);
}

std::expected<std::optional<std::vector<RootCount>>, budget::BudgetError> rational_roots(
    std::span<const Rational> P_in) {
  RatUniPoly P = qgcd::trimmed(RatUniPoly(P_in.begin(), P_in.end()));
  if (P.empty()) return std::nullopt;
  std::vector<RootCount> out;
  if (P.size() == 1) return out;
  // The roots are sorted below, so the order of the factors does not matter.
  const qgcd::Factorization fac = qgcd::factor(P);
  if (fac.stop) return std::unexpected(*fac.stop);
  if (fac.refused) return std::nullopt;
  for (const auto& [g, mult] : fac.factors) {
    // One factor that is not linear rules out a full split, so the roots gathered so far are
    // dropped.
    if (qgcd::degree(g) != 1) return std::nullopt;
    // The factor is g[0] + g[1]·x and need not be monic: 2x − 3 gives the root 3/2.
    out.push_back({-(g[0] / g[1]), mult});
  }
  std::stable_sort(out.begin(), out.end(), [](const RootCount& a, const RootCount& b) { return a.root < b.root; });
  return out;
}

std::vector<Rational> resize(std::span<const Rational> s, std::size_t n) {
  std::vector<Rational> out(n);
  std::copy_n(s.begin(), std::min(n, s.size()), out.begin());
  return out;
}

std::vector<Rational> mul_trunc(std::span<const Rational> p, std::span<const Rational> q, std::size_t n) {
  std::vector<Rational> out(n);
  for (std::size_t i = 0; i < p.size() && i < n; ++i) {
    if (p[i].is_zero()) continue;
    for (std::size_t j = 0; j < q.size() && i + j < n; ++j)
      if (!q[j].is_zero()) out[i + j] += p[i] * q[j];
  }
  return out;
}

std::expected<std::pair<RatUniPoly, RatUniPoly>, budget::BudgetError> squarefree_split(const RatUniPoly& D) {
  RatUniPoly f = qgcd::trimmed(D);
  if (qgcd::degree(f) <= 0) return std::pair{f, RatUniPoly{Rational(1, 1)}};
  auto factors = rational_integrate::squarefree_decomposition_checked(f);
  if (!factors) return std::unexpected(factors.error());
  // Nothing past the decomposition's safety bound on its steps (never
  // reached) is answered as a cancel.
  if (!*factors) return std::unexpected(budget::BudgetError(budget::BudgetError::Cancelled{}));
  RatUniPoly R{f.back()}, S{Rational(1, 1)};
  for (const auto& [F, m] : **factors) {
    if (auto stop = budget::poll(); !stop) return std::unexpected(stop.error());
    // An odd multiplicity leaves one copy in R, and each pair of copies puts one in S. For 2(x −
    // 1)³ this gives R = 2(x − 1) and S = x − 1.
    if (m % 2 == 1) R = qgcd::trimmed(qgcd::mul_charged(R, F));
    for (uint64_t j = 0; j < m / 2; ++j) S = qgcd::trimmed(qgcd::mul_charged(S, F));
  }
  return std::pair{std::move(R), std::move(S)};
}

std::pair<RatUniPoly, Rational> normalise_constant(const RatUniPoly& Rin) {
  RatUniPoly R = qgcd::trimmed(Rin);
  // Past this point some coefficient is non-zero, so G is non-zero for the exact divisions below
  // and P.back() exists.
  if (R.empty()) return {R, Rational(1, 1)};
  Integer L(1), G(0), t;
  for (const Rational& c : R) mpz_lcm(L.get(), L.get(), c.den_ptr());
  std::vector<Integer> I;
  I.reserve(R.size());
  for (const Rational& c : R) {
    mpz_divexact(t.get(), L.get(), c.den_ptr());
    mpz_mul(t.get(), t.get(), c.num_ptr());
    I.push_back(t);
    mpz_gcd(G.get(), G.get(), t.get());
  }
  // P = I / G primitive with a positive leading coefficient; the sign sits in G.
  std::vector<Integer> P;
  for (const Integer& v : I) {
    mpz_divexact(t.get(), v.get(), G.get());
    P.push_back(t);
  }
  if (P.back().sign() < 0) {
    for (Integer& v : P) v = -v;
    G = -G;
  }
  const Rational c{G, L};
  // With c = num/den, c equals num·den/den². Pulling s² out of |num·den| leaves N, so c =
  // ±N/(den/s)², which gives k = den/s. For 12x, N falls from 12 to 3 with s = 2, so a = 3x and k
  // = 1/2.
  Integer N = (c.num() * c.den()).abs(), s(1), l2;
  for (unsigned long li = 2; li <= 1000000; ++li) {
    mpz_set_ui(l2.get(), li);
    mpz_mul_ui(l2.get(), l2.get(), li);
    // N shrinks as squares come out, so the bound is compared with its current value and the
    // search can end early.
    if (mpz_cmp(l2.get(), N.get()) > 0) break;
    while (mpz_divisible_p(N.get(), l2.get()) != 0) {
      mpz_divexact(N.get(), N.get(), l2.get());
      mpz_mul_ui(s.get(), s.get(), li);
    }
  }
  if (c.sign() < 0) N = -N;
  RatUniPoly a;
  for (const Integer& v : P) a.push_back(Rational(v * N));
  return {qgcd::trimmed(std::move(a)), Rational(c.den(), s)};
}

}  // namespace tessaryn::funcfield::util
