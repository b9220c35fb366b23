/*
 * Both solvers take the same path: they settle the degenerate inputs, compute the one candidate
 * from its top coefficient downwards, and put it back into the equation. The version over a number
 * field also keeps a refusal apart from the plain result that no polynomial fits.
 */
#include "integrate/risch/exp_poly_rde.h"

#include "base/panic.h"

namespace tessaryn::poly_rde {

RatUniPoly qpoly_integrate(std::span<const Rational> a_in) {
  const RatUniPoly a = qgcd::trimmed(RatUniPoly(a_in.begin(), a_in.end()));
  if (a.empty()) return {};
  RatUniPoly out(a.size() + 1);
  for (std::size_t i = 0; i < a.size(); ++i) out[i + 1] = a[i] / Rational(static_cast<long>(i + 1), 1);
  return qgcd::trimmed(std::move(out));
}

std::optional<RatUniPoly> solve_poly_rde(int64_t k, std::span<const Rational> p_in, std::span<const Rational> a_in) {
  const RatUniPoly p = qgcd::trimmed(RatUniPoly(p_in.begin(), p_in.end()));
  const RatUniPoly a = qgcd::trimmed(RatUniPoly(a_in.begin(), a_in.end()));
  // The order of these tests matters: a = 0 answers y = 0 even when k or p is zero too, and p = 0
  // leaves y' = a, so k must be nonzero only past them.
  if (a.empty()) return RatUniPoly{};
  if (p.empty()) return qpoly_integrate(a);
  if (k == 0) panic("solve_poly_rde called with k=0: caller bug");
  const int64_t m = qgcd::degree(p), n = qgcd::degree(a), N = n - m;
  if (N < 0) return std::nullopt;
  const Rational kk(Integer(static_cast<long>(k)));
  const Rational c = kk * p.back();
  RatUniPoly y(static_cast<std::size_t>(N + 1));
  // Comparing coefficients of x^(t+m) gives k·lc(p)·y[t] from a and entries of y above t, so t
  // must run downwards. For k = 1, p = 2x, a = 2x² + 1: y[1] = 2/2 = 1, then y[0] = 0.
  for (int64_t t = N; t >= 0; --t) {
    Rational r = qgcd::coeff(a, t + m);
    if (t + m + 1 <= N) r -= Rational(t + m + 1, 1) * y[static_cast<std::size_t>(t + m + 1)];
    for (int64_t j = 0; j < m; ++j) {
      if (t + m - j <= N) r -= kk * p[static_cast<std::size_t>(j)] * y[static_cast<std::size_t>(t + m - j)];
    }
    y[static_cast<std::size_t>(t)] = r / c;
  }
  y = qgcd::trimmed(std::move(y));
  // The loop read a only from x^m upwards; the lower m coefficients are tested here. With k = 1, p
  // = 2x, both 2x² + 1 and 2x² yield y = x, and only the first passes.
  const RatUniPoly lhs = qgcd::add(qgcd::derivative(y), qgcd::scale(qgcd::mul_charged(p, y), kk));
  if (!qgcd::equal(lhs, a)) return std::nullopt;
  return y;
}

std::expected<std::optional<NfPoly>, RdeRefusal> solve_poly_rde_k(const numfield::NumberField& K, int64_t k,
                                                                   const NfPoly& p_in, const NfPoly& a_in) {
  const NfPoly p = NfPolyOps::trim(p_in), a = NfPolyOps::trim(a_in);
  if (a.empty()) return std::optional<NfPoly>{NfPoly{}};
  if (p.empty()) return std::optional<NfPoly>{NfPolyOps::integral(K, a)};
  if (k == 0) panic("solve_poly_rde_k called with k=0: caller bug");
  const int64_t m = NfPolyOps::degree(p), n = NfPolyOps::degree(a), N = n - m;
  if (N < 0) return std::optional<NfPoly>{};
  const NfElem kk = K.from_i64(k);
  std::optional<NfElem> cinv = K.inverse(K.mul(kk, p.back()));
  if (!cinv) return std::unexpected(AlgRdeError::NotProvedIrreducible);
  auto at = [](const NfPoly& v, int64_t i) -> NfElem {
    if (i < 0 || static_cast<uint64_t>(i) >= v.size()) return {};
    return v[static_cast<std::size_t>(i)];
  };
  NfPoly y(static_cast<std::size_t>(N + 1));
  for (int64_t t = N; t >= 0; --t) {
    NfElem r = K.reduce(at(a, t + m));
    if (t + m + 1 <= N) r = K.sub(r, K.mul(K.from_i64(t + m + 1), y[static_cast<std::size_t>(t + m + 1)]));
    for (int64_t j = 0; j < m; ++j) {
      if (t + m - j <= N) {
        r = K.sub(r, K.mul(K.mul(kk, p[static_cast<std::size_t>(j)]), y[static_cast<std::size_t>(t + m - j)]));
      }
    }
    y[static_cast<std::size_t>(t)] = K.mul(r, *cinv);
  }
  NfPolyOps::trim_in_place(y);
  // Not mul, which turns a stopped product into one: the comparison below would then read a stop
  // as proof that no solution exists.
  std::expected<NfPoly, budget::BudgetError> py = NfPolyOps::mul_or_stop(K, p, y);
  if (!py) return std::unexpected(RdeRefusal::stopped(py.error()));
  const NfPoly lhs = NfPolyOps::add(K, NfPolyOps::derivative(K, y), NfPolyOps::scale(K, *py, kk));
  if (!NfPolyOps::eq(lhs, a)) return std::optional<NfPoly>{};
  return std::optional<NfPoly>{std::move(y)};
}

}  // namespace tessaryn::poly_rde
