#include "integrate/algebraic/curves/hermite_curve.h"

#include "budget/budget.h"
#include "integrate/algebraic/curves/integral_basis.h"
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

// The reduction; its exact arithmetic keeps the first budget stop, tested
// before every decision on a value.
CurveResult<HermiteSplit> reduce(uint64_t n, const RatUniPoly& a_in, std::span<const RatFn> integrand) {
  if (n < 2) return curve_declined();
  const RatUniPoly a = qgcd::trimmed(a_in);
  auto basis = integral_basis::radical_integral_basis(n, a);
  if (!basis) return std::unexpected(basis.error());
  const CurveField field = CurveField::for_radical(n, a);
  const std::vector<RatUniPoly> d = basis_denominators(*basis, n);
  const RatUniPoly da = qgcd::degree(a) >= 1 ? qgcd::derivative(a) : RatUniPoly{};
  StopKeepingArith arith;
  auto stopped = [&] { return curve_stopped(*arith.stop()); };
  // i/n.
  auto index_ratio = [&](uint64_t i) {
    return arith.make({Rational(static_cast<long>(i), static_cast<long>(n))}, {Rational(1, 1)});
  };
  std::vector<RatFn> H(n), R(n);
  for (uint64_t i = 0; i < n; ++i) {
    const RatFn c = i < integrand.size() ? integrand[i] : RatFn{};
    if (c.is_zero()) continue;
    RatFn cur = arith.mul(c, arith.make(d[i], qgcd::one()));
    // e_i = (i/n) a'/a - d_i'/d_i: the logarithmic derivative of w_i.
    RatFn e = arith.mul(arith.make(da, a), index_ratio(i));
    if (qgcd::degree(d[i]) >= 1) e = arith.sub(e, arith.make(qgcd::derivative(d[i]), d[i]));
    if (arith.stop()) return stopped();
    const int64_t cap = 4 * std::max<int64_t>(qgcd::degree(cur.den), 0) + 7;
    RatFn h;
    for (int64_t k = 0;; ++k) {
      if (auto s = budget::poll(); !s) return curve_stopped(s.error());
      const RatUniPoly D = cur.den;
      const auto factors = integral_basis::squarefree_factorization_or_stop(D);
      if (!factors) return curve_stopped(factors.error());
      const std::vector<RatUniPoly>& z = *factors;
      if (z.empty()) break;
      std::size_t m = 0;
      for (std::size_t j = z.size(); j >= 2; --j)
        if (qgcd::degree(z[j - 1]) >= 1) {
          m = j;
          break;
        }
      if (m == 0) break;
      const RatUniPoly V = z[m - 1];
      const RatUniPoly U = arith.quo(D, qgcd::pow(V, m));
      if (arith.stop()) return stopped();
      std::optional<RatUniPoly> Uinv = qgcd::inverse_mod(U, V);
      if (!Uinv) return curve_declined();
      const RatUniPoly S = arith.rem(arith.mul(cur.num, *Uinv), V);
      const RatFn G = arith.sub(arith.mul(e, arith.make(V, qgcd::one())),
                                arith.make(qgcd::scale(qgcd::derivative(V), Rational(static_cast<long>(m - 1), 1)),
                                           qgcd::one()));
      if (arith.stop()) return stopped();
      std::optional<RatUniPoly> Gden_inv = qgcd::inverse_mod(G.den, V);
      if (!Gden_inv) return curve_declined();
      const RatUniPoly Gbar = arith.rem(arith.mul(G.num, *Gden_inv), V);
      if (arith.stop()) return stopped();
      std::optional<RatUniPoly> Gbar_inv = qgcd::inverse_mod(Gbar, V);
      if (!Gbar_inv) return curve_declined();
      const RatUniPoly B = arith.rem(arith.mul(S, *Gbar_inv), V);
      if (arith.stop()) return stopped();
      if (B.empty()) break;
      const RatFn T = arith.make(B, qgcd::pow(V, m - 1));
      h = arith.add(h, T);
      const RatFn N = arith.sub(cur, arith.add(arith.derivative(T), arith.mul(e, T)));
      if (arith.stop()) return stopped();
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
  // Entry i divided by d_i.
  for (uint64_t i = 0; i < n; ++i) {
    H[i] = arith.make(H[i].num, arith.mul(H[i].den, d[i]));
    R[i] = arith.make(R[i].num, arith.mul(R[i].den, d[i]));
  }
  if (arith.stop()) return stopped();
  for (const RatFn& r : R)
    if (qgcd::degree(qgcd::gcd(r.den, qgcd::derivative(r.den))) > 0) return curve_declined();
  // H' + R must give the integrand back: (H_i y^i)' = (H_i' + (i/n)(a'/a) H_i) y^i.
  CurveField::Elem lhs(n);
  for (uint64_t i = 0; i < n; ++i) {
    RatFn dh = arith.add(arith.derivative(H[i]), arith.mul(H[i], arith.mul(arith.make(da, a), index_ratio(i))));
    lhs[i] = arith.add(dh, R[i]);
  }
  if (arith.stop()) return stopped();
  CurveField::Elem rhs(integrand.begin(), integrand.end());
  // Entries at y^n and beyond are compared as given, not reduced: the
  // integrand is a coefficient list of length at most n.
  for (std::size_t i = n; i < rhs.size(); ++i)
    if (!rhs[i].is_zero()) return curve_declined();
  const bool same = field.equals(lhs, rhs, arith);
  if (arith.stop()) return stopped();
  if (!same) return curve_declined();
  return HermiteSplit{std::move(H), std::move(R)};
}

}  // namespace

CurveResult<HermiteSplit> hermite_reduce(uint64_t n, const RatUniPoly& a, std::span<const RatFn> integrand) {
  return reduce(n, a, integrand);
}

}  // namespace tessaryn::hermite_curve
