// Algebraic extensions L = K(θ)[y]/(p(y)) of a transcendental tower field
// K(θ) (tower_field.h): elements are polynomials in y with TExpr
// coefficients, reduced modulo p and trimmed; zero is empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/risch/tower_field.h"

namespace tessaryn {

struct TowerAlgExt {
  using Elem = std::vector<TExpr>;
  TowerDerivation derivation;
  // The defining polynomial, constant term first, trimmed and non-zero.
  std::vector<TExpr> modulus;

  // K(θ)[y]/(yⁿ − r).
  static TowerAlgExt radical(const TowerDerivation& d, const TExpr& r, std::uint64_t n);

  Elem reduce(std::span<const TExpr> p) const;
  Elem add(const Elem& a, const Elem& b) const;
  Elem mul(const Elem& a, const Elem& b) const;
  Elem from_i64(std::int64_t n) const;
  Elem from_texpr(const TExpr& t) const;
  // y itself (reduced).
  Elem generator() const;
  // Nothing for zero or a zero divisor.
  std::optional<Elem> inverse(const Elem& a) const;
  // a^k by repeated squaring; nothing when a negative power has no inverse.
  std::optional<Elem> pow(const Elem& a, std::int64_t k) const;
  std::uint64_t degree() const { return modulus.empty() ? 0 : modulus.size() - 1; }
};

}  // namespace tessaryn
