#include "holonomic/shifts.h"

#include <set>

#include "budget/budget.h"
#include "flint/poly.h"
#include "poly/ratunipoly.h"
#include "poly/unipoly.h"

namespace tessaryn::qfield {

namespace {

// The irreducible factors of positive degree, primitive over Z with positive
// leading coefficients; nothing when the factorisation was refused.
std::optional<std::vector<flint::FlintPoly>> irreducible_factors(std::span<const Rational> p) {
  std::vector<flint::FlintPoly> out;
  if (qgcd::degree(p) < 1) return out;
  auto f = poly::factor_raw(qgcd::to_flint_cleared(p));
  if (!f) return std::nullopt;
  for (auto& [g, m] : f->factors)
    if (g.degree() >= 1) out.push_back(std::move(g));
  return out;
}

std::vector<Rational> rationals(const flint::FlintPoly& f) {
  std::vector<Rational> out;
  for (const Integer& c : f.to_integers()) out.emplace_back(c);
  return out;
}

}  // namespace

std::optional<std::vector<uint64_t>> integer_shifts(std::span<const Rational> p, std::span<const Rational> q,
                                                     uint64_t min_shift) {
  auto fp = irreducible_factors(p);
  if (!fp) return std::nullopt;
  auto fq = irreducible_factors(q);
  if (!fq) return std::nullopt;
  const Rational one(1, 1);
  std::set<uint64_t> hs;
  for (const flint::FlintPoly& f : *fp) {
    for (const flint::FlintPoly& g : *fq) {
      if (budget::stop_requested()) return std::nullopt;
      const int64_t d = f.degree();
      if (g.degree() != d || f.leading_coeff() != g.leading_coeff()) continue;
      // f(k) = g(k + h): the coefficients of k^(d-1) give f_{d-1} = g_{d-1} + d*h*g_d.
      const Integer num = f.coeff(static_cast<uint64_t>(d - 1)) - g.coeff(static_cast<uint64_t>(d - 1));
      const Integer den = g.leading_coeff() * Integer(static_cast<long>(d));
      if (num.sign() < 0 || mpz_divisible_p(num.get(), den.get()) == 0) continue;
      Integer h;
      mpz_divexact(h.get(), num.get(), den.get());
      if (!h.fits_i64() || static_cast<uint64_t>(h.to_i64()) < min_shift) continue;
      const std::vector<Rational> shifted = qgcd::compose_linear(rationals(g), one, Rational(h));
      if (shifted == rationals(f)) hs.insert(static_cast<uint64_t>(h.to_i64()));
    }
  }
  return std::vector<uint64_t>(hs.begin(), hs.end());
}

}  // namespace tessaryn::qfield
