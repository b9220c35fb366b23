#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"

#include <algorithm>

#include "budget/budget.h"
#include "integrate/risch/rde.h"

namespace tessaryn::sqrt_rde {
namespace {

RatUniPoly trim(std::span<const Rational> p) { return poly_rde::qpoly_trim(RatUniPoly(p.begin(), p.end())); }

// L(u) = 2·P·(h·u' − h'·u) + P'·h·u.
RatUniPoly apply_operator(std::span<const Rational> P, std::span<const Rational> dP, std::span<const Rational> h,
                          std::span<const Rational> dh, std::span<const Rational> u) {
  using poly_rde::qpoly_mul;
  const RatUniPoly du = qgcd::derivative(u);
  const RatUniPoly inner = rational_rde::qpoly_sub(qpoly_mul(h, du), qpoly_mul(dh, u));
  const RatUniPoly first = qpoly_mul(rational_rde::qpoly_scale(P, Rational(2, 1)), inner);
  const RatUniPoly second = qpoly_mul(qpoly_mul(dP, h), u);
  return poly_rde::qpoly_trim(poly_rde::qpoly_add(first, second));
}

SqrtRdeResult verdict(SqrtRdeResult::Kind k) {
  SqrtRdeResult r;
  r.kind = k;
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
    const int64_t d = poly_rde::qpoly_degree(p);
    best = best ? std::max(*best, d) : d;
  }
  return best;
}

std::optional<std::vector<Rational>> solve_linear_system(std::vector<std::vector<Rational>>& rows,
                                                         std::size_t a, bool* stopped) {
  const auto stop = [stopped] {
    if (stopped) *stopped = true;
    return std::nullopt;
  };
  // A refusal already in the thread's slot stops the solve as well.
  if (a > 0 && !rows.empty() && budget::stopped()) return stop();
  std::vector<Rational> rhs;
  rhs.reserve(rows.size());
  for (const auto& row : rows) rhs.push_back(row[a]);
  auto sol = rational_rde::solve_linear_system(std::move(rows), std::move(rhs), a);
  if (!sol) return stop();
  return std::move(*sol);
}

SqrtRdeResult solve_sqrt_rde(std::span<const Rational> P_in, std::span<const Rational> A_in,
                             std::span<const Rational> E_in) {
  using K = SqrtRdeResult::Kind;
  const RatUniPoly P = trim(P_in);
  if (P.size() < 2) return verdict(K::Undecided);
  const int64_t m = static_cast<int64_t>(P.size()) - 1;
  const RatUniPoly dP = qgcd::derivative(P);
  if (poly_rde::qpoly_degree(qgcd::gcd(P, dP)) >= 1) return verdict(K::Undecided);
  RatUniPoly A = trim(A_in), E = trim(E_in);
  if (E.empty()) return verdict(K::Undecided);
  if (A.empty()) {
    SqrtRdeResult r = verdict(K::Solved);
    r.h = rational_rde::qpoly_one();
    return r;
  }
  {
    const RatUniPoly g = qgcd::gcd(A, E);
    A = rational_rde::qpoly_div_rem(A, g).first;
    E = rational_rde::qpoly_div_rem(E, g).first;
    const Rational l = E.back();
    A = rational_rde::qpoly_scale(A, Rational(1, 1) / l);
    E = rational_rde::qpoly_monic(E);
  }
  RatUniPoly h = qgcd::gcd(E, qgcd::derivative(E));
  if (h.empty()) h = rational_rde::qpoly_one();
  const int64_t s = poly_rde::qpoly_degree(h);
  using poly_rde::qpoly_mul;
  const RatUniPoly lhs = qpoly_mul(qpoly_mul(rational_rde::qpoly_scale(P, Rational(2, 1)), qpoly_mul(h, h)), A);
  auto [R, rem] = rational_rde::qpoly_div_rem(lhs, E);
  if (!poly_rde::qpoly_trim(rem).empty()) return verdict(K::NoSolution);
  R = poly_rde::qpoly_trim(R);
  const int64_t r = poly_rde::qpoly_degree(R);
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
    if ((i & 15) == 0 && budget::stop_requested()) {
      SqrtRdeResult u = verdict(K::Undecided);
      u.budget_stop = true;
      return u;
    }
    columns.push_back(apply_operator(P, dP, h, dh, monomial(static_cast<std::size_t>(i))));
  }
  const auto D = max_degree(r, columns);
  if (!D || *D < 0) return verdict(K::NoSolution);
  std::vector<std::vector<Rational>> rows(static_cast<std::size_t>(*D) + 1);
  for (int64_t k = 0; k <= *D; ++k) {
    auto& row = rows[static_cast<std::size_t>(k)];
    row.reserve(columns.size() + 1);
    for (const RatUniPoly& c : columns) row.push_back(rational_rde::qpoly_coeff(c, k));
    row.push_back(rational_rde::qpoly_coeff(R, k));
  }
  bool stopped = false;
  auto sol = solve_linear_system(rows, columns.size(), &stopped);
  if (stopped) {
    SqrtRdeResult u = verdict(K::Undecided);
    u.budget_stop = true;
    return u;
  }
  if (!sol) return verdict(K::NoSolution);
  RatUniPoly q = poly_rde::qpoly_trim(std::move(*sol));
  if (!rational_rde::qpoly_equal(apply_operator(P, dP, h, dh, q), R)) return verdict(K::Undecided);
  SqrtRdeResult out = verdict(K::Solved);
  out.q = std::move(q);
  out.h = std::move(h);
  return out;
}

}  // namespace tessaryn::sqrt_rde
