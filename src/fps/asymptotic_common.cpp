/*
 * Finds all complex roots of a real polynomial by improving every root at once, and turns an
 * expression into a fraction of polynomials once its size is admitted. Both jobs answer on two
 * levels: the outer error is a budget stop, while an empty optional means there is no answer. For
 * a fraction, a bottom-up pass over the expression yields degree bounds, the bounds become a byte
 * count, and a refused count returns before the conversion starts.
 */
#include "fps/asymptotic_common.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "budget/budget.h"
#include "kernel/walk.h"

namespace tessaryn::fps::asymptotic_common {

// Folds a budget stop into the same empty result as a failed iteration; a caller that must tell
// them apart needs complex_roots_or_stop.
std::optional<std::vector<ComplexRoot>> complex_roots(const std::vector<double>& c) {
  auto roots = complex_roots_or_stop(c);
  if (!roots) return std::nullopt;
  return std::move(*roots);
}

std::expected<std::optional<std::vector<ComplexRoot>>, budget::BudgetError> complex_roots_or_stop(
    const std::vector<double>& c) {
  if (c.empty()) return std::nullopt;
  // Leading coefficients near zero are dropped because c[d] becomes a divisor below. For example,
  // {2, -3, 1, 0} gives d = 2, and {5, 0} gives d = 0, a constant without roots.
  std::size_t d = c.size() - 1;
  while (d > 0 && std::fabs(c[d]) < 1e-300) --d;
  if (d == 0) return std::vector<ComplexRoot>{};
  using C = std::complex<double>;
  std::vector<double> m(d + 1);
  for (std::size_t i = 0; i <= d; ++i) m[i] = c[i] / c[d];
  std::vector<C> z(d);
  for (std::size_t j = 0; j < d; ++j) {
    // The offset of 0.4 keeps the starting points from lying symmetrically about the real axis.
    // Without it, both points for d = 2 would be real up to rounding, and real iterates cannot
    // reach the roots of x² + 1.
    const double th = 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(d) + 0.4;
    z[j] = C(0.4 + 0.9 * std::cos(th), 0.9 * std::sin(th));
  }
  // A sweep costs about d² complex products; a step is charged per 256.
  const uint64_t sweep_steps = 1 + static_cast<uint64_t>(d) * d / 256;
  for (int sweep = 0; sweep < 2000; ++sweep) {
    if (auto s = budget::poll(sweep_steps); !s) return std::unexpected(s.error());
    double largest = 0;
    for (std::size_t j = 0; j < d; ++j) {
      C D(1, 0);
      for (std::size_t k = 0; k < d; ++k)
        if (k != j) D *= z[j] - z[k];
      // D divides the step below, so iterates that have practically met end the search without a
      // result.
      if (std::abs(D) < 1e-300) return std::nullopt;
      C p(m[d], 0);
      for (std::size_t i = d; i-- > 0;) p = p * z[j] + m[i];
      const C step = p / D;
      // Updated in place: later roots of the same sweep already use the new value.
      z[j] -= step;
      largest = std::max(largest, std::abs(step));
    }
    // The largest step of the whole sweep decides, so one settled root does not end the iteration
    // while others still move.
    if (largest < 1e-14) {
      std::vector<ComplexRoot> out;
      for (const C& r : z) out.push_back({r.real(), r.imag()});
      return out;
    }
  }
  return std::nullopt;
}

namespace {

// Upper bounds on the degrees of the numerator and the denominator that the
// conversion forms for one node (saturating).
struct DegreeBounds {
  uint64_t num = 0;
  uint64_t den = 0;
};

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The bounds of the fraction of `expr`, every shared node once; Stopped when
// the budget stops the walk. Nodes the conversion refuses count as constants
// here: the conversion itself refuses them afterwards.
walk::Computed<DegreeBounds> degree_bounds(ExprId expr, ExprId var, const ExprPool& pool) {
  auto value = [&](ExprId id, const ExprData& d, const walk::NodeMemo<DegreeBounds>& memo) {
    DegreeBounds b;
    if (id == var) {
      b.num = 1;
      return std::optional<DegreeBounds>(b);
    }
    switch (d.kind()) {
      case Kind::Add: {
        // n·d_t + n_t·d over d·d_t: the denominator's degrees add up, the
        // numerator's is the largest n_i plus the other denominators.
        for (ExprId c : d.args()) b.den = sat_add(b.den, memo.at(c).den);
        // Needs the finished sum in b.den, since b.den - t.den stands for the other denominators
        // and cannot wrap. For x² + 1/x the denominators sum to 1, and the numerator bound is
        // max(1 - 0 + 2, 1 - 1 + 0) = 3.
        for (ExprId c : d.args()) {
          const DegreeBounds& t = memo.at(c);
          b.num = std::max(b.num, sat_add(b.den - t.den, t.num));
        }
        break;
      }
      case Kind::Mul:
        for (ExprId c : d.args()) {
          b.num = sat_add(b.num, memo.at(c).num);
          b.den = sat_add(b.den, memo.at(c).den);
        }
        break;
      case Kind::Pow: {
        const ExprData& e = pool.node(d.exp());
        if (e.kind() != Kind::Integer || !e.integer().fits_i64()) break;
        const int64_t k = e.integer().to_i64();
        // Negating after the cast to unsigned keeps INT64_MIN free of signed overflow.
        const uint64_t mag = k < 0 ? 0 - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
        const DegreeBounds& base = memo.at(d.base());
        // A negative exponent swaps the two bounds: a base of 2 over 1 raised to -3 gives 3 over
        // 6.
        b.num = sat_mul(k < 0 ? base.den : base.num, mag);
        b.den = sat_mul(k < 0 ? base.num : base.den, mag);
        break;
      }
      default: break;
    }
    return std::optional<DegreeBounds>(b);
  };
  return walk::post_order_compute<DegreeBounds>(expr, pool, value, walk::TermsFactorsAndBases{});
}

}  // namespace

std::expected<std::optional<RatFn>, budget::BudgetError> to_fraction_or_stop(ExprId expr, ExprId var,
                                                                             const ExprPool& pool) {
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  const walk::Computed<DegreeBounds> bounds = degree_bounds(expr, var, pool);
  if (!bounds) return std::unexpected(bounds.error().refusal);
  if (*bounds) {
    // A polynomial of degree n has n + 1 coefficients, hence the 2 for the pair: bounds 3 and 1
    // give 6.
    const uint64_t coefficients = sat_add(sat_add((*bounds)->num, (*bounds)->den), 2);
    if (auto admitted = budget::check_alloc_bytes(sat_mul(coefficients, sizeof(Rational))); !admitted) {
      budget::record_refusal(admitted.error());
      return std::unexpected(admitted.error());
    }
  }
  std::expected<RatFn, ratfn::QxRefusal> f = ratfn::expr_to_qx_fraction_or_refusal(expr, var, pool, kFractionRules);
  if (!f) {
    // Only a refusal that carries a budget stop is passed on as an error; the others mean that
    // expr is no such fraction.
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
    return std::nullopt;
  }
  return std::move(*f);
}

}  // namespace tessaryn::fps::asymptotic_common
