/*
 * Computes gcds over ℚ by moving to integer polynomials and back. Operands lose their trailing
 * zeros, are scaled by the lcm of their denominators and go to the integer gcd, whose answer is
 * then divided by its leading coefficient. Scaling by a non-zero rational changes a gcd over ℚ
 * only by a unit, so that last monic step makes the result independent of the scaling.
 */
#include "flint/qgcd.h"

namespace tessaryn::qgcd {

namespace {

std::span<const Rational> trimmed(std::span<const Rational> a) {
  std::size_t n = a.size();
  while (n > 0 && a[n - 1].is_zero()) --n;
  return a.first(n);
}

}  // namespace

RatUniPoly monic(std::span<const Rational> p) {
  const std::span<const Rational> a = trimmed(p);
  if (a.empty()) return {};
  const Rational& lc = a.back();
  if (lc == Rational(1, 1)) return RatUniPoly(a.begin(), a.end());
  Rational inv;
  mpq_inv(inv.get(), lc.get());
  RatUniPoly out;
  out.reserve(a.size());
  for (const Rational& c : a) out.push_back(c * inv);
  return out;
}

flint::FlintPoly to_flint_cleared(std::span<const Rational> a) {
  Integer L(1);
  for (const Rational& c : a)
    if (!c.is_zero()) mpz_lcm(L.get(), L.get(), c.den_ptr());
  std::vector<Integer> ints(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    // Dividing L by the denominator before multiplying keeps every step integral: for 1/2 + 2/3·x,
    // L is 6 and the entries become 3 and 4.
    mpz_divexact(ints[i].get(), L.get(), a[i].den_ptr());
    mpz_mul(ints[i].get(), ints[i].get(), a[i].num_ptr());
  }
  return flint::FlintPoly::from_integers(ints);
}

namespace {

RatUniPoly monic_of(const flint::FlintPoly& g) {
  RatUniPoly out;
  for (Integer& c : g.to_integers()) out.emplace_back(c);
  while (!out.empty() && out.back().is_zero()) out.pop_back();
  return monic(out);
}

}  // namespace

RatUniPoly gcd(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed(a_in);
  const std::span<const Rational> b = trimmed(b_in);
  if (b.empty()) return monic(a);
  if (a.empty()) return monic(b);
  // A trimmed operand of length 1 is a non-zero constant, hence a unit over ℚ, so the gcd is 1
  // without calling FLINT.
  if (a.size() == 1 || b.size() == 1) return {Rational(1, 1)};
  return monic_of(flint::FlintPoly::gcd(to_flint_cleared(a), to_flint_cleared(b)));
}

std::optional<RatUniPoly> gcd_polled(std::span<const Rational> a_in, std::span<const Rational> b_in) {
  const std::span<const Rational> a = trimmed(a_in);
  const std::span<const Rational> b = trimmed(b_in);
  if (b.empty()) return monic(a);
  if (a.empty()) return monic(b);
  if (a.size() == 1 || b.size() == 1) return RatUniPoly{Rational(1, 1)};
  auto g = flint::FlintPoly::gcd_polled(to_flint_cleared(a), to_flint_cleared(b));
  if (!g) return std::nullopt;
  return monic_of(*g);
}

}  // namespace tessaryn::qgcd
