#include "integrate/risch/qpoly_ops.h"

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "poly/qpoly.h"

namespace tessaryn {

namespace poly_rde {

RatUniPoly qpoly_trim(RatUniPoly p) {
  qpoly::trim(p);
  return p;
}

int64_t qpoly_degree(std::span<const Rational> p) { return qpoly::degree(p); }

RatUniPoly qpoly_add(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::add(a, b); }

RatUniPoly qpoly_mul(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::mul(a, b); }

}  // namespace poly_rde

namespace number_field {

bool qpoly_is_zero(std::span<const Rational> p) {
  return std::all_of(p.begin(), p.end(), [](const Rational& c) { return c.is_zero(); });
}

}  // namespace number_field

namespace rational_rde {

RatUniPoly qpoly_one() { return RatUniPoly{Rational(1, 1)}; }

RatUniPoly qpoly_scale(std::span<const Rational> p, const Rational& s) { return qpoly::scale(p, s); }

RatUniPoly qpoly_sub(std::span<const Rational> a, std::span<const Rational> b) { return qpoly::sub(a, b); }

RatUniPoly qpoly_monic(std::span<const Rational> p) { return qpoly::monic(p); }

std::pair<RatUniPoly, RatUniPoly> qpoly_div_rem(std::span<const Rational> a, std::span<const Rational> b) {
  return qpoly::div_rem(a, b);
}

RatUniPoly qpoly_quo(std::span<const Rational> a, std::span<const Rational> b) {
  return qpoly::div_rem(a, b).first;
}

bool qpoly_equal(std::span<const Rational> a, std::span<const Rational> b) {
  const long da = qpoly::degree(a);
  if (da != qpoly::degree(b)) return false;
  for (long i = 0; i <= da; ++i) {
    if (!(a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

Rational qpoly_coeff(std::span<const Rational> p, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= p.size()) return Rational();
  return p[static_cast<std::size_t>(i)];
}

std::vector<Rational> qpoly_coeffs(std::span<const Rational> p, int64_t lo, int64_t hi) {
  std::vector<Rational> out;
  for (int64_t i = lo; i < hi; ++i) out.push_back(qpoly_coeff(p, i));
  return out;
}

std::vector<Rational> qpoly_derivative(std::span<const Rational> from_one) {
  std::vector<Rational> out;
  out.reserve(from_one.size());
  for (std::size_t j = 0; j < from_one.size(); ++j) {
    out.push_back(from_one[j] * Rational(static_cast<long>(j + 1), 1));
  }
  return out;
}

RatUniPoly qpoly_deriv(std::span<const Rational> p) { return qgcd::derivative(p); }

namespace {

// The full budget check; a refusal is recorded for the caller's entry point.
bool budget_refuses() {
  budget::CheckResult r = budget::check();
  if (r) return false;
  budget::record_refusal(r.error());
  return true;
}

}  // namespace

std::optional<RatUniPoly> qpoly_pow_capped(std::span<const Rational> p, uint32_t k) {
  const uint64_t d = static_cast<uint64_t>(std::max<int64_t>(poly_rde::qpoly_degree(p), 1));
  // d <= 2^63 and k < 2^32: the product overflows only when d is huge, which
  // the quotient test catches before multiplying.
  if (k != 0 && d > kMaxPowerDegree / k) return std::nullopt;
  RatUniPoly out = qpoly_one();
  for (uint32_t i = 0; i < k; ++i) {
    if (budget_refuses()) return std::nullopt;
    out = qpoly::mul(out, p);
  }
  return out;
}

std::optional<RatUniPoly> gcd_budgeted(std::span<const Rational> a, std::span<const Rational> b) {
  if (budget_refuses()) return std::nullopt;
  return qgcd::gcd(a, b);
}

std::optional<std::vector<RatUniPoly>> qpoly_factor_powers(
    std::span<const std::pair<RatUniPoly, uint32_t>> factors) {
  std::vector<RatUniPoly> out;
  out.reserve(factors.size());
  for (const auto& [p, k] : factors) {
    std::optional<RatUniPoly> power = qpoly_pow_capped(p, k);
    if (!power) return std::nullopt;
    out.push_back(std::move(*power));
  }
  return out;
}

}  // namespace rational_rde
}  // namespace tessaryn
