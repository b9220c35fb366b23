#include "integrate/risch/ratfn.h"

#include "base/panic.h"

namespace tessaryn {

RatFn RatFn::make(RatUniPoly num, RatUniPoly den) {
  num = poly_rde::qpoly_trim(std::move(num));
  den = poly_rde::qpoly_trim(std::move(den));
  if (den.empty()) panic("RatFn: zero denominator");
  if (num.empty()) return RatFn{};
  const RatUniPoly g = qgcd::gcd(num, den);
  num = rational_rde::qpoly_quo(num, g);
  den = rational_rde::qpoly_quo(den, g);
  if (!(den.back() == Rational(1, 1))) {
    const Rational inv = Rational(1, 1) / den.back();
    num = rational_rde::qpoly_scale(num, inv);
    den = rational_rde::qpoly_scale(den, inv);
  }
  return RatFn{std::move(num), std::move(den)};
}

RatFn RatFn::from_i64(int64_t n) {
  return make(RatUniPoly{Rational(Integer(static_cast<long>(n)))}, rational_rde::qpoly_one());
}

RatFn RatFn::add(const RatFn& a, const RatFn& b) {
  return make(poly_rde::qpoly_add(poly_rde::qpoly_mul(a.num, b.den), poly_rde::qpoly_mul(b.num, a.den)),
              poly_rde::qpoly_mul(a.den, b.den));
}

RatFn RatFn::neg(const RatFn& a) { return make(rational_rde::qpoly_scale(a.num, Rational(-1, 1)), a.den); }

RatFn RatFn::mul(const RatFn& a, const RatFn& b) {
  return make(poly_rde::qpoly_mul(a.num, b.num), poly_rde::qpoly_mul(a.den, b.den));
}

std::vector<RatFn> RatFn::mul_each(std::span<const RatFn> xs, const RatFn& m) {
  std::vector<RatFn> out;
  out.reserve(xs.size());
  for (const RatFn& x : xs) out.push_back(mul(x, m));
  return out;
}

namespace {

RatFn times_integer(const RatFn& x, int64_t k) {
  return RatFn::make(poly_rde::qpoly_mul(x.num, RatUniPoly{Rational(Integer(static_cast<long>(k)))}),
                     poly_rde::qpoly_mul(x.den, rational_rde::qpoly_one()));
}

}  // namespace

std::vector<RatFn> RatFn::index_multiples(std::span<const RatFn> xs, int64_t start, std::size_t skip) {
  std::vector<RatFn> out;
  if (skip >= xs.size()) return out;
  for (std::size_t i = skip; i < xs.size(); ++i) {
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
  for (const RatFn& x : xs) out.push_back(poly_rde::qpoly_mul(x.num, rational_rde::qpoly_quo(l, x.den)));
  return out;
}

}  // namespace tessaryn
