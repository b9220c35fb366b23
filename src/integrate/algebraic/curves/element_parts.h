// Elements (p + q·y)/d of a hyperelliptic function field y² = A(x) over
// ℚ(x), as three coefficient lists without the field: the curve polynomial A
// is passed to each operation. The function field's FunctionFieldElement
// keeps its field beside these lists; the square-root normal form and the
// Jacobian torsion code work with the lists alone.
#pragma once

#include <cstdint>
#include <optional>

#include "poly/ratunipoly.h"

namespace tessaryn {

struct ElementParts {
  // The largest degree of p, q or d a product or power may have; beyond it
  // the operations answer nothing.
  static constexpr int64_t kMaxDegree = 64;

  RatUniPoly p;
  RatUniPoly q;
  RatUniPoly d{Rational(1, 1)};

  // (p, q, d) = ([1], [], [1]).
  static ElementParts one();
  // The three lists trimmed; when d is not zero, the common factor of p, q
  // and d of positive degree divided out and d made monic (so zero becomes
  // ([], [], [1])).
  static ElementParts normalise(ElementParts e);
  // The largest degree of p, q and d (0 for constants).
  int64_t degree() const;
  bool is_zero() const { return p.empty() && q.empty(); }

  // (p₁d₂ + p₂d₁, q₁d₂ + q₂d₁, d₁d₂), normalised.
  static ElementParts add(const ElementParts& a, const ElementParts& b);
  // (p₁p₂ + q₁q₂·A, p₁q₂ + q₁p₂, d₁d₂), normalised.
  static ElementParts mul(const RatUniPoly& A, const ElementParts& a, const ElementParts& b);
  // (d·p, −d·q, p² − q²·A), normalised; nothing for zero.
  static std::optional<ElementParts> inverse(const RatUniPoly& A, const ElementParts& e);
  // e^k for |k| ≤ 32 while every product keeps its degrees within
  // kMaxDegree; nothing otherwise (and for the inverse of zero). |k| is taken
  // without negating k, so k = −2^63 is simply out of range.
  static std::optional<ElementParts> pow(const RatUniPoly& A, const ElementParts& e, int64_t k);
  // e^k when max(degree, 1)·|k| is at most kMaxDegree, with the same
  // degree limit after every product: the bound of the square-root normal
  // form, which admits high powers of elements of degree at most one.
  static std::optional<ElementParts> pow_by_degree(const RatUniPoly& A, const ElementParts& e, int64_t k);
};

}  // namespace tessaryn
