// Rational functions in x over the rationals, kept canonical: numerator and
// denominator coprime, the denominator monic, zero as (empty, [1]). Two
// equal functions have equal representations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "poly/qpoly.h"

namespace tessaryn {

struct RatFn {
  RatUniPoly num;
  RatUniPoly den{Rational(1, 1)};

  // Normalises num/den; panics "RatFn: zero denominator" for a zero den
  // (tested before the numerator).
  static RatFn make(RatUniPoly num, RatUniPoly den);
  static RatFn from_i64(int64_t n);

  static RatFn add(const RatFn& a, const RatFn& b);
  static RatFn neg(const RatFn& a);
  static RatFn mul(const RatFn& a, const RatFn& b);
  // mul(element, m) for every element.
  static std::vector<RatFn> mul_each(std::span<const RatFn> xs, const RatFn& m);
  // Drops the first `skip` elements, then element i of the rest times the
  // integer start + skip + i.
  static std::vector<RatFn> index_multiples(std::span<const RatFn> xs, int64_t start, std::size_t skip);
  // Element i times the integer start + 1 + i.
  static std::vector<RatFn> index_multiples(std::span<const RatFn> xs, int64_t start);
  // For each element, num · (l quo den): the numerators over a common
  // multiple l of the denominators.
  static std::vector<RatUniPoly> numerators_over(std::span<const RatFn> xs, std::span<const Rational> l);

  bool is_zero() const { return num.empty(); }
  friend bool operator==(const RatFn& a, const RatFn& b) = default;
};

}  // namespace tessaryn
