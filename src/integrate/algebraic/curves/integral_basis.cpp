/*
 * Carries exact arithmetic in Q(x)[y]/(q) and uses it to build and prove integral bases of radical
 * curves y^n = a. The radicand is first split into squarefree factors by multiplicity; each row's
 * denominator is then assembled from those factors and tested for integrality before the row is
 * kept. Work that can be refused by the budget goes through StopKeepingArith, whose results turn
 * to zero after a stop, so callers must look at stop() before trusting a degree or a comparison.
 * The field operations without that argument have no such channel. Field elements leave reduce
 * with fewer than m_+1 entries and no trailing zeros, which is what lets equality be a plain
 * vector comparison.
 */
#include "integrate/algebraic/curves/integral_basis.h"

#include <numeric>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/algebraic/curves/hermite_curve.h"
#include "poly/ratunipoly.h"

namespace tessaryn {

// --- StopKeepingArith -----------------------------------------------------------------

RatFn StopKeepingArith::make(RatUniPoly num, RatUniPoly den) {
  if (stop_) return {};
  return kept(RatFn::make_or_stop(std::move(num), std::move(den)));
}

RatFn StopKeepingArith::add(const RatFn& a, const RatFn& b) {
  if (stop_) return {};
  return kept(RatFn::add_or_stop(a, b));
}

RatFn StopKeepingArith::sub(const RatFn& a, const RatFn& b) {
  if (stop_) return {};
  return kept(RatFn::sub_or_stop(a, b));
}

RatFn StopKeepingArith::mul(const RatFn& a, const RatFn& b) {
  if (stop_) return {};
  return kept(RatFn::mul_or_stop(a, b));
}

// Quotient rule, (n'd - nd')/d^2, with make left to bring the fraction to normal form. A zero
// numerator, or a top that cancels as for a constant, returns the zero function without squaring
// the denominator.
RatFn StopKeepingArith::derivative(const RatFn& r) {
  if (stop_ || r.num.empty()) return {};
  const RatUniPoly top = qgcd::sub(mul(qgcd::derivative(r.num), r.den), mul(r.num, qgcd::derivative(r.den)));
  if (stop_ || qgcd::is_zero(top)) return {};
  return make(top, mul(r.den, r.den));
}

RatUniPoly StopKeepingArith::mul(std::span<const Rational> a, std::span<const Rational> b) {
  if (stop_) return {};
  return kept(qgcd::mul_charged_or_stop(a, b));
}

RatUniPoly StopKeepingArith::quo(std::span<const Rational> a, std::span<const Rational> b) {
  if (stop_) return {};
  auto qr = qgcd::div_rem_charged_or_stop(a, b);
  // The refusal is wrapped again in the quotient's type so that kept stores it in stop_; returning
  // a bare zero here would lose the stop.
  if (!qr) return kept(std::expected<RatUniPoly, budget::BudgetError>(std::unexpected(qr.error())));
  return std::move(qr->first);
}

RatUniPoly StopKeepingArith::rem(std::span<const Rational> a, std::span<const Rational> m) {
  if (stop_) return {};
  return kept(qgcd::rem_or_stop(a, m));
}

// --- CurveField -----------------------------------------------------------------------

CurveField CurveField::from_polys(std::span<const RatUniPoly> q) {
  CurveField f;
  // m counts the coefficients up to the last non-zero one, so the degree stored below is m - 1.
  // Both panics treat a bad polynomial as a caller's error: reduce cancels leading terms without
  // dividing, which works only for a monic q.
  std::size_t m = q.size();
  while (m > 0 && qgcd::is_zero(q[m - 1])) --m;
  if (m < 2) panic("CurveField: defining polynomial of degree 0");
  // A polynomial over 1 is in normal form once trimmed.
  for (std::size_t i = 0; i < m; ++i) f.q_.push_back(RatFn::from_poly(qgcd::trimmed(q[i])));
  if (!(f.q_.back() == RatFn::from_i64(1))) panic("CurveField: defining polynomial not monic");
  f.m_ = m - 1;
  return f;
}

CurveField CurveField::for_radical(uint64_t n, const RatUniPoly& a) {
  std::vector<RatUniPoly> q(n + 1);
  q[0] = qgcd::scale(a, Rational(-1, 1));
  q[n] = qgcd::one();
  return from_polys(q);
}

CurveField::Elem CurveField::one() const { return {RatFn::from_i64(1)}; }

// The reduction matters in degree 1, where y is not a basis element: modulo y - a the generator
// becomes the single entry a.
CurveField::Elem CurveField::generator() const { return reduce({RatFn{}, RatFn::from_i64(1)}); }

CurveField::Elem CurveField::reduce(Elem e) const {
  // Runs from the highest power down, because each step adds to lower entries that may themselves
  // still lie at or above m_. For y^2 = a, the element y^3 has k = 3 and c = 1: entry 1 becomes a
  // and entry 3 cancels, leaving a·y.
  for (std::size_t k = e.size(); k-- > m_;) {
    if (e[k].is_zero()) continue;
    const RatFn c = e[k];
    // y^k = y^(k-m) (y^m - q) + ...: subtract c y^(k-m) q.
    for (std::size_t j = 0; j <= m_; ++j)
      e[k - m_ + j] = RatFn::sub(e[k - m_ + j], RatFn::mul(c, q_[j]));
  }
  if (e.size() > m_) e.resize(m_);
  while (!e.empty() && e.back().is_zero()) e.pop_back();
  return e;
}

CurveField::Elem CurveField::add(const Elem& a, const Elem& b) const {
  Elem r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = RatFn::add(i < a.size() ? a[i] : RatFn{}, i < b.size() ? b[i] : RatFn{});
  return reduce(std::move(r));
}

CurveField::Elem CurveField::mul(const Elem& a, const Elem& b) const {
  // Zero is the empty vector; without this exit two empty operands would make the size below wrap
  // around.
  if (a.empty() || b.empty()) return {};
  Elem r(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j)
      if (!b[j].is_zero()) r[i + j] = RatFn::add(r[i + j], RatFn::mul(a[i], b[j]));
  }
  return reduce(std::move(r));
}

bool CurveField::equals(const Elem& a, const Elem& b) const { return reduce(a) == reduce(b); }

// After a stop the entries being rewritten become zero, so the loop still ends but the result
// means nothing until arith.stop() has been tested.
CurveField::Elem CurveField::reduce(Elem e, StopKeepingArith& arith) const {
  for (std::size_t k = e.size(); k-- > m_;) {
    if (e[k].is_zero()) continue;
    const RatFn c = e[k];
    for (std::size_t j = 0; j <= m_; ++j) e[k - m_ + j] = arith.sub(e[k - m_ + j], arith.mul(c, q_[j]));
  }
  if (e.size() > m_) e.resize(m_);
  while (!e.empty() && e.back().is_zero()) e.pop_back();
  return e;
}

bool CurveField::equals(const Elem& a, const Elem& b, StopKeepingArith& arith) const {
  return reduce(a, arith) == reduce(b, arith);
}

// --- integral basis -------------------------------------------------------------------

namespace integral_basis {

std::expected<std::vector<RatUniPoly>, budget::BudgetError> squarefree_factorization_or_stop(const RatUniPoly& p_in) {
  const RatUniPoly p = qgcd::trimmed(p_in);
  std::vector<RatUniPoly> out;
  if (qgcd::degree(p) <= 0) return out;
  StopKeepingArith arith;
  // c keeps each factor of p with its multiplicity lowered by one, and w is the product of the
  // distinct factors. Pass j takes y, the factors of multiplicity above j, out of w, and what
  // remains is z_j. For p = x(x+1)^2, c = x+1 and w = x(x+1): the first pass yields x, the second
  // x+1.
  RatUniPoly c = qgcd::gcd(p, qgcd::derivative(p));
  RatUniPoly w = arith.quo(p, c);
  for (;;) {
    if (arith.stop()) return std::unexpected(*arith.stop());
    RatUniPoly y = qgcd::gcd(c, w);
    out.push_back(qgcd::monic(arith.quo(w, y)));
    if (qgcd::degree(c) <= 0) break;
    c = arith.quo(c, y);
    w = y;
    if (arith.stop()) return std::unexpected(*arith.stop());
    if (qgcd::degree(w) <= 0) break;
  }
  // Needed for the break on a constant c, which leaves the loop straight after a division that may
  // have been stopped.
  if (arith.stop()) return std::unexpected(*arith.stop());
  return out;
}

std::vector<RatUniPoly> squarefree_factorization(const RatUniPoly& p) {
  auto z = squarefree_factorization_or_stop(p);
  // A stop gives the same empty list as a constant does; a caller that must tell them apart needs
  // the _or_stop form.
  return z ? std::move(*z) : std::vector<RatUniPoly>{};
}

RatFn trace(const CurveField& field, const CurveField::Elem& w) {
  RatFn t;
  CurveField::Elem yi = field.one();
  const CurveField::Elem y = field.generator();
  // Sums the diagonal of the matrix of multiplication by w: column i is w·y^i, and its entry i is
  // the contribution.
  for (uint64_t i = 0; i < field.degree(); ++i) {
    CurveField::Elem prod = field.mul(w, yi);
    if (i < prod.size()) t = RatFn::add(t, prod[i]);
    yi = field.mul(yi, y);
  }
  return t;
}

bool is_integral(std::span<const RatUniPoly> q, std::span<const RatFn> w_in) {
  const CurveField F = CurveField::from_polys(q);
  const uint64_t e = F.degree();
  const CurveField::Elem w = F.reduce(CurveField::Elem(w_in.begin(), w_in.end()));
  std::vector<RatFn> p(e + 1);
  CurveField::Elem power = F.one();
  // p[k] is the trace of w^k, the k-th power sum of the conjugates of w.
  for (uint64_t k = 1; k <= e; ++k) {
    power = F.mul(power, w);
    p[k] = trace(F, power);
  }
  std::vector<RatFn> s(e + 1);
  s[0] = RatFn::from_i64(1);
  // Newton's identities: k·s_k = s_(k-1)p_1 - s_(k-2)p_2 + ..., where s_k is a characteristic
  // coefficient up to sign. For w = y/x on y^2 = x, p_1 = 0 and p_2 = 2/x, so s_2 = -1/x and w is
  // not integral.
  for (uint64_t k = 1; k <= e; ++k) {
    RatFn acc;
    for (uint64_t i = 1; i <= k; ++i) {
      RatFn t = RatFn::mul(s[k - i], p[i]);
      acc = i % 2 == 1 ? RatFn::add(acc, t) : RatFn::sub(acc, t);
    }
    s[k] = RatFn::mul(acc, RatFn::make({Rational(1, 1)}, {Rational(static_cast<long>(k), 1)}));
    if (!s[k].is_zero() && qgcd::degree(s[k].den) > 0) return false;
  }
  return true;
}

namespace {

// y^i/d on y^n = a: with g = gcd(i, n) its characteristic polynomial is
// (T^(n/g) - a^(i/g)/d^(n/g))^g, so it is integral exactly when d^(n/g)
// divides a^(i/g). This is the integrality test of is_integral for the
// basis rows, without its n powers and traces in the function field
// (which cost minutes for n = 64).
// The budget's refusal when it stops a power.
std::expected<bool, budget::BudgetError> monomial_is_integral(uint64_t n, uint64_t i, const RatUniPoly& a,
                                                              const RatUniPoly& d) {
  if (qgcd::degree(d) <= 0) return true;
  const uint64_t g = std::gcd(i, n);
  const auto ai = qgcd::pow_capped_or_stop(a, static_cast<uint32_t>(i / g));
  if (!ai) return std::unexpected(ai.error());
  const auto dn = qgcd::pow_capped_or_stop(d, static_cast<uint32_t>(n / g));
  if (!dn) return std::unexpected(dn.error());
  // A power that comes back without a value counts as a failed test, so the caller declines
  // instead of keeping an unproved row.
  if (!*ai || !*dn) return false;
  return qgcd::gcd(**ai, **dn) == qgcd::monic(**dn);
}

}  // namespace

CurveResult<std::vector<std::vector<RatFn>>> radical_integral_basis(uint64_t n, const RatUniPoly& a_in) {
  const RatUniPoly a = qgcd::trimmed(a_in);
  if (n <= 1 || n > kMaxRadicalIndex || a.empty()) return curve_declined();
  std::vector<RatUniPoly> q(n + 1);
  q[0] = qgcd::scale(a, Rational(-1, 1));
  q[n] = qgcd::one();
  const auto factors = squarefree_factorization_or_stop(a);
  if (!factors) return curve_stopped(factors.error());
  const std::vector<RatUniPoly>& z = *factors;
  std::vector<std::vector<RatFn>> basis;
  StopKeepingArith arith;
  for (uint64_t i = 0; i < n; ++i) {
    if (auto s = budget::poll(); !s) return curve_stopped(s.error());
    RatUniPoly d = qgcd::one();
    // The exponent is floor(i·j/n). With n = 3 and a = x^2, z_2 = x and row 2 gets floor(4/3) = 1,
    // so d = x, and indeed (y^2/x)^3 = x.
    for (uint64_t j = 1; j <= z.size(); ++j)
      for (uint64_t r = 0; r < i * j / n; ++r) d = arith.mul(d, z[j - 1]);
    std::vector<RatFn> row(i + 1);
    row[i] = arith.make(qgcd::one(), d);
    // Must precede the integrality test: a stopped product leaves d zero, which that test would
    // take for a constant and accept.
    if (arith.stop()) return curve_stopped(*arith.stop());
    const auto integral = monomial_is_integral(n, i, a, d);
    if (!integral) return curve_stopped(integral.error());
    if (!*integral) return curve_declined();
    basis.push_back(std::move(row));
  }
  return basis;
}

}  // namespace integral_basis
}  // namespace tessaryn
