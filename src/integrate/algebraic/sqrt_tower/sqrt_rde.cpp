/*
 * Decides whether b' + (P'/2P)·b = A/E has a rational solution b and returns it as q/h. The
 * denominator h is read off E, the equation is cleared of fractions into L(q) = R, and a degree
 * bound on q turns that into a finite linear system over ℚ. NoSolution is reported only where a
 * step rules out every rational b; unsupported input, an excessive bound, a failed check or a
 * budget stop gives Undecided.
 */
#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"

#include <algorithm>
#include <expected>
#include <utility>

#include "budget/budget.h"
#include "flint/qmat.h"

namespace tessaryn::sqrt_rde {
namespace {


// L(u) = 2·P·(h·u' − h'·u) + P'·h·u, its products charged; the budget's
// refusal when a charge stops one.
std::expected<RatUniPoly, budget::BudgetError> apply_operator(std::span<const Rational> P,
                                                              std::span<const Rational> dP,
                                                              std::span<const Rational> h,
                                                              std::span<const Rational> dh,
                                                              std::span<const Rational> u) {
  // For b = u/h, multiplying b' + (P'/2P)·b by 2·P·h² gives exactly L(u), a polynomial. L is
  // linear in u, so its values on monomials determine it.
  const RatUniPoly du = qgcd::derivative(u);
  const auto h_du = qgcd::mul_charged_or_stop(h, du);
  if (!h_du) return std::unexpected(h_du.error());
  const auto dh_u = qgcd::mul_charged_or_stop(dh, u);
  if (!dh_u) return std::unexpected(dh_u.error());
  const auto first = qgcd::mul_charged_or_stop(qgcd::scale(P, Rational(2, 1)), qgcd::sub(*h_du, *dh_u));
  if (!first) return std::unexpected(first.error());
  const auto dP_h = qgcd::mul_charged_or_stop(dP, h);
  if (!dP_h) return std::unexpected(dP_h.error());
  const auto second = qgcd::mul_charged_or_stop(*dP_h, u);
  if (!second) return std::unexpected(second.error());
  return qgcd::trimmed(qgcd::add(*first, *second));
}

SqrtRdeResult verdict(SqrtRdeResult::Kind k) {
  SqrtRdeResult r;
  r.kind = k;
  return r;
}

// No verdict: the budget stopped the solve with `refusal`.
SqrtRdeResult stopped(budget::BudgetError refusal) {
  SqrtRdeResult r = verdict(SqrtRdeResult::Kind::Undecided);
  r.refusal = std::move(refusal);
  return r;
}

}  // namespace

RatUniPoly monomial(std::size_t i) {
  RatUniPoly m(i + 1);
  m[i] = Rational(1, 1);
  return m;
}

std::optional<int64_t> max_degree(std::optional<int64_t> start, std::span<const RatUniPoly> polys) {
  std::optional<int64_t> best = start;
  for (const RatUniPoly& p : polys) {
    const int64_t d = qgcd::degree(p);
    best = best ? std::max(*best, d) : d;
  }
  // Stays empty only if start is empty and there are no polynomials.
  return best;
}

SqrtRdeResult solve_sqrt_rde(std::span<const Rational> P_in, std::span<const Rational> A_in,
                             std::span<const Rational> E_in) {
  using K = SqrtRdeResult::Kind;
  const RatUniPoly P = qgcd::trimmed(P_in);
  if (P.size() < 2) return verdict(K::Undecided);
  const int64_t m = static_cast<int64_t>(P.size()) - 1;
  const RatUniPoly dP = qgcd::derivative(P);
  // The choice of h needs P squarefree. At a simple root of P, a pole of b of order j gets the
  // factor 1/2 − j, never zero, so the pole order always rises by one. At a double root the factor
  // is 1 − j, which vanishes for j = 1 and would hide a pole.
  if (qgcd::degree(qgcd::gcd(P, dP)) >= 1) return verdict(K::Undecided);
  RatUniPoly A = qgcd::trimmed(A_in), E = qgcd::trimmed(E_in);
  if (E.empty()) return verdict(K::Undecided);
  // A zero right-hand side is solved by b = 0: q stays empty and h is 1.
  if (A.empty()) {
    SqrtRdeResult r = verdict(K::Solved);
    r.h = qgcd::one();
    return r;
  }
  {
    // Lowest terms are needed so that the multiplicities in E are the true pole orders of A/E.
    const RatUniPoly g = qgcd::gcd(A, E);
    auto a = qgcd::div_rem_charged_or_stop(A, g);
    if (!a) return stopped(a.error());
    auto e = qgcd::div_rem_charged_or_stop(E, g);
    if (!e) return stopped(e.error());
    A = std::move(a->first);
    E = std::move(e->first);
    const Rational l = E.back();
    A = qgcd::scale(A, Rational(1, 1) / l);
    E = qgcd::monic(E);
  }
  // Lowers each multiplicity in E by one, since a pole of order k on the right comes from one of
  // order k − 1 in b.
  RatUniPoly h = qgcd::gcd(E, qgcd::derivative(E));
  if (h.empty()) h = qgcd::one();
  const int64_t s = qgcd::degree(h);
  const auto hh = qgcd::mul_charged_or_stop(h, h);
  if (!hh) return stopped(hh.error());
  const auto Phh = qgcd::mul_charged_or_stop(qgcd::scale(P, Rational(2, 1)), *hh);
  if (!Phh) return stopped(Phh.error());
  const auto lhs = qgcd::mul_charged_or_stop(*Phh, A);
  if (!lhs) return stopped(lhs.error());
  auto quotient = qgcd::div_rem_charged_or_stop(*lhs, E);
  if (!quotient) return stopped(quotient.error());
  // L(q) is a polynomial, so a remainder excludes every q. With P = x + 1 and A/E = 1/x, h is 1
  // and 2(x + 1)/x leaves remainder 2.
  if (!qgcd::trimmed(quotient->second).empty()) return verdict(K::NoSolution);
  const RatUniPoly R = qgcd::trimmed(std::move(quotient->first));
  const int64_t r = qgcd::degree(R);
  // For q of degree n the top coefficient of L(q) carries the factor 2(n − s) + m, at degree n + s
  // + m − 1. It can vanish only for n < s; otherwise n = r − s − (m − 1). For P = x³ + 1 and A/E =
  // (5x³ + 2)/(2x³ + 2), R = 5x³ + 2, s = 0 and r = 3, so N = 1.
  const int64_t N = std::max(s, r - s - (m - 1));
  if (N > kMaxDegreeBound) return verdict(K::Undecided);
  if (N < 0) {
    // Only q = 0 is possible, and R ≠ 0 here (A ≠ 0).
    return verdict(K::NoSolution);
  }
  const RatUniPoly dh = qgcd::derivative(h);
  std::vector<RatUniPoly> columns;
  columns.reserve(static_cast<std::size_t>(N) + 1);
  for (int64_t i = 0; i <= N; ++i) {
    if ((i & 15) == 0) {
      // The first poll also answers a refusal already pending on the
      // thread (an earlier stop of the same call).
      if (auto s = budget::poll(); !s) return stopped(s.error());
    }
    auto column = apply_operator(P, dP, h, dh, monomial(static_cast<std::size_t>(i)));
    if (!column) return stopped(column.error());
    columns.push_back(std::move(*column));
  }
  // Rows must reach the highest degree in the columns as well as in R, or terms above R that have
  // to cancel would go unchecked. In the example L(1) = 3x² and L(x) = 5x³ + 2, giving four rows,
  // two unknowns and q = x.
  const auto D = max_degree(r, columns);
  if (!D || *D < 0) return verdict(K::NoSolution);
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(*D) + 1);
  std::vector<Rational> rhs;
  rhs.reserve(rows.size());
  for (int64_t k = 0; k <= *D; ++k) {
    auto& row = rows[static_cast<std::size_t>(k)];
    row.reserve(columns.size());
    for (const RatUniPoly& c : columns) row.push_back(qgcd::coeff(c, k));
    rhs.push_back(qgcd::coeff(R, k));
  }
  const qmat::Solve sol = qmat::solve(std::move(rows), std::move(rhs), columns.size());
  if (!sol) {
    budget::record_refusal(sol.error());
    return stopped(sol.error());
  }
  // N bounds every possible q, so an inconsistent system is a proof, not just a failed search.
  if (!*sol) return verdict(K::NoSolution);
  RatUniPoly q = qgcd::trimmed(**sol);
  const auto check = apply_operator(P, dP, h, dh, q);
  if (!check) return stopped(check.error());
  // The solution is substituted back into the operator; a mismatch withholds the verdict and does
  // not claim that no solution exists.
  if (!qgcd::equal(*check, R)) return verdict(K::Undecided);
  SqrtRdeResult out = verdict(K::Solved);
  out.q = std::move(q);
  out.h = std::move(h);
  return out;
}

}  // namespace tessaryn::sqrt_rde
