#include "integrate/algebraic/curves/hermite_curve.h"

#include "budget/budget.h"
#include "integrate/algebraic/curves/integral_basis.h"
#include "integrate/risch/tower_field.h"
#include "poly/ratunipoly.h"

namespace tessaryn::hermite_curve {

std::vector<RatUniPoly> basis_denominators(const std::vector<std::vector<RatFn>>& basis, uint64_t n) {
  std::vector<RatUniPoly> d;
  for (uint64_t i = 0; i < n; ++i) {
    if (i < basis.size() && i < basis[i].size()) d.push_back(basis[i][i].den);
    else d.push_back(qgcd::one());
  }
  return d;
}

std::vector<RatFn> divide_by_denominators(std::span<const RatFn> coeffs, std::span<const RatUniPoly> d) {
  std::vector<RatFn> out;
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    out.push_back(RatFn::make(coeffs[i].num, qgcd::mul_charged(coeffs[i].den, d[i])));
  return out;
}

namespace {

CurveResult<HermiteSplit> reduce(uint64_t n, const RatUniPoly& a_in, std::span<const RatFn> integrand) {
  if (n < 2) return curve_declined();
  const RatUniPoly a = qgcd::trimmed(a_in);
  auto basis = integral_basis::radical_integral_basis(n, a);
  if (!basis) return std::unexpected(basis.error());
  const CurveField field = CurveField::for_radical(n, a);
  const std::vector<RatUniPoly> d = basis_denominators(*basis, n);
  const RatUniPoly da = qgcd::degree(a) >= 1 ? qgcd::derivative(a) : RatUniPoly{};
  std::vector<RatFn> H(n), R(n);
  for (uint64_t i = 0; i < n; ++i) {
    const RatFn c = i < integrand.size() ? integrand[i] : RatFn{};
    if (c.is_zero()) continue;
    RatFn cur = RatFn::mul(c, RatFn::make(d[i], qgcd::one()));
    // e_i = (i/n) a'/a - d_i'/d_i: the logarithmic derivative of w_i.
    RatFn e = RatFn::mul(RatFn::make(da, a), RatFn::make({Rational(static_cast<long>(i), static_cast<long>(n))}, {Rational(1, 1)}));
    if (qgcd::degree(d[i]) >= 1) e = RatFn::sub(e, RatFn::make(qgcd::derivative(d[i]), d[i]));
    const int64_t cap = 4 * std::max<int64_t>(qgcd::degree(cur.den), 0) + 7;
    RatFn h;
    for (int64_t k = 0;; ++k) {
      if (auto s = budget::poll(); !s) return curve_stopped(s.error());
      const RatUniPoly D = cur.den;
      const std::vector<RatUniPoly> z = integral_basis::squarefree_factorization(D);
      if (z.empty()) break;
      std::size_t m = 0;
      for (std::size_t j = z.size(); j >= 2; --j)
        if (qgcd::degree(z[j - 1]) >= 1) {
          m = j;
          break;
        }
      if (m == 0) break;
      const RatUniPoly V = z[m - 1];
      const RatUniPoly U = qgcd::quo_charged(D, qgcd::pow(V, m));
      std::optional<RatUniPoly> Uinv = qgcd::inverse_mod(U, V);
      if (!Uinv) return curve_declined();
      const RatUniPoly S = qgcd::rem(qgcd::mul_charged(cur.num, *Uinv), V);
      const RatFn G = RatFn::sub(RatFn::mul(e, RatFn::make(V, qgcd::one())),
                             RatFn::make(qgcd::scale(qgcd::derivative(V), Rational(static_cast<long>(m - 1), 1)), qgcd::one()));
      std::optional<RatUniPoly> Gden_inv = qgcd::inverse_mod(G.den, V);
      if (!Gden_inv) return curve_declined();
      const RatUniPoly Gbar = qgcd::rem(qgcd::mul_charged(G.num, *Gden_inv), V);
      std::optional<RatUniPoly> Gbar_inv = qgcd::inverse_mod(Gbar, V);
      if (!Gbar_inv) return curve_declined();
      const RatUniPoly B = qgcd::rem(qgcd::mul_charged(S, *Gbar_inv), V);
      if (B.empty()) break;
      const RatFn T = RatFn::make(B, qgcd::pow(V, m - 1));
      h = RatFn::add(h, T);
      const RatFn N = RatFn::sub(cur, RatFn::add(tower_field::ratfn_derivative(T), RatFn::mul(e, T)));
      // Progress is measured by the repeated part of the denominator,
      // deg gcd(D, D'): a step removes one power of V, while the
      // logarithmic derivative e_i may bring in simple factors of a and
      // d_i, which raise deg D but not the repeated part.
      const bool lowered = N.is_zero() || qgcd::degree(qgcd::gcd(N.den, qgcd::derivative(N.den))) <
                                              qgcd::degree(qgcd::gcd(D, qgcd::derivative(D)));
      cur = N;
      if (!lowered) break;
      if (k == cap) break;
    }
    H[i] = h;
    R[i] = cur;
  }
  H = divide_by_denominators(H, d);
  R = divide_by_denominators(R, d);
  for (const RatFn& r : R)
    if (qgcd::degree(qgcd::gcd(r.den, qgcd::derivative(r.den))) > 0) return curve_declined();
  // H' + R must give the integrand back: (H_i y^i)' = (H_i' + (i/n)(a'/a) H_i) y^i.
  CurveField::Elem lhs(n);
  for (uint64_t i = 0; i < n; ++i) {
    RatFn dh = RatFn::add(tower_field::ratfn_derivative(H[i]),
                          RatFn::mul(H[i], RatFn::mul(RatFn::make(da, a), RatFn::make({Rational(static_cast<long>(i), static_cast<long>(n))}, {Rational(1, 1)}))));
    lhs[i] = RatFn::add(dh, R[i]);
  }
  CurveField::Elem rhs(integrand.begin(), integrand.end());
  // Entries at y^n and beyond are compared as given, not reduced: the
  // integrand is a coefficient list of length at most n.
  for (std::size_t i = n; i < rhs.size(); ++i)
    if (!rhs[i].is_zero()) return curve_declined();
  if (!field.equals(lhs, rhs)) return curve_declined();
  return HermiteSplit{std::move(H), std::move(R)};
}

}  // namespace

CurveResult<HermiteSplit> hermite_reduce(uint64_t n, const RatUniPoly& a, std::span<const RatFn> integrand) {
  return stop_if_pending(reduce(n, a, integrand));
}

}  // namespace tessaryn::hermite_curve
