/*
 * Computes the sum of an expression over all complex roots of a polynomial, counted with
 * multiplicity, and returns it as a real double. Integer coefficients come from the installed
 * converter or, without one, from an exact expansion over the rationals; they are then turned into
 * doubles and the non-zero roots are found together by iteration. Each root must pass a residual
 * test before the body is evaluated at it. A failed step or test gives an empty result, while a
 * budget stop reported by the converter or the body is returned as an error.
 */
#include "eval/root_sum.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "eval/complex_eval.h"
#include "eval/poll.h"
#include "kernel/walk.h"

namespace tessaryn::root_sum {

namespace {

// Null means that no converter is installed and integer_coefficients does the work.
std::atomic<PolynomialConverter> installed_converter{nullptr};

constexpr int kMaxDegree = 24;
// Running out of sweeps is not a failure in itself; the last iterates still go to the residual
// test.
constexpr int kMaxSweeps = 500;
constexpr double kTolerance = 1e-15;
// Far above kMaxDegree because high powers may cancel during expansion, as in (x^30 + x) - x^30.
constexpr std::size_t kMaxIntermediateDegree = 1024;

// --- expansion into rational coefficients --------------------------------------------

using Poly = std::vector<Rational>;  // constant term first; trailing zeros trimmed

// Keeps the invariant that the last coefficient is non-zero, so size() - 1 is the degree and the
// zero polynomial is empty.
void trim(Poly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

Poly add(const Poly& a, const Poly& b) {
  Poly r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) r[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) r[i] += b[i];
  // Leading terms can cancel: (x^2 + 1) + (-x^2) must shrink to the single coefficient 1.
  trim(r);
  return r;
}

std::optional<Poly> mul(const Poly& a, const Poly& b) {
  // Zero is handled first, so the unsigned degree sum below cannot wrap.
  if (a.empty() || b.empty()) return Poly{};
  if (a.size() + b.size() - 2 > kMaxIntermediateDegree) return std::nullopt;
  Poly r(a.size() + b.size() - 1);
  Rational t;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      mpq_mul(t.get(), a[i].get(), b[j].get());
      r[i + j] += t;
    }
  }
  trim(r);
  return r;
}

// Raises by repeated squaring. For n = 5 it multiplies acc by base, squares twice, then multiplies
// by base^4. n == 0 is tested before the empty base, so 0^0 gives 1.
std::optional<Poly> power(const Poly& base, uint64_t n) {
  Poly acc{Rational(1, 1)};
  if (n == 0) return acc;
  if (base.empty()) return Poly{};
  // The caller caps n at 1024, which keeps this product small.
  if ((base.size() - 1) * n > kMaxIntermediateDegree) return std::nullopt;
  Poly b = base;
  for (;;) {
    if (n & 1) {
      auto r = mul(acc, b);
      if (!r) return std::nullopt;
      acc = std::move(*r);
    }
    n >>= 1;
    // Leaves before a square that nobody needs. For x^1024 that extra square would have degree
    // 2048 and make mul refuse a valid result.
    if (n == 0) break;
    auto s = mul(b, b);
    if (!s) return std::nullopt;
    b = std::move(*s);
  }
  return acc;
}

// The expansion of `root` in `var`, each distinct node once, children
// first (a power through its base); nothing when it is no polynomial, and
// Stopped when the budget stops the walk.
walk::Computed<Poly> expand(ExprId root, ExprId var, const ExprPool& pool) {
  // Tells the walk which children to expand first. An exponent is left out because the Pow case
  // reads its node directly.
  const auto operands = [&](ExprId id, const ExprData& n) -> std::span<const ExprId> {
    if (id == var) return {};
    if (n.kind() == Kind::Add || n.kind() == Kind::Mul) return n.args();
    if (n.kind() == Kind::Pow) return n.ids().subspan(0, 1);
    return {};
  };
  const auto expansion = [&](ExprId id, const ExprData& n, const walk::NodeMemo<Poly>& done) -> std::optional<Poly> {
    if (id == var) return Poly{Rational(0, 1), Rational(1, 1)};
    switch (n.kind()) {
      case Kind::Integer: {
        Poly p{Rational(n.integer())};
        // Turns the constant 0 into the empty polynomial.
        trim(p);
        return p;
      }
      case Kind::Rational: {
        Poly p{Rational(n.rational().num(), n.rational().den())};
        trim(p);
        return p;
      }
      case Kind::Add: {
        Poly result;
        for (ExprId a : n.args()) result = add(result, done.at(a));
        return result;
      }
      case Kind::Mul: {
        Poly result{Rational(1, 1)};
        for (ExprId a : n.args()) {
          auto r = mul(result, done.at(a));
          if (!r) return std::nullopt;
          result = std::move(*r);
        }
        return result;
      }
      case Kind::Pow: {
        const ExprData& e = pool.node(n.exp());
        // Negative, fractional and symbolic exponents are no polynomial powers. The size test
        // comes before to_u64, and the cap applies even to a constant base.
        if (e.kind() != Kind::Integer || e.integer().sign() < 0 || !e.integer().fits_u64() ||
            e.integer().to_u64() > kMaxIntermediateDegree)
          return std::nullopt;
        return power(done.at(n.base()), e.integer().to_u64());
      }
      default: return std::nullopt;
    }
  };
  return walk::post_order_compute<Poly>(root, pool, expansion, operands);
}

// --- complex doubles ----------------------------------------------------------------------

struct C {
  double re = 0.0;
  double im = 0.0;
};
C operator-(C a, C b) { return {a.re - b.re, a.im - b.im}; }
C operator+(C a, C b) { return {a.re + b.re, a.im + b.im}; }
C operator*(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
C scale(C a, double s) { return {a.re * s, a.im * s}; }
double modulus(C a) { return std::hypot(a.re, a.im); }
bool finite(C a) { return std::isfinite(a.re) && std::isfinite(a.im); }

// The n non-zero roots of sum a_i z^i (a_n = 1), or nothing.
std::optional<std::vector<C>> durand_kerner(const std::vector<double>& a) {
  const std::size_t n = a.size() - 1;
  // For a monic polynomial |a_0| is the product of the root moduli, so r is their geometric mean.
  // Dividing the roots by r brings them near modulus 1: z^2 - 400 has r = 20 and becomes w^2 - 1.
  double r = std::pow(std::fabs(a[0]), 1.0 / static_cast<double>(n));
  if (r == 0.0 || !std::isfinite(r)) r = 1.0;
  std::vector<double> b(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    b[i] = a[i] / std::pow(r, static_cast<double>(n - i));
    if (!std::isfinite(b[i])) return std::nullopt;
  }
  std::vector<C> w(n);
  // The starting points are the powers of 0.4 + 0.9i, modulus about 0.985. They must differ, since
  // two equal points make the product d zero.
  C g{1.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    w[k] = g;
    g = g * C{0.4, 0.9};
  }
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double largest = 0.0;
    // Points are updated in place, so later ones in the same sweep already use the new values.
    for (std::size_t k = 0; k < n; ++k) {
      C d{1.0, 0.0};
      for (std::size_t j = 0; j < n; ++j) {
        if (j != k) d = d * (w[k] - w[j]);
      }
      const double md = modulus(d);
      if (md == 0.0 || !std::isfinite(md)) return std::nullopt;
      C q{0.0, 0.0};
      // Horner's scheme from the leading coefficient down, giving the polynomial's value at w[k].
      for (std::size_t i = n + 1; i-- > 0;) q = q * w[k] + C{b[i], 0.0};
      const double d2 = d.re * d.re + d.im * d.im;
      // Divides q by d as conj(d) * q / |d|^2.
      const C num = C{d.re, -d.im} * q;
      const C delta{num.re / d2, num.im / d2};
      w[k] = w[k] - delta;
      if (!finite(w[k])) return std::nullopt;
      // The added 1.0 keeps the relative change meaningful for a point near zero.
      const double change = modulus(delta) / (modulus(w[k]) + 1.0);
      if (change > largest) largest = change;  // a NaN change is ignored
    }
    if (largest < kTolerance) break;
  }
  // Undoes the scaling by r.
  for (C& z : w) z = scale(z, r);
  return w;
}

}  // namespace

void install_polynomial_converter(PolynomialConverter converter) noexcept {
  // The release store pairs with the acquire load in eval_root_sum_or_stop.
  installed_converter.store(converter, std::memory_order_release);
}

std::optional<std::vector<Integer>> integer_coefficients(ExprId poly, ExprId var, const ExprPool& pool) {
  walk::Computed<Poly> expanded = expand(poly, var, pool);
  // A stop leaves no coefficients; the refusal is in the pending slot, which
  // the evaluator's entry point reports.
  if (!expanded) return std::nullopt;
  std::optional<Poly>& p = *expanded;
  if (!p) return std::nullopt;
  // Multiplying by the common denominator leaves the roots unchanged: x^2/2 + x/3 has lcm 6 and
  // gives 0, 2, 3, constant term first.
  Integer lcm(1);
  for (const Rational& c : *p) mpz_lcm(lcm.get(), lcm.get(), c.den_ptr());
  std::vector<Integer> out;
  out.reserve(p->size());
  for (const Rational& c : *p) {
    Integer v;
    // The division is exact because each denominator divides the lcm.
    mpz_divexact(v.get(), lcm.get(), c.den_ptr());
    mpz_mul(v.get(), v.get(), c.num_ptr());
    out.push_back(std::move(v));
  }
  return out;
}

std::expected<std::optional<double>, budget::BudgetError> eval_root_sum_or_stop(ExprId poly, ExprId var, ExprId body,
                                                                                const jit::BindingMap& bindings,
                                                                                const ExprPool& pool) {
  // Loaded once, so the null test and the call see the same pointer.
  PolynomialConverter convert = installed_converter.load(std::memory_order_acquire);
  std::optional<std::vector<Integer>> coeffs;
  if (convert != nullptr) {
    std::expected<std::optional<std::vector<Integer>>, budget::BudgetError> converted = convert(poly, var, pool);
    if (!converted) return std::unexpected(converted.error());
    coeffs = std::move(*converted);
  } else {
    coeffs = integer_coefficients(poly, var, pool);
  }
  if (!coeffs) return std::nullopt;
  // The zero polynomial has no finite set of roots to sum over.
  if (coeffs->empty()) return std::nullopt;
  const int degree = static_cast<int>(coeffs->size()) - 1;
  if (degree < 1 || degree > kMaxDegree) return std::nullopt;

  // Coefficients truncated toward zero.
  std::vector<double> c(coeffs->size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    c[i] = mpz_get_d((*coeffs)[i].get());
    if (!std::isfinite(c[i])) return std::nullopt;
  }

  // t becomes the highest non-zero coefficient and l the number of zero roots. For 0, 0, -4, 0, 1,
  // which is z^4 - 4z^2, t = 4 and l = 2, leaving z^2 - 4 for the iteration.
  std::size_t t = c.size() - 1;
  while (t > 0 && c[t] == 0.0) --t;
  std::size_t l = 0;
  while (l < t && c[l] == 0.0) ++l;
  if (c[t] == 0.0) return std::nullopt;
  std::vector<C> roots(l, C{0.0, 0.0});
  const std::size_t n = t - l;
  if (n > 0) {
    std::vector<double> a(n + 1);
    // Dividing by the leading coefficient gives the monic form durand_kerner expects.
    for (std::size_t i = 0; i <= n; ++i) a[i] = c[l + i] / c[t];
    std::optional<std::vector<C>> found = durand_kerner(a);
    if (!found) return std::nullopt;
    roots.insert(roots.end(), found->begin(), found->end());
  }

  // Each root against the polynomial with the double coefficients.
  for (const C& z : roots) {
    C p{0.0, 0.0};
    // Sums |c_i| |z|^i, the scale against which the residual is judged. For z^2 - 4 at z = 2 it is
    // 8, so a residual up to 8e-6 passes.
    double bound = 0.0;
    const double mz = modulus(z);
    for (std::size_t i = c.size(); i-- > 0;) {
      p = p * z + C{c[i], 0.0};
      bound = bound * mz + std::fabs(c[i]);
    }
    const double mp = modulus(p);
    // NaN is tested separately because it would compare as not greater and slip through.
    if (std::isnan(mp) || mp > 1e-6 * std::max(bound, 1.0)) return std::nullopt;
  }

  complex_eval::Bindings complex_bindings;
  bindings.for_each([&](ExprId id, double v) { complex_bindings.insert_or_assign(id, complex_eval::Complex{v, 0.0}); });
  double sum_re = 0.0, sum_im = 0.0, magnitude = 0.0;
  for (const C& z : roots) {
    // Replaces the previous root, and also a caller's binding of the same symbol.
    complex_bindings.insert_or_assign(var, complex_eval::Complex{z.re, z.im});
    // A fresh memo per root, because values cached for the previous root depend on var.
    complex_eval::Memo memo;
    auto v = complex_eval::eval_node(body, pool, complex_bindings, memo);
    if (!v && v.error().stop) return std::unexpected(*v.error().stop);
    if (!v || !std::isfinite(v->re) || !std::isfinite(v->im)) return std::nullopt;
    sum_re += v->re;
    sum_im += v->im;
    magnitude += std::fabs(v->re) + std::fabs(v->im);
  }
  if (!std::isfinite(sum_re) || !std::isfinite(sum_im)) return std::nullopt;
  // Imaginary parts of conjugate terms cancel only up to rounding, so the leftover is measured
  // against the size of the terms: a magnitude of 50 allows 5e-5.
  if (std::fabs(sum_im) > 1e-6 * std::max(magnitude, 1.0)) return std::nullopt;
  return sum_re;
}

}  // namespace tessaryn::root_sum
