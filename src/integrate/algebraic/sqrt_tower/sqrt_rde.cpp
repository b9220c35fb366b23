#include "integrate/algebraic/sqrt_tower/sqrt_rde.h"

#include <algorithm>

#include "budget/budget.h"
#include "flint/qmat.h"

namespace tessaryn::sqrt_rde {
namespace {


// L(u) = 2·P·(h·u' − h'·u) + P'·h·u.
RatUniPoly apply_operator(std::span<const Rational> P, std::span<const Rational> dP, std::span<const Rational> h,
                          std::span<const Rational> dh, std::span<const Rational> u) {
  const RatUniPoly du = qgcd::derivative(u);
  const RatUniPoly inner = qgcd::sub(qgcd::mul_charged(h, du), qgcd::mul_charged(dh, u));
  const RatUniPoly first = qgcd::mul_charged(qgcd::scale(P, Rational(2, 1)), inner);
  const RatUniPoly second = qgcd::mul_charged(qgcd::mul_charged(dP, h), u);
  return qgcd::trimmed(qgcd::add(first, second));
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
    const int64_t d = qgcd::degree(p);
    best = best ? std::max(*best, d) : d;
  }
  return best;
}

SqrtRdeResult solve_sqrt_rde(std::span<const Rational> P_in, std::span<const Rational> A_in,
                             std::span<const Rational> E_in) {
  using K = SqrtRdeResult::Kind;
  const RatUniPoly P = qgcd::trimmed(P_in);
  if (P.size() < 2) return verdict(K::Undecided);
  const int64_t m = static_cast<int64_t>(P.size()) - 1;
  const RatUniPoly dP = qgcd::derivative(P);
  if (qgcd::degree(qgcd::gcd(P, dP)) >= 1) return verdict(K::Undecided);
  RatUniPoly A = qgcd::trimmed(A_in), E = qgcd::trimmed(E_in);
  if (E.empty()) return verdict(K::Undecided);
  if (A.empty()) {
    SqrtRdeResult r = verdict(K::Solved);
    r.h = qgcd::one();
    return r;
  }
  {
    const RatUniPoly g = qgcd::gcd(A, E);
    A = qgcd::div_rem_charged(A, g).first;
    E = qgcd::div_rem_charged(E, g).first;
    const Rational l = E.back();
    A = qgcd::scale(A, Rational(1, 1) / l);
    E = qgcd::monic(E);
  }
  RatUniPoly h = qgcd::gcd(E, qgcd::derivative(E));
  if (h.empty()) h = qgcd::one();
  const int64_t s = qgcd::degree(h);
  const RatUniPoly lhs = qgcd::mul_charged(qgcd::mul_charged(qgcd::scale(P, Rational(2, 1)), qgcd::mul_charged(h, h)), A);
  auto [R, rem] = qgcd::div_rem_charged(lhs, E);
  if (!qgcd::trimmed(rem).empty()) return verdict(K::NoSolution);
  R = qgcd::trimmed(R);
  const int64_t r = qgcd::degree(R);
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
      if (auto s = budget::poll(); !s) {
        SqrtRdeResult u = verdict(K::Undecided);
        u.refusal = s.error();
        return u;
      }
    }
    columns.push_back(apply_operator(P, dP, h, dh, monomial(static_cast<std::size_t>(i))));
  }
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
  // A refusal already in the thread's slot stops the solve as well.
  std::optional<budget::BudgetError> stop = budget::refusal_slot();
  qmat::Solve sol;
  if (!stop) {
    sol = qmat::solve(std::move(rows), std::move(rhs), columns.size());
    if (!sol) {
      budget::record_refusal(sol.error());
      stop = sol.error();
    }
  }
  if (stop) {
    SqrtRdeResult u = verdict(K::Undecided);
    u.refusal = std::move(stop);
    return u;
  }
  if (!*sol) return verdict(K::NoSolution);
  RatUniPoly q = qgcd::trimmed(std::move(**sol));
  if (!qgcd::equal(apply_operator(P, dP, h, dh, q), R)) return verdict(K::Undecided);
  SqrtRdeResult out = verdict(K::Solved);
  out.q = std::move(q);
  out.h = std::move(h);
  return out;
}

}  // namespace tessaryn::sqrt_rde
