/*
 * Computes the residue of a rational function at a Gaussian-rational point, exactly, and words the
 * errors of that computation. The expression becomes a fraction N/D, which is reduced to lowest
 * terms before D is tested at the point, so that a common root is not counted as a pole. A real
 * pole then has its order counted by differentiation, and that order fixes how many Taylor
 * coefficients the extraction needs. Of these steps only the conversion answers a budget stop.
 */
#include "poly/residue.h"

#include <utility>
#include <vector>

#include "error_catalog/error_catalog.h"
#include "poly/ratunipoly.h"
#include "poly/ratfn.h"

namespace tessaryn::residue {

// The stop comes first because the Stopped entry of the code table is empty: its code exists only
// in the stored refusal.
std::string_view ResidueError::code() const noexcept {
  return stop_ ? stop_->code() : error_catalog::code_of(kind_);
}

std::optional<std::string_view> ResidueError::remediation() const noexcept {
  if (too_large_) return error_catalog::raised_variant(code(), "too-large");
  return error_catalog::remediation_for(code());
}

// The too-large case is told by its flag, not by its kind, since it shares kind and code with an
// ordinary non-rational input.
poly::SinkResult ResidueError::fmt(poly::TextSink& sink) const {
  if (stop_) return sink.write(stop_->message());
  if (kind_ == Kind::PoleOrderTooHigh) return sink.write(error_catalog::format_message(code(), {order_}));
  if (too_large_) return sink.write(error_catalog::format_message_form(code(), "too-large", {}));
  return sink.write(error_catalog::format_message(code()));
}

std::string ResidueError::message() const {
  std::string out;
  poly::StringSink sink(out);
  (void)fmt(sink);  // a string sink never fails
  return out;
}

uint8_t ResidueError::category() const noexcept {
  return static_cast<uint8_t>(error_catalog::find(code())->category);
}

// The coefficients are rational, so each one scales the real and imaginary parts of the power
// separately. For x^2 + 1 at i the sum runs 1, 1, 0. An empty p gives 0.
GaussRational eval_at_point(const RatUniPoly& p, const GaussRational& z0) {
  GaussRational sum;
  GaussRational power = GaussRational::one();
  for (const Rational& c : p) {
    sum = sum + GaussRational{c * power.re, c * power.im};
    power = gauss::mul(power, z0);
  }
  return sum;
}

// Counts how many successive derivatives, D itself first, vanish at z0. For x^3 + x^2 at 0, D and
// 3x^2 + 2x vanish but 6x + 2 gives 2, so the order is 2. The loop ends because every derivative
// lowers the degree and a non-zero constant does not vanish; a zero D gives 0.
uint32_t pole_order(const RatUniPoly& D, const GaussRational& z0) {
  uint32_t m = 0;
  RatUniPoly P = D;
  qgcd::trim(P);
  while (!P.empty() && eval_at_point(P, z0).is_zero()) {
    P = qgcd::derivative(P);
    ++m;
  }
  return m;
}

// With D = (x - z0)^m h, the residue is the coefficient of (x - z0)^(m-1) in the Taylor series of
// N / h at z0. For 1 / (x^2 (x + 1)) at 0, m = 2 and h = x + 1: a = [1, 0], b = [1, 1] with
// inverse [1, -1], and entry 1 of the product is -1.
std::optional<GaussRational> laurent_residue(const GaussPoly& N, const GaussPoly& D, const GaussRational& z0,
                                             uint32_t m) {
  const GaussPoly L = gauss::poly_pow(gauss::linear_factor(z0), m);
  auto [h, rem] = gauss::poly_divrem(D, L);
  // A zero GaussPoly remainder is a single zero coefficient here, unlike the empty vector of a
  // zero RatUniPoly.
  if (!(rem.size() == 1 && rem[0].is_zero())) return std::nullopt;
  // Must precede the expansions: m is unsigned, so m - 1 would wrap around for 0.
  if (m == 0) return std::nullopt;
  GaussPoly a = gauss::taylor_coeffs(N, z0, m - 1);
  GaussPoly b = gauss::taylor_coeffs(h, z0, m - 1);
  std::optional<GaussPoly> c = gauss::series_inverse(b);
  if (!c) return std::nullopt;
  GaussPoly p = gauss::series_mul(a, *c);
  return std::move(p[m - 1]);
}

namespace {

ExprId constant_expr(const Rational& c, ExprPool& pool) {
  if (c.is_integer()) return pool.integer(c.num());
  return pool.rational_from_mpq(c.get());
}

GaussPoly lift(const RatUniPoly& p) {
  GaussPoly out;
  out.reserve(p.size());
  for (const Rational& c : p) out.push_back(GaussRational::real(c));
  return gauss::trim_poly(std::move(out));
}

}  // namespace

ExprId to_expr(const GaussRational& v, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (!v.re.is_zero()) terms.push_back(constant_expr(v.re, pool));
  if (!v.im.is_zero()) {
    const ExprId I = pool.imaginary_unit();
    if (v.im == Rational(1, 1)) {
      terms.push_back(I);
    } else if (v.im == Rational(-1, 1)) {
      terms.push_back(pool.mul({pool.integer_i32(-1), I}));
    } else {
      terms.push_back(pool.mul({constant_expr(v.im, pool), I}));
    }
  }
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::expected<ExprId, ResidueError> residue(ExprPool& pool, ExprId expr, ExprId var, const GaussRational& z0) {
  auto frac = ratfn::expr_to_qx_fraction_or_refusal(expr, var, pool, {.work = ratfn::Work::Charged});
  if (!frac) {
    // A division by zero inside the expression (x/(0·x)) makes no rational
    // function, as any other refused conversion.
    if (frac.error().kind() == ratfn::QxRefusal::Kind::TooLarge) return std::unexpected(ResidueError::too_large());
    // A stopped conversion answers Stopped with the conversion's refusal.
    if (const budget::BudgetError* stop = frac.error().budget_refusal())
      return std::unexpected(ResidueError::stopped(*stop));
    return std::unexpected(ResidueError::not_rational());
  }
  RatUniPoly N = std::move(frac->num), D = std::move(frac->den);
  qgcd::trim(N);
  qgcd::trim(D);
  if (D.empty()) return std::unexpected(ResidueError::zero_denominator());
  // D is non-zero here, so g is too and the divisions below cannot meet a zero divisor. For N = 0,
  // g is D made monic, D shrinks to a constant and the answer is 0.
  const RatUniPoly g = qgcd::gcd(N, D);
  N = qgcd::div_rem(N, g).first;
  D = qgcd::div_rem(D, g).first;
  if (!eval_at_point(D, z0).is_zero()) return pool.integer_i32(0);
  const uint32_t m = pole_order(D, z0);
  if (m == 0) return pool.integer_i32(0);
  // The order sets the length of the series, so the cap is applied before any of them is built.
  if (m > kMaxPoleOrder) return std::unexpected(ResidueError::pole_order_too_high(m));
  std::optional<GaussRational> r = laurent_residue(lift(N), lift(D), z0, m);
  if (!r) return std::unexpected(ResidueError::division_by_zero());
  return to_expr(*r, pool);
}

}  // namespace tessaryn::residue
