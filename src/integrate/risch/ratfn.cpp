/*
 * Does exact arithmetic on rational functions by forming a plain numerator and denominator and
 * passing them through make, which restores the canonical form. The list helpers apply the same
 * products element by element, except numerators_over, which returns bare polynomials.
 */
#include "integrate/risch/ratfn.h"

#include "base/panic.h"

namespace tessaryn {

RatFn RatFn::make(RatUniPoly num, RatUniPoly den) {
  num = qpoly::trimmed(std::move(num));
  den = qpoly::trimmed(std::move(den));
  // Tested before the zero numerator, so 0/0 panics too.
  if (den.empty()) panic("RatFn: zero denominator");
  if (num.empty()) return RatFn{};
  const RatUniPoly g = qpoly::gcd(num, den);
  num = qpoly::quo_charged(num, g);
  den = qpoly::quo_charged(den, g);
  // Fixing the leading coefficient after cancelling makes the form unique: (2x + 2)/(2x² − 2) ends
  // as 1/(x − 1).
  if (!(den.back() == Rational(1, 1))) {
    const Rational inv = Rational(1, 1) / den.back();
    num = qpoly::scale(num, inv);
    den = qpoly::scale(den, inv);
  }
  return RatFn{std::move(num), std::move(den)};
}

RatFn RatFn::from_i64(int64_t n) {
  return make(RatUniPoly{Rational(Integer(static_cast<long>(n)))}, qpoly::one());
}

RatFn RatFn::add(const RatFn& a, const RatFn& b) {
  // The common denominator is the plain product, and make cancels the excess: 1/x + 1/x is formed
  // as 2x/x² and becomes 2/x.
  return make(qpoly::add(qpoly::mul_charged(a.num, b.den), qpoly::mul_charged(b.num, a.den)),
              qpoly::mul_charged(a.den, b.den));
}

RatFn RatFn::neg(const RatFn& a) { return make(qpoly::scale(a.num, Rational(-1, 1)), a.den); }

RatFn RatFn::mul(const RatFn& a, const RatFn& b) {
  return make(qpoly::mul_charged(a.num, b.num), qpoly::mul_charged(a.den, b.den));
}

std::vector<RatFn> RatFn::mul_each(std::span<const RatFn> xs, const RatFn& m) {
  std::vector<RatFn> out;
  out.reserve(xs.size());
  for (const RatFn& x : xs) out.push_back(mul(x, m));
  return out;
}

namespace {

RatFn times_integer(const RatFn& x, int64_t k) {
  return RatFn::make(qpoly::mul_charged(x.num, RatUniPoly{Rational(Integer(static_cast<long>(k)))}),
                     qpoly::mul_charged(x.den, qpoly::one()));
}

}  // namespace

std::vector<RatFn> RatFn::index_multiples(std::span<const RatFn> xs, int64_t start, std::size_t skip) {
  std::vector<RatFn> out;
  if (skip >= xs.size()) return out;
  for (std::size_t i = skip; i < xs.size(); ++i) {
    // The factor follows the index in the unskipped list. With start = 0 and skip = 1, (c0, c1,
    // c2) gives (c1, 2·c2), the coefficients of a derivative.
    out.push_back(times_integer(xs[i], start + static_cast<int64_t>(i)));
  }
  return out;
}

std::vector<RatFn> RatFn::index_multiples(std::span<const RatFn> xs, int64_t start) {
  std::vector<RatFn> out;
  out.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    out.push_back(times_integer(xs[i], start + 1 + static_cast<int64_t>(i)));
  }
  return out;
}

std::vector<RatUniPoly> RatFn::numerators_over(std::span<const RatFn> xs, std::span<const Rational> l) {
  std::vector<RatUniPoly> out;
  out.reserve(xs.size());
  // The quotient drops any remainder, so l must be a multiple of each denominator. For 1/x and
  // 1/(x + 1) over x² + x the results are x + 1 and x.
  for (const RatFn& x : xs) out.push_back(qpoly::mul_charged(x.num, qpoly::quo_charged(l, x.den)));
  return out;
}

}  // namespace tessaryn
