// The poles of tangents in an antiderivative, and a plain quadrature that
// checks the value found by splitting an interval at them.
//
// Antiderivatives of rational functions of sin and cos come through the
// substitution u = tan(x/2) (or tan x): they are continuous between the
// poles of that tangent and jump there, although the integrand stays
// bounded. Over an interval that holds such a pole, the integral is the sum
// over the pieces between the poles of the one-sided limits of F at their
// ends; a pole at a bound of the interval needs the one-sided limit too
// (F itself has no value there). The zeros of a sine or cosine that F
// divides by or takes the logarithm of are such points as well (tan x as
// sin x/cos x, -log(cos x)); where F is smooth after all, its two one-sided
// limits agree.
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "budget/budget.h"
#include "eval/program.h"
#include "integrate/definite/definite.h"
#include "integrate/engine.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"
#include "simplify/engine.h"

namespace tessaryn::definite {
namespace {

// tan and sec have their poles where the argument is pi/2 + k*pi, cot and
// csc where it is k*pi: the offset of the poles in half periods.
std::optional<int> pole_offset(std::string_view name) {
  if (name == "tan" || name == "sec") return 1;
  if (name == "cot" || name == "csc") return 0;
  return std::nullopt;
}

std::expected<bool, budget::BudgetError> same_point(ExprId p, ExprId q, ExprPool& pool) {
  if (p == q) return true;
  const auto d = rules::simplified_or_stop(pool.add({p, pool.mul({pool.integer_i32(-1), q})}), pool);
  if (!d) return std::unexpected(d.error());
  const auto z = build::small_integer(*d, pool);
  return z && *z == 0;
}

// The poles as trig_poles places them; nothing when they cannot all be
// placed; a stop of its poll, of its walks, of the simplifier or of the
// evaluation of a place as the refusal.
PlacedPoles placed_poles(ExprId F, ExprId var, ExprId lower, double lo, ExprId upper, double hi, ExprPool& pool) {
  // The tangents of F, each distinct node once, and the places where F
  // divides by something or takes a logarithm of it (tan written as
  // sin/cos, -log(cos x)).
  std::vector<std::pair<ExprId, int>> tangents;
  std::vector<ExprId> singular_places;
  const walk::WalkedOutcome walked = walk::for_each_node(
      F, pool,
      [&](ExprId id, const ExprData& n) {
        if (!pool.contains_free(id, var)) return;
        if (n.kind() == Kind::Pow) {
          const ExprData& k = pool.node(n.exp());
          if ((k.kind() == Kind::Integer && k.integer().sign() < 0) ||
              (k.kind() == Kind::Rational && k.rational().sign() < 0))
            singular_places.push_back(n.base());
          return;
        }
        if (n.kind() != Kind::Func || n.args().size() != 1) return;
        if (n.name() == "log") singular_places.push_back(n.args()[0]);
        if (auto off = pole_offset(n.name())) tangents.push_back({n.args()[0], *off});
      },
      walk::OperandChildren{});
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  // A sine or cosine there can make F singular at its zeros: sin at k*pi,
  // cos at pi/2 + k*pi, the offsets of cot and tan.
  absl::flat_hash_set<ExprId, ExprIdHash> zeros_seen;
  for (const ExprId place : singular_places) {
    const walk::WalkedOutcome zeros = walk::for_each_node(
        place, pool,
        [&](ExprId id, const ExprData& n) {
          if (n.kind() != Kind::Func || n.args().size() != 1 || !pool.contains_free(id, var)) return;
          if ((n.name() == "sin" || n.name() == "cos") && zeros_seen.insert(id).second)
            tangents.push_back({n.args()[0], n.name() == "sin" ? 0 : 1});
        },
        walk::OperandChildren{});
    if (const budget::BudgetError* stop = zeros.stop()) return std::unexpected(*stop);
  }
  std::vector<TrigPole> out;
  const ExprId pi = pool.pi();
  const double tol = 1e-12 * (1.0 + std::fabs(lo) + std::fabs(hi));
  for (const auto& [u, offset] : tangents) {
    auto ac = integrate::linear_coefficients(u, var, pool);
    if (!ac) continue;  // a tangent of a non-linear argument: left to the jump scan
    const auto av = finite_value_f64(ac->first, pool);
    if (!av) return std::unexpected(av.error());
    const auto cv = finite_value_f64(ac->second, pool);
    if (!cv) return std::unexpected(cv.error());
    const std::optional<double> &a = *av, &c = *cv;
    if (!a || !c || *a == 0.0) continue;  // a coefficient with parameters: not placed
    // a*x + c = (offset/2 + k)*pi for x in [lo, hi].
    const double t1 = (*a * lo + *c) / M_PI - 0.5 * offset, t2 = (*a * hi + *c) / M_PI - 0.5 * offset;
    const double kmin = std::ceil(std::min(t1, t2) - 1e-9), kmax = std::floor(std::max(t1, t2) + 1e-9);
    if (!std::isfinite(kmin) || !std::isfinite(kmax)) return std::nullopt;
    if (kmax - kmin + 1 > static_cast<double>(kMaxTrigPoles)) return std::nullopt;
    for (double kd = kmin; kd <= kmax; kd += 1.0) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      const auto k = static_cast<std::int64_t>(kd);
      // x = ((2k + offset)/2 * pi - c) / a
      const ExprId turns = pool.rational_from_parts(Integer(static_cast<long>(2 * k + offset)), Integer(2));
      const auto placed = rules::simplified_or_stop(
          pool.mul({pool.add({pool.mul({turns, pi}), pool.mul({pool.integer_i32(-1), ac->second})}),
                    pool.pow(ac->first, pool.integer_i32(-1))}),
          pool);
      if (!placed) return std::unexpected(placed.error());
      const ExprId at = *placed;
      const auto xv = finite_value_f64(at, pool);
      if (!xv) return std::unexpected(xv.error());
      const std::optional<double>& x = *xv;
      if (!x) return std::nullopt;
      if (*x < lo - tol || *x > hi + tol) continue;
      bool known = false;
      for (const TrigPole& p : out) {
        if (!(std::fabs(p.x - *x) <= tol)) continue;
        const auto same = same_point(p.at, at, pool);
        if (!same) return std::unexpected(same.error());
        if (*same) {
          known = true;
          break;
        }
      }
      if (known) continue;
      if (out.size() >= kMaxTrigPoles) return std::nullopt;
      // A pole next to a bound must be the bound itself or clearly inside.
      int bound = 0;
      for (const auto& [b, v, side] : {std::tuple{lower, lo, -1}, std::tuple{upper, hi, 1}}) {
        if (std::fabs(*x - v) > 1e-9 * (1.0 + std::fabs(v))) continue;
        const auto same = same_point(at, b, pool);
        if (!same) return std::unexpected(same.error());
        if (!*same) return std::nullopt;
        bound = side;
      }
      if (bound == 0 && (*x <= lo || *x >= hi)) continue;
      out.push_back({at, *x, bound});
    }
  }
  std::sort(out.begin(), out.end(), [](const TrigPole& p, const TrigPole& q) { return p.x < q.x; });
  return out;
}

}  // namespace

PlacedPoles trig_poles(ExprId F, ExprId var, ExprId lower, double lo, ExprId upper, double hi, ExprPool& pool) {
  // The walks poll only every few hundred nodes: a stop already pending (an
  // earlier stop of the call) is the answer before any pole is placed.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  return placed_poles(F, var, lower, lo, upper, hi, pool);
}


std::expected<std::optional<double>, budget::BudgetError> bounded_quadrature(ExprId f, ExprId var, double a, double b,
                                                                           const ExprPool& pool) {
  const GaussLegendreRule& rule = gauss_legendre_rule();
  UnivariateEvaluator fe = UnivariateEvaluator::build(f, var, jit::BindingMap{}, pool);
  bool failed = false;
  std::optional<budget::BudgetError> stop;  // the evaluator's, which also fails the rule
  std::uint64_t evaluations = 0;
  const auto gauss = [&](double l, double r) {
    const double h = (r - l) / 2, m = (l + r) / 2;
    double s = 0;
    for (int i = 0; i < kGaussLegendreNodes; ++i) {
      auto value = program::call_univariate_or_stop(fe, m + h * rule.x[i]);
      if (!value) stop = std::move(value.error());
      if (!value || !*value || !std::isfinite(**value)) {
        failed = true;
        return 0.0;
      }
      s += rule.w[i] * **value;
    }
    evaluations += kGaussLegendreNodes;
    return s * h;
  };
  struct Piece {
    double a, b, whole;
    int depth;
  };
  std::vector<Piece> stack{{a, b, gauss(a, b), 0}};
  double total = 0;
  while (!stack.empty() && !failed) {
    const Piece p = stack.back();
    stack.pop_back();
    const double m = (p.a + p.b) / 2;
    const double l = gauss(p.a, m), r = gauss(m, p.b);
    if (failed) break;
    if (std::fabs(l + r - p.whole) <= 1e-12 * (std::fabs(l) + std::fabs(r)) + 1e-15 * (p.b - p.a)) {
      total += l + r;
      continue;
    }
    if (p.depth >= 40 || evaluations > 2'000'000) return std::nullopt;
    if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    stack.push_back({p.a, m, l, p.depth + 1});
    stack.push_back({m, p.b, r, p.depth + 1});
  }
  if (stop) return std::unexpected(std::move(*stop));
  if (failed || !std::isfinite(total)) return std::nullopt;
  return total;
}

}  // namespace tessaryn::definite
