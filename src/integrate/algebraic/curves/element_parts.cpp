#include "integrate/algebraic/curves/element_parts.h"

#include <algorithm>

namespace tessaryn::funcfield {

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
  ElementParts r = ElementParts::one();
  for (uint64_t i = 0, n = magnitude(k); i < n; ++i) {
    r = ElementParts::mul(A, r, base);
    if (r.degree() > ElementParts::kMaxDegree) return std::nullopt;
  }
  return r;
}

}  // namespace

ElementParts ElementParts::one() { return {qpoly::one(), {}, qpoly::one()}; }

int64_t ElementParts::degree() const {
  return std::max({qpoly::degree(p), qpoly::degree(q), qpoly::degree(d), int64_t{0}});
}

ElementParts ElementParts::normalise(ElementParts e) {
  e.p = qpoly::trimmed(std::move(e.p));
  e.q = qpoly::trimmed(std::move(e.q));
  e.d = qpoly::trimmed(std::move(e.d));
  if (e.d.empty()) return e;
  const RatUniPoly g = qpoly::gcd(qpoly::gcd(e.p, e.q), e.d);
  if (qpoly::degree(g) >= 1) {
    e.p = qpoly::trimmed(qpoly::quo_charged(e.p, g));
    e.q = qpoly::trimmed(qpoly::quo_charged(e.q, g));
    e.d = qpoly::trimmed(qpoly::quo_charged(e.d, g));
  }
  const Rational c = e.d.back();
  if (!(c == Rational(1, 1))) {
    const Rational inv = Rational(1, 1) / c;
    e.p = qpoly::scale(e.p, inv);
    e.q = qpoly::scale(e.q, inv);
    e.d = qpoly::scale(e.d, inv);
  }
  return e;
}

ElementParts ElementParts::add(const ElementParts& a, const ElementParts& b) {
  return normalise({qpoly::add(qpoly::mul_charged(a.p, b.d), qpoly::mul_charged(b.p, a.d)),
                    qpoly::add(qpoly::mul_charged(a.q, b.d), qpoly::mul_charged(b.q, a.d)),
                    qpoly::mul_charged(a.d, b.d)});
}

ElementParts ElementParts::mul(const RatUniPoly& A, const ElementParts& a, const ElementParts& b) {
  return normalise({qpoly::add(qpoly::mul_charged(a.p, b.p), qpoly::mul_charged(qpoly::mul_charged(a.q, b.q), A)),
                    qpoly::add(qpoly::mul_charged(a.p, b.q), qpoly::mul_charged(a.q, b.p)),
                    qpoly::mul_charged(a.d, b.d)});
}

std::optional<ElementParts> ElementParts::inverse(const RatUniPoly& A, const ElementParts& e) {
  // 1/((p + q·y)/d) = d·(p − q·y)/(p² − q²·A).
  const RatUniPoly N =
      qpoly::trimmed(qpoly::sub(qpoly::mul_charged(e.p, e.p), qpoly::mul_charged(qpoly::mul_charged(e.q, e.q), A)));
  if (N.empty()) return std::nullopt;
  return normalise({qpoly::mul_charged(e.d, e.p), qpoly::scale(qpoly::mul_charged(e.d, e.q), Rational(-1, 1)), N});
}

std::optional<ElementParts> ElementParts::pow(const RatUniPoly& A, const ElementParts& e, int64_t k) {
  if (k > 32 || k < -32) return std::nullopt;
  return power(A, e, k);
}

std::optional<ElementParts> ElementParts::pow_by_degree(const RatUniPoly& A, const ElementParts& e, int64_t k) {
  const unsigned __int128 bound = static_cast<unsigned __int128>(std::max<int64_t>(e.degree(), 1)) * magnitude(k);
  if (bound > static_cast<unsigned __int128>(kMaxDegree)) return std::nullopt;
  return power(A, e, k);
}

}  // namespace tessaryn::funcfield
