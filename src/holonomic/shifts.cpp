#include "holonomic/shifts.h"

#include <set>

#include "budget/budget.h"
#include "poly/ratunipoly.h"

namespace tessaryn::qfield {

namespace {

using Shifts = std::expected<std::optional<std::vector<uint64_t>>, budget::BudgetError>;

// The monic irreducible factors of positive degree; nothing when the
// factorisation was refused, the refusal when the budget refused it (the
// factoriser carries the budget's refusal that stopped it).
std::expected<std::optional<std::vector<RatUniPoly>>, budget::BudgetError> irreducible_factors(
    std::span<const Rational> p) {
  std::vector<RatUniPoly> out;
  if (qgcd::degree(p) < 1) return out;
  qgcd::Factorization f = qgcd::factor(p);
  if (f.refused) {
    if (f.stop) return std::unexpected(std::move(*f.stop));
    return std::nullopt;
  }
  for (auto& [g, m] : f.factors) out.push_back(std::move(g));
  return out;
}

}  // namespace

Shifts integer_shifts(std::span<const Rational> p, std::span<const Rational> q, uint64_t min_shift) {
  auto fp = irreducible_factors(p);
  if (!fp) return std::unexpected(fp.error());
  if (!*fp) return std::nullopt;
  auto fq = irreducible_factors(q);
  if (!fq) return std::unexpected(fq.error());
  if (!*fq) return std::nullopt;
  const Rational one(1, 1);
  std::set<uint64_t> hs;
  for (const RatUniPoly& f : **fp) {
    for (const RatUniPoly& g : **fq) {
      if (auto polled = budget::poll(); !polled) return std::unexpected(polled.error());
      const int64_t d = qgcd::degree(f);
      if (qgcd::degree(g) != d) continue;
      // f(k) = g(k + h), both monic: the coefficients of k^(d-1) give
      // f_{d-1} = g_{d-1} + d*h.
      const Rational hq = (f[static_cast<std::size_t>(d - 1)] - g[static_cast<std::size_t>(d - 1)]) / Rational(d, 1);
      if (hq.sign() < 0 || !hq.is_integer()) continue;
      const Integer h = hq.num();
      if (!h.fits_i64() || static_cast<uint64_t>(h.to_i64()) < min_shift) continue;
      if (qgcd::compose_linear(g, one, hq) == f) hs.insert(static_cast<uint64_t>(h.to_i64()));
    }
  }
  return std::optional(std::vector<uint64_t>(hs.begin(), hs.end()));
}

}  // namespace tessaryn::qfield
