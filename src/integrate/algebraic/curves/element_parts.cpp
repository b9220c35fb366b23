/*
 * Arithmetic on elements (p + q·y)/d with y² = A, where p, q and d are polynomials in one
 * variable. Sums, products and inverses come from the plain fraction formulas and then pass
 * through one normalising step. Powers are repeated products of the element or its inverse,
 * admitted by a limit on the exponent or by a degree estimate.
 */
#include "integrate/algebraic/curves/element_parts.h"

#include <algorithm>

namespace tessaryn {

namespace {

// |k| without negating k (so k = −2^63 does not overflow).
uint64_t magnitude(int64_t k) {
  return k < 0 ? static_cast<uint64_t>(-(k + 1)) + 1 : static_cast<uint64_t>(k);
}

// e^k by repeated products, each checked against the degree limit.
std::optional<ElementParts> power(const RatUniPoly& A, const ElementParts& e, int64_t k) {
  ElementParts base = e;
  if (k < 0) {
    std::optional<ElementParts> inv = ElementParts::inverse(A, e);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
  }
  // For k = 0 the loop does not run and the result is one.
  ElementParts r = ElementParts::one();
  for (uint64_t i = 0, n = magnitude(k); i < n; ++i) {
    r = ElementParts::mul(A, r, base);
    if (r.degree() > ElementParts::kMaxDegree) return std::nullopt;
  }
  return r;
}

}  // namespace

ElementParts ElementParts::one() { return {qgcd::one(), {}, qgcd::one()}; }

int64_t ElementParts::degree() const {
  return std::max({qgcd::degree(p), qgcd::degree(q), qgcd::degree(d), int64_t{0}});
}

ElementParts ElementParts::normalise(ElementParts e) {
  e.p = qgcd::trimmed(std::move(e.p));
  e.q = qgcd::trimmed(std::move(e.q));
  e.d = qgcd::trimmed(std::move(e.d));
  // A zero denominator is returned merely trimmed; past this point d has a leading coefficient to
  // read.
  if (e.d.empty()) return e;
  const RatUniPoly g = qgcd::gcd(qgcd::gcd(e.p, e.q), e.d);
  if (qgcd::degree(g) >= 1) {
    e.p = qgcd::trimmed(qgcd::quo_charged(e.p, g));
    e.q = qgcd::trimmed(qgcd::quo_charged(e.q, g));
    e.d = qgcd::trimmed(qgcd::quo_charged(e.d, g));
  }
  // Makes d monic: (2 + 4y)/(2x) has c = 2 and becomes (1 + 2y)/x.
  const Rational c = e.d.back();
  if (!(c == Rational(1, 1))) {
    const Rational inv = Rational(1, 1) / c;
    e.p = qgcd::scale(e.p, inv);
    e.q = qgcd::scale(e.q, inv);
    e.d = qgcd::scale(e.d, inv);
  }
  return e;
}

ElementParts ElementParts::add(const ElementParts& a, const ElementParts& b) {
  return normalise({qgcd::add(qgcd::mul_charged(a.p, b.d), qgcd::mul_charged(b.p, a.d)),
                    qgcd::add(qgcd::mul_charged(a.q, b.d), qgcd::mul_charged(b.q, a.d)),
                    qgcd::mul_charged(a.d, b.d)});
}

// The q·q term carries y² = A and so lands in p: y times y gives p = A, q = 0.
ElementParts ElementParts::mul(const RatUniPoly& A, const ElementParts& a, const ElementParts& b) {
  return normalise({qgcd::add(qgcd::mul_charged(a.p, b.p), qgcd::mul_charged(qgcd::mul_charged(a.q, b.q), A)),
                    qgcd::add(qgcd::mul_charged(a.p, b.q), qgcd::mul_charged(a.q, b.p)),
                    qgcd::mul_charged(a.d, b.d)});
}

std::optional<ElementParts> ElementParts::inverse(const RatUniPoly& A, const ElementParts& e) {
  // 1/((p + q·y)/d) = d·(p − q·y)/(p² − q²·A).
  const RatUniPoly N =
      qgcd::trimmed(qgcd::sub(qgcd::mul_charged(e.p, e.p), qgcd::mul_charged(qgcd::mul_charged(e.q, e.q), A)));
  // N vanishes for zero, and also for some non-zero elements when A is a square: with A = x², x +
  // y gives x² − x² = 0.
  if (N.empty()) return std::nullopt;
  return normalise({qgcd::mul_charged(e.d, e.p), qgcd::scale(qgcd::mul_charged(e.d, e.q), Rational(-1, 1)), N});
}

std::optional<ElementParts> ElementParts::pow(const RatUniPoly& A, const ElementParts& e, int64_t k) {
  if (k > 32 || k < -32) return std::nullopt;
  return power(A, e, k);
}

std::optional<ElementParts> ElementParts::pow_by_degree(const RatUniPoly& A, const ElementParts& e, int64_t k) {
  // Constants count as degree 1, so the bound is at least |k| and also caps the number of
  // products. Degree 3 with k = −4 gives 12. The 128-bit type holds the product of two 64-bit
  // factors without overflow.
  const unsigned __int128 bound = static_cast<unsigned __int128>(std::max<int64_t>(e.degree(), 1)) * magnitude(k);
  if (bound > static_cast<unsigned __int128>(kMaxDegree)) return std::nullopt;
  return power(A, e, k);
}

}  // namespace tessaryn
