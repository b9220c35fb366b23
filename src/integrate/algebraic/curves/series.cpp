/*
 * Computes with Laurent series held as maps from exponent to rational coefficient, cut at a given
 * precision. expand_at_place_or_stop drives the rest: for each non-zero coefficient of the
 * integrand it expands numerator and denominator with poly_series_at, inverts the denominator, and
 * multiplies by the matching power of y. The reciprocal reads its leading term from the first map
 * entry, so zero coefficients must not be stored.
 */
#include "integrate/algebraic/curves/series.h"

#include <algorithm>

#include <gmp.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/rational/rootsum_expand.h"
#include "kernel/binomial.h"

namespace tessaryn::vanhoeij {
namespace {

// Numerator and denominator are raised separately; powers of coprime integers stay coprime, so a
// reduced c needs no new reduction. k = 0 gives 1 even for c = 0, which keeps the top term of an
// expansion at x0 = 0.
Rational rational_pow(const Rational& c, uint64_t k) {
  Rational r;
  mpz_pow_ui(mpq_numref(r.get()), c.num_ptr(), k);
  mpz_pow_ui(mpq_denref(r.get()), c.den_ptr(), k);
  return r;
}

}  // namespace

LaurentSeries poly_series_at(std::span<const Rational> p, const Rational& x0, int64_t e, int64_t precision) {
  LaurentSeries out;
  Integer binom;
  for (std::size_t j = 0; j < p.size(); ++j) {
    if (p[j].is_zero()) continue;
    for (std::size_t i = 0; i <= j; ++i) {
      // The exponent i e grows with i, so the first one past the precision ends the row; the wide
      // product avoids overflow. For x^2 at x0 = 3 with e = 2 and precision 3, this keeps 9 + 6
      // t^2 and cuts t^4.
      if (static_cast<__int128>(i) * e >= precision) break;
      binom = binomial_coefficient(j, i);
      Rational term = p[j] * Rational(binom) * rational_pow(x0, j - i);
      if (term.is_zero()) continue;
      out[static_cast<int64_t>(i) * e] += term;
    }
  }
  // Terms can cancel, as the constants of x - 1 do at x0 = 1. A zero left in front would make
  // series_reciprocal_or_stop panic.
  std::erase_if(out, [](const auto& kv) { return kv.second.is_zero(); });
  return out;
}

std::expected<std::optional<LaurentSeries>, budget::BudgetError> series_reciprocal_or_stop(const LaurentSeries& s,
                                                                                          int64_t precision) {
  if (s.empty()) return std::nullopt;
  const int64_t f = s.begin()->first;
  const Rational c0 = s.begin()->second;
  if (c0.is_zero()) panic("division by zero");
  // Writing s = c0 t^f (1 + u), the loop solves (1 + u) w = 1 term by term and the answer is
  // t^(-f) w / c0. For 2t + 4t^2 with precision 2, f = 1 and N = 3, w is 1, -2, 4, -8, and the
  // result is (1/2) t^(-1) - 1 + 2t. The lower bound 1 keeps the array sizes valid when f +
  // precision is not positive.
  const int64_t N = std::max<int64_t>(f + precision, 1);
  std::vector<Rational> u(static_cast<std::size_t>(N) + 1);
  for (const auto& [k, a] : s)
    if (k - f <= N) u[static_cast<std::size_t>(k - f)] = a / c0;
  std::vector<Rational> w(static_cast<std::size_t>(N) + 1);
  w[0] = Rational(1, 1);
  for (int64_t q = 1; q <= N; ++q) {
    if ((q & 63) == 0)
      if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    Rational acc;
    for (int64_t i = 1; i <= q; ++i)
      if (!u[static_cast<std::size_t>(i)].is_zero())
        acc -= u[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(q - i)];
    w[static_cast<std::size_t>(q)] = std::move(acc);
  }
  LaurentSeries out;
  for (int64_t q = 0; q <= N; ++q)
    if (!w[static_cast<std::size_t>(q)].is_zero() && q - f < precision) out.emplace(q - f, w[static_cast<std::size_t>(q)] / c0);
  return out;
}

LaurentSeries series_power(const LaurentSeries& s, uint64_t k, int64_t precision) {
  LaurentSeries r{{0, Rational(1, 1)}};
  for (uint64_t i = 0; i < k; ++i) r = residues::series_mul_trunc(r, s, precision);
  return r;
}

std::expected<LaurentSeries, budget::BudgetError> expand_at_place_or_stop(std::span<const RatFn> integrand,
                                                                          const Rational& x0, int64_t e,
                                                                          int64_t precision, const LaurentSeries& y) {
  LaurentSeries sum;
  for (std::size_t i = 0; i < integrand.size(); ++i) {
    const RatFn& c = integrand[i];
    if (qgcd::is_zero(c.num)) continue;
    LaurentSeries n = poly_series_at(c.num, x0, e, precision);
    LaurentSeries d = poly_series_at(c.den, x0, e, precision);
    const auto reciprocal = series_reciprocal_or_stop(d, precision);
    // Two failures are kept apart: a budget stop aborts the whole expansion, while an empty
    // optional only drops this coefficient.
    if (!reciprocal) return std::unexpected(reciprocal.error());
    const std::optional<LaurentSeries>& r = *reciprocal;
    if (!r) continue;
    LaurentSeries term = residues::series_mul_trunc(n, *r, precision);
    term = residues::series_mul_trunc(term, series_power(y, i, precision), precision);
    sum = rootsum_expand::clone_term_map(sum, term);
  }
  return sum;
}

std::optional<LaurentSeries> series_from_rational_exponents(std::span<const std::pair<Rational, Rational>> terms,
                                                            int64_t e) {
  LaurentSeries out;
  for (const auto& [q, c] : terms) {
    // With e = 2, q = 1/2 goes to the exponent 1, while q = 1/3 gives 2/3 and refuses the whole
    // branch.
    const Rational k = q * Rational(static_cast<long>(e), 1);
    if (!k.is_integer()) return std::nullopt;
    const Integer n = k.num();
    if (!n.fits_i64()) return std::nullopt;
    out[n.to_i64()] = c;
  }
  return out;
}

}  // namespace tessaryn::vanhoeij
