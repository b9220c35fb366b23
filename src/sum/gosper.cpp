#include "sum/gosper.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "elim/elim.h"
#include "flint/poly.h"
#include "flint/qmat.h"
#include "holonomic/shifts.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"

namespace tessaryn::sum {

namespace {

const Rational& one_q() {
  static const Rational one(1, 1);
  return one;
}

std::unexpected<SumError> stopped(const budget::BudgetError& stop) { return std::unexpected(SumError::stopped(stop)); }

// ℚ for the elimination below, polling the budget as each pivot is taken
// and before each row operation; `stop` is the refusal that stopped it.
struct PolledRationals : qmat::Arithmetic {
  std::optional<budget::BudgetError> stop;
  bool invert(const Rational& a, Rational& out) {
    if (polled_stop()) return false;
    return Arithmetic::invert(a, out);
  }
  static constexpr bool stop_column() noexcept { return false; }
  bool stop_row() { return polled_stop(); }

 private:
  bool polled_stop() {
    if (auto polled = budget::poll(); !polled) stop = polled.error();
    return stop.has_value();
  }
};

const Rational& lc(std::span<const Rational> p) { return p[static_cast<std::size_t>(qgcd::degree(p))]; }

// The admission of a dense result of n coefficients: a refusal of the
// frame's byte limit is a budget stop, not a verdict on the sum; past the
// largest size admitted at all the answer is `too_large`, the caller's "not
// decided".
std::expected<void, SumError> admitted(uint64_t n, const SumError& too_large) {
  const std::expected<bool, budget::BudgetError> admission = budget::admit_terms_or_stop(n);
  if (!admission) return stopped(admission.error());
  if (*admission) return {};
  return std::unexpected(too_large);
}


RatUniPoly shift(std::span<const Rational> p, int64_t j) {
  return qgcd::compose_linear(p, one_q(), Rational(static_cast<long>(j), 1L));
}

}  // namespace

std::expected<std::vector<uint64_t>, SumError> dispersion_set(std::span<const Rational> p, std::span<const Rational> q) {
  auto js = qfield::integer_shifts(p, q, 1);
  if (!js) return stopped(js.error());
  if (*js) return std::move(**js);
  return std::unexpected(SumError::not_gosper_summable("not decided: the factorisation of the term ratio failed"));
}

std::expected<GosperNormalForm, SumError> gosper_normal_form(std::span<const Rational> p_in,
                                                             std::span<const Rational> q_in) {
  if (qgcd::degree(q_in) < 0) panic("gosper_normal_form: denominator is zero");
  if (qgcd::degree(p_in) < 0) return GosperNormalForm{{}, {one_q()}, {one_q()}};
  const Rational Z = lc(p_in) / lc(q_in);
  RatUniPoly p = qgcd::monic(p_in), q = qgcd::monic(q_in);
  RatUniPoly c{one_q()};
  auto js = dispersion_set(p, q);
  if (!js) return std::unexpected(std::move(js.error()));
  for (uint64_t j : *js) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    const int64_t sj = static_cast<int64_t>(j);
    const RatUniPoly g = qgcd::gcd(p, shift(q, sj));
    if (qgcd::degree(g) < 1) continue;
    auto p2 = qgcd::exact_div(p, g);
    auto q2 = qgcd::exact_div(q, shift(g, -sj));
    if (!p2 || !q2) continue;
    const uint64_t grown = static_cast<uint64_t>(qgcd::degree(c)) + j * static_cast<uint64_t>(qgcd::degree(g));
    const SumError too_large = SumError::not_gosper_summable(
        "not decided: the normal form's polynomial c would have degree " + std::to_string(grown) +
        ", past the size that can be admitted");
    if (j > (uint64_t{1} << 26)) return std::unexpected(too_large);
    if (auto admission = admitted(grown + 1, too_large); !admission) return std::unexpected(admission.error());
    p = std::move(*p2);
    q = std::move(*q2);
    // c *= g(k-1) g(k-2) ... g(k-j), multiplied over Z by FLINT: every
    // shift of the monic g is cleared of denominators, and the product is
    // made monic again at the end.
    flint::FlintPoly acc = qgcd::to_flint_cleared(c);
    for (int64_t i = 1; i <= sj; ++i) {
      if (auto polled = budget::poll(); !polled) return stopped(polled.error());
      acc = flint::FlintPoly::mul(acc, qgcd::to_flint_cleared(shift(g, -i)));
    }
    RatUniPoly prod;
    for (const Integer& x : acc.to_integers()) prod.emplace_back(x);
    c = qgcd::monic(prod);
  }
  return GosperNormalForm{qgcd::scale(p, Z), std::move(q), std::move(c)};
}

std::expected<std::optional<RatUniPoly>, SumError> solve_gosper_equation(std::span<const Rational> a,
                                                                         std::span<const Rational> s,
                                                                         std::span<const Rational> c, uint64_t N) {
  // Columns L_j = a(k)(k+1)^j - s(k) k^j for j = 0 .. N; the system has at
  // most N + max(deg a, deg s, deg c) + 1 rows.
  const uint64_t row_bound = N + static_cast<uint64_t>(std::max({qgcd::degree(a), qgcd::degree(s), qgcd::degree(c), 0L})) + 1;
  const SumError too_large = SumError::not_gosper_summable(
      "not decided: Gosper's linear system for the degree bound " + std::to_string(N) +
      " is past the size that can be admitted");
  if (N >= (uint64_t{1} << 26)) return std::unexpected(too_large);
  if (auto admission = admitted(row_bound * (N + 2), too_large); !admission) return std::unexpected(admission.error());
  const std::size_t cols = static_cast<std::size_t>(N) + 1;
  std::vector<RatUniPoly> L;
  L.reserve(cols);
  RatUniPoly rise{one_q()};  // (k+1)^j
  RatUniPoly mono{one_q()};  // k^j
  const RatUniPoly k_plus_1{one_q(), one_q()};
  long D = std::max(qgcd::degree(c), 0L);
  for (std::size_t j = 0; j < cols; ++j) {
    if (auto polled = budget::poll(); !polled) return stopped(polled.error());
    L.push_back(qgcd::sub(qgcd::mul(a, rise), qgcd::mul(s, mono)));
    D = std::max(D, qgcd::degree(L.back()));
    rise = qgcd::mul(rise, k_plus_1);
    mono.insert(mono.begin(), Rational());
  }
  const std::size_t rows = static_cast<std::size_t>(D) + 1;
  std::vector<std::vector<Rational>> M(rows, std::vector<Rational>(cols + 1));
  for (std::size_t j = 0; j < cols; ++j)
    for (std::size_t i = 0; i < L[j].size(); ++i) M[i][j] = std::move(L[j][i]);
  for (std::size_t i = 0; i < c.size() && i < rows; ++i) M[i][cols] = c[i];
  L.clear();

  // Gauss–Jordan elimination (the one sweep), first non-zero pivot, rows
  // cleared above and below; one budget poll per pivot and per row
  // operation.
  std::vector<std::size_t> pivots;
  PolledRationals field;
  if (!elim::gauss_jordan(field, M, cols, cols + 1, pivots)) return stopped(*field.stop);
  const std::size_t prow = pivots.size();
  for (std::size_t r = prow; r < rows; ++r)
    if (!M[r][cols].is_zero()) return std::optional<RatUniPoly>();
  // Pivot variables take the right-hand side of their row; free ones are 0.
  RatUniPoly x(cols);
  for (std::size_t r = 0; r < prow; ++r) {
    std::size_t p = 0;
    while (p < cols && M[r][p].is_zero()) ++p;
    if (p == cols) continue;
    x[p] = M[r][cols];
  }
  qgcd::trim(x);
  if (x.empty()) return std::optional<RatUniPoly>();
  // The exact check a(k) x(k+1) - s(k) x(k) = c(k).
  const RatUniPoly lhs = qgcd::sub(qgcd::mul(a, shift(x, 1)), qgcd::mul(s, x));
  if (qgcd::sub(lhs, c).size() != 0) return std::optional<RatUniPoly>();
  return std::optional<RatUniPoly>(std::move(x));
}

std::expected<std::optional<RatFn>, SumError> gosper_certificate(const RatFn& ratio) {
  auto reduced = RatFn::normalize_or_stop(ratio);
  if (!reduced) return stopped(reduced.error());
  const RatFn& r = *reduced;
  if (r.is_zero()) return std::optional<RatFn>(RatFn::zero());
  auto nf = gosper_normal_form(r.num, r.den);
  if (!nf) return std::unexpected(std::move(nf.error()));
  const RatUniPoly& a = nf->a;
  const RatUniPoly& c = nf->c;
  const RatUniPoly s = shift(nf->b, -1);
  // Degree candidates for x.
  std::vector<int64_t> cand;
  const long da = qgcd::degree(a), ds = qgcd::degree(s), dc = qgcd::degree(c);
  if (da != ds || lc(a) != lc(s)) {
    cand.push_back(dc - std::max(da, ds));
  } else if (da == 0) {
    cand.push_back(dc + 1);
    cand.push_back(0);
  } else {
    cand.push_back(dc - da + 1);
    const Rational v = (s[static_cast<std::size_t>(da - 1)] - a[static_cast<std::size_t>(da - 1)]) / lc(a);
    if (v.is_integer() && v.num().fits_i64()) {
      cand.push_back(v.num().to_i64());
    } else if (v.is_integer() && v.num().sign() > 0) {
      // A degree candidate beyond a machine word is a linear system past
      // every admitted size, not a proof that no antidifference exists.
      return std::unexpected(SumError::not_gosper_summable(
          "not decided: Gosper's linear system for the degree bound " + v.num().to_string() +
          " is past the size that can be admitted"));
    }
  }
  int64_t N = 25;
  for (int64_t d : cand) N = std::max(N, d);
  auto x = solve_gosper_equation(a, s, c, static_cast<uint64_t>(N));
  if (!x) return std::unexpected(std::move(x.error()));
  if (!*x) return std::optional<RatFn>();
  auto certificate = RatFn::normalize_or_stop({qgcd::mul(s, **x), c});
  if (!certificate) return stopped(certificate.error());
  return std::optional<RatFn>(std::move(*certificate));
}

}  // namespace tessaryn::sum
