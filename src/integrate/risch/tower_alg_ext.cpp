/*
 * Does arithmetic on polynomials in y over K(θ) modulo a fixed defining polynomial. Sums, products
 * and constants all pass through reduce, so these results come out trimmed and below the modulus
 * in degree. The inverse works against the modulus directly, and pow builds on it for negative
 * exponents.
 */
#include "integrate/risch/tower_alg_ext.h"

#include "base/panic.h"

namespace tessaryn {

namespace {
const TowerCoeffField kF{};
}

TowerAlgExt TowerAlgExt::radical(const TowerDerivation& d, const TExpr& r, std::uint64_t n) {
  // With n = 0 the leading 1 would overwrite −r in m[0] and the modulus would be the constant 1.
  if (n == 0) panic("TowerAlgExt: degree n must be ≥ 1");
  std::vector<TExpr> m(n + 1);
  m[0] = TExpr::neg(r);
  m[n] = TExpr::one();
  number_field::trim_in_place(kF, m);
  return TowerAlgExt{d, std::move(m)};
}

TowerAlgExt::Elem TowerAlgExt::reduce(std::span<const TExpr> p) const {
  Elem t = number_field::trimmed(kF, p);
  if (t.size() < modulus.size()) return t;
  return number_field::poly_div_rem(kF, std::span<const TExpr>(t), std::span<const TExpr>(modulus)).second;
}

TowerAlgExt::Elem TowerAlgExt::add(const Elem& a, const Elem& b) const {
  return reduce(number_field::poly_add(kF, std::span<const TExpr>(a), std::span<const TExpr>(b)));
}

TowerAlgExt::Elem TowerAlgExt::mul(const Elem& a, const Elem& b) const {
  return reduce(number_field::poly_mul(kF, std::span<const TExpr>(a), std::span<const TExpr>(b)));
}

TowerAlgExt::Elem TowerAlgExt::from_i64(std::int64_t n) const {
  if (n == 0) return {};
  return reduce(std::vector<TExpr>{TExpr::from_i64(n)});
}

TowerAlgExt::Elem TowerAlgExt::from_texpr(const TExpr& t) const {
  if (t.is_zero()) return {};
  return reduce(std::vector<TExpr>{t});
}

TowerAlgExt::Elem TowerAlgExt::generator() const { return reduce(std::vector<TExpr>{TExpr{}, TExpr::one()}); }

std::optional<TowerAlgExt::Elem> TowerAlgExt::inverse(const Elem& a) const {
  if (a.empty()) return std::nullopt;
  return number_field::poly_inverse_mod(kF, std::span<const TExpr>(a), std::span<const TExpr>(modulus));
}

std::optional<TowerAlgExt::Elem> TowerAlgExt::pow(const Elem& a, std::int64_t k) const {
  Elem base = a;
  if (k < 0) {
    auto inv = inverse(a);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
  }
  // Negating k itself would overflow for INT64_MIN, so 1 is added before the sign change and again
  // after the cast: k = −3 gives −(−2) + 1 = 3.
  std::uint64_t e = k < 0 ? static_cast<std::uint64_t>(-(k + 1)) + 1 : static_cast<std::uint64_t>(k);
  Elem r = from_i64(1);
  while (e > 0) {
    if (e & 1) r = mul(r, base);
    e >>= 1;
    // The last squaring is skipped because no bit of e would use it.
    if (e > 0) base = mul(base, base);
  }
  return r;
}

}  // namespace tessaryn
