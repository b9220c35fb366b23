// The detectors of the fundamental-theorem route: the exact pole test, the
// sampled blow-up (with and without parameter values), the scan for an
// antiderivative that is undefined where the integrand is finite, and the
// jump scan. Each answers a refusal text or nothing; they never change a
// value. Bound predicates and the number texts of the messages live here
// too.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "ball/ball.h"
#include "ball/eval.h"
#include "calculus/limits.h"
#include "integrate/definite/definite.h"
#include "eval/nonfinite.h"
#include "eval/program.h"
#include "flint/poly.h"
#include "integrate/check.h"
#include "kernel/display.h"
#include "kernel/walk.h"
#include "poly/unipoly.h"
#include "roots/real_roots.h"
#include "simplify/assumptions.h"
#include "simplify/engine.h"

namespace tessaryn::definite {
namespace {

bool is_inf_symbol(ExprId e, const ExprPool& pool) { return limits::is_infinity(e, pool); }

// The finite value of f at x, nothing, or the budget's stop.
std::expected<std::optional<double>, budget::BudgetError> call(UnivariateEvaluator& f, double x) {
  auto v = program::call_univariate_or_stop(f, x);
  if (!v) return v;
  if (!*v || !std::isfinite(**v)) return std::nullopt;
  return v;
}

std::expected<std::optional<double>, budget::BudgetError> tree_value(ExprId e, ExprId var, double x,
                                                                     const ExprPool& pool) {
  jit::BindingMap b;
  b.insert_or_assign(var, x);
  jit::MemoTable memo;
  return jit::eval_f64_or_stop(e, b, pool, memo);
}

}  // namespace

std::string plain_decimal(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

bool is_signed_infinity(ExprId e, const ExprPool& pool) {
  if (is_inf_symbol(e, pool)) return true;
  if (pool.kind(e) != Kind::Mul) return false;
  auto a = pool.node(e).args();
  if (a.size() != 2) return false;
  auto minus_one = [&](ExprId id) {
    auto q = pool.as_rational(id);
    return pool.kind(id) == Kind::Integer && q && *q == Rational(-1, 1);
  };
  return (minus_one(a[0]) && is_inf_symbol(a[1], pool)) || (minus_one(a[1]) && is_inf_symbol(a[0], pool));
}

std::expected<bool, budget::BudgetError> contains_infinity_or_pole_or_stop(ExprId e, const ExprPool& pool) {
  const walk::SearchOutcome found = walk::find_node(
      e, pool,
      [&](ExprId id, const ExprData& n) {
        if (n.kind() == Kind::Symbol) return is_inf_symbol(id, pool);
        if (n.kind() != Kind::Pow) return false;
        auto q = pool.as_rational(n.exp());
        auto b = pool.as_rational(n.base());
        return pool.kind(n.exp()) == Kind::Integer && q && q->sign() < 0 && b && b->is_zero();
      },
      // The operands of arithmetic and piecewise nodes; of a RootSum its
      // polynomial and body.
      [](ExprId, const ExprData& n) -> std::vector<ExprId> {
        switch (n.kind()) {
          case Kind::Pow:
          case Kind::Add:
          case Kind::Mul:
          case Kind::Func:
          case Kind::Piecewise: return {n.ids().begin(), n.ids().end()};
          case Kind::RootSum: return {n.poly(), n.body()};
          default: return {};
        }
      });
  if (const budget::BudgetError* stop = found.stop()) return std::unexpected(*stop);
  return found == walk::Search::kFound;
}

bool contains_infinity_or_pole(ExprId e, const ExprPool& pool) {
  // A predicate of a dozen callers: a stop reads as false and the refusal
  // stays in the pending slot, which the definite integral's entry checks
  // after each step.
  return contains_infinity_or_pole_or_stop(e, pool).value_or(false);
}

std::expected<std::optional<double>, budget::BudgetError> finite_value_f64(ExprId e, ExprPool& pool) {
  const auto s = rules::simplified_or_stop(e, pool);
  if (!s) return std::unexpected(s.error());
  auto v = eval::eval_f64_checked(*s, jit::BindingMap{}, pool);
  if (!v) {
    if (v.error().stop) return std::unexpected(*v.error().stop);
    return std::nullopt;
  }
  return *v;
}

std::expected<std::optional<double>, budget::BudgetError> bound_to_f64(ExprId e, ExprPool& pool) {
  const auto s = rules::simplified_or_stop(e, pool);
  if (!s) return std::unexpected(s.error());
  if (is_inf_symbol(*s, pool)) return std::numeric_limits<double>::infinity();
  if (is_signed_infinity(*s, pool)) return -std::numeric_limits<double>::infinity();
  return finite_value_f64(*s, pool);
}

std::expected<std::optional<std::string>, budget::BudgetError> nonfinite_reason_or_stop(ExprId e,
                                                                                         const ExprPool& pool) {
  auto r = eval::eval_f64_checked(e, jit::BindingMap{}, pool);
  if (r) return std::nullopt;
  if (r.error().stop) return std::unexpected(*r.error().stop);
  switch (r.error().kind) {
    case EvalErrorKind::ZeroToNegativePower:
      return "contains a division by zero (an unresolved pole)";
    case EvalErrorKind::NonFinite:
      return "is not a finite real number";
    case EvalErrorKind::Unsupported:
      if (r.error().text == "branch_cut") return "leaves the real branch of a logarithm or root";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> nonfinite_reason(ExprId e, const ExprPool& pool) {
  // A stop of the evaluation gives no reason; its refusal stays pending.
  return nonfinite_reason_or_stop(e, pool).value_or(std::nullopt);
}

namespace {

// Whether the two-sided limit of e at the rational point p is a finite
// number.
// A limit with parameters (sin(a·x)/x → a) is finite when it is at every
// sample assignment of them.
std::expected<bool, budget::BudgetError> removable_at(ExprId e, ExprId var, const Rational& p, ExprPool& pool) {
  const ExprId point = pool.rational_from_parts(p.num(), p.den());
  auto L = limits::limit(e, var, point, limits::LimitDirection::Both, pool);
  if (!L) {
    if (const budget::BudgetError* stop = L.error().budget_refusal()) return std::unexpected(*stop);
    return false;
  }
  const auto infinite = contains_infinity_or_pole_or_stop(*L, pool);
  if (!infinite) return std::unexpected(infinite.error());
  if (*infinite || pool.contains_free(*L, var)) return false;
  std::vector<ExprId> params;
  if (auto r = integrate::append_parameters_or_stop(*L, var, pool, params); !r) return std::unexpected(r.error());
  if (params.empty()) {
    auto v = finite_value_f64(*L, pool);
    if (!v) return std::unexpected(v.error());
    return v->has_value() && std::isfinite(**v);
  }
  const auto assignments = integrate::parameter_assignments_or_stop(params, pool);
  if (!assignments) return std::unexpected(assignments.error());
  for (const auto& assignment : *assignments) {
    jit::BindingMap b;
    for (const auto& [sym, v] : assignment) b.insert_or_assign(sym, v);
    auto checked = eval::eval_f64_fresh_or_stop(*L, b, pool);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<double>& v = *checked;
    if (!v || !std::isfinite(*v)) return false;
  }
  return true;
}

// Whether a zero p of the denominator at a bound of the interval makes the
// integral diverge, judged from inside the interval alone (`side`: Plus at
// the lower bound, Minus at the upper one). The integrand's one-sided limit
// being finite there (e^(1/x)/x^2 at 0 from below) is no singularity; where
// (x - p)·f tends to a non-zero number or to ±∞, |f| ≥ c/|x - p| with one
// sign next to p and the integral diverges. Anything else (x^(-1/2)-like
// growth, an undecided limit) is left to the antiderivative's one-sided
// limit, which decides convergence exactly.
std::expected<bool, budget::BudgetError> diverges_at_bound(ExprId e, ExprId var, ExprId point,
                                                           limits::LimitDirection side, ExprPool& pool) {
  std::vector<ExprId> params;
  if (auto r = integrate::append_parameters_or_stop(e, var, pool, params); !r) return std::unexpected(r.error());
  auto f = limits::limit(e, var, point, side, pool);
  if (!f)
    if (const budget::BudgetError* stop = f.error().budget_refusal()) return std::unexpected(*stop);
  std::expected<bool, budget::BudgetError> infinite = false;
  if (f) infinite = contains_infinity_or_pole_or_stop(*f, pool);
  if (!infinite) return std::unexpected(infinite.error());
  if (f && !*infinite && !pool.contains_free(*f, var)) {
    if (!params.empty()) return false;
    const auto v = finite_value_f64(*f, pool);
    if (!v) return std::unexpected(v.error());
    if (*v) return false;
  }
  // With parameters the growth is not judged: the zero stays a pole.
  if (!params.empty()) return true;
  const ExprId shifted = pool.add({var, pool.mul({pool.integer_i32(-1), point})});
  const auto product = rules::simplified_or_stop(pool.mul({shifted, e}), pool);
  if (!product) return std::unexpected(product.error());
  auto g = limits::limit(*product, var, point, side, pool);
  if (!g)
    if (const budget::BudgetError* stop = g.error().budget_refusal()) return std::unexpected(*stop);
  if (!g || pool.contains_free(*g, var)) return false;
  if (limits::is_infinity(*g, pool) || limits::is_negative_infinity(*g, pool)) return true;
  const auto v = finite_value_f64(*g, pool);
  if (!v) return std::unexpected(v.error());
  return *v && **v != 0.0;
}

}  // namespace

std::expected<std::optional<std::string>, budget::BudgetError> pole_inside_interval(ExprId core, ExprId var, double lo,
                                                                                    double hi, ExprPool& pool,
                                                                                    std::optional<ExprId> lower,
                                                                                    std::optional<ExprId> upper) {
  const auto cs = rules::simplified_or_stop(core, pool);
  if (!cs) return std::unexpected(cs.error());
  const ExprId c = *cs;
  std::vector<ExprId> factors;
  if (pool.kind(c) == Kind::Mul) {
    for (ExprId f : pool.node(c).args()) factors.push_back(f);
  } else {
    factors.push_back(c);
  }
  std::vector<ExprId> num, den;
  for (ExprId f : factors) {
    const ExprData& n = pool.node(f);
    if (n.kind() == Kind::Pow && pool.kind(n.exp()) == Kind::Integer) {
      auto k = pool.as_rational(n.exp());
      if (k && k->sign() < 0) {
        const auto e = rules::simplified_or_stop(pool.mul({pool.integer_i32(-1), n.exp()}), pool);
        if (!e) return std::unexpected(e.error());
        den.push_back(pool.pow(n.base(), *e));
        continue;
      }
    }
    num.push_back(f);
  }
  auto product = [&](std::vector<ExprId> v) -> std::expected<ExprId, budget::BudgetError> {
    if (v.empty()) return pool.integer_i32(1);
    return rules::simplified_or_stop(pool.mul(std::move(v)), pool);
  };
  const auto Ns = product(num);
  if (!Ns) return std::unexpected(Ns.error());
  const auto Qs = product(den);
  if (!Qs) return std::unexpected(Qs.error());
  const ExprId N = *Ns, Q = *Qs;
  auto q = poly::UniPoly::from_expr(Q, var, pool);
  if (!q)
    if (const budget::BudgetError* stop = q.error().budget_refusal()) return std::unexpected(*stop);
  if (!q || q->poly.degree() <= 0) return std::nullopt;
  flint::FlintPoly qp = q->poly;
  auto n = poly::UniPoly::from_expr(N, var, pool);
  if (!n)
    if (const budget::BudgetError* stop = n.error().budget_refusal()) return std::unexpected(*stop);
  if (n) {
    const flint::FlintPoly g = flint::FlintPoly::gcd(qp, n->poly);
    if (g.degree() >= 1) {
      auto pd = flint::FlintPoly::pseudo_divrem(qp, g);
      if (pd.remainder.is_zero()) qp = pd.quotient;
    }
  }
  if (qp.degree() <= 0) return std::nullopt;
  auto roots = real_roots::isolate(qp);
  if (!roots) {
    if (const budget::BudgetError* stop = roots.error().get_if<budget::BudgetError>()) return std::unexpected(*stop);
    return std::nullopt;
  }
  for (const auto& r : *roots) {
    const double r1 = mpq_get_d(r.lo.get()), r2 = mpq_get_d(r.hi.get());
    if (lo <= r1 && r2 <= hi) {
      // A zero of the denominator where the integrand has a finite limit
      // (sin(x)/x at 0) is a removable singularity, not a pole.
      if (r.is_point()) {
        const auto removable = removable_at(c, var, r.lo, pool);
        if (!removable) return std::unexpected(removable.error());
        if (*removable) continue;
      }
      // A zero at a bound: the integrand's behaviour inside the interval only.
      if (r.is_point() && (lower || upper)) {
        const ExprId point = pool.rational_from_parts(r.lo.num(), r.lo.den());
        auto at = [&](std::optional<ExprId> b) -> std::expected<bool, budget::BudgetError> {
          if (!b) return false;
          const auto d = rules::simplified_or_stop(pool.add({*b, pool.mul({pool.integer_i32(-1), point})}), pool);
          if (!d) return std::unexpected(d.error());
          return pool.is_small_integer(*d, 0);
        };
        const auto at_lo = at(lower);
        if (!at_lo) return std::unexpected(at_lo.error());
        std::expected<bool, budget::BudgetError> at_hi = false;
        if (!*at_lo) at_hi = at(upper);
        if (!at_hi) return std::unexpected(at_hi.error());
        if ((*at_lo || *at_hi) && lo < hi) {
          const auto diverges = diverges_at_bound(
              c, var, point, *at_lo ? limits::LimitDirection::Plus : limits::LimitDirection::Minus, pool);
          if (!diverges) return std::unexpected(diverges.error());
          if (!*diverges) continue;
        }
      }
      const std::string where =
          r1 == r2 ? plain_decimal(r1) : fmt::format("in [{}, {}]", plain_decimal(r1), plain_decimal(r2));
      return fmt::format(
          "improper integral: the integrand has a pole at {} = {}, inside the interval of integration [{}, {}]. The "
          "integral does not converge (or converges only as a principal value), so the fundamental-theorem "
          "difference F(b) - F(a) is not its value",
          display::message_text(pool, var), where, plain_decimal(lo), plain_decimal(hi));
    }
  }
  return std::nullopt;
}

namespace {

// The pieces the ball test below may evaluate before it gives up.
constexpr int kMaxBallPieces = 256;

// Whether the balls prove core bounded on [l, r] (var over a ball covering
// each piece, the bindings exact): every piece of a bisection of [l, r],
// split where its ball is not finite, has a finite ball. Large values that
// the samples meet (1/(x^2 + 10^-14) at 0) are then no blow-up. False when
// a piece stays unbounded (a pole) or the pieces run out.
std::expected<bool, budget::BudgetError> bounded_by_balls(ExprId core, ExprId var, double l, double r,
                                                          const jit::BindingMap& bindings, const ExprPool& pool) {
  BallContext ctx;
  bindings.for_each([&](ExprId s, double v) { ctx.bindings.insert_or_assign(s, ArbBall::exact_f64(v, ctx.prec)); });
  std::vector<std::pair<double, double>> pieces{{l, r}};
  for (int evaluated = 0; !pieces.empty(); ++evaluated) {
    if (evaluated == kMaxBallPieces) return false;
    const auto [a, b] = pieces.back();
    pieces.pop_back();
    ctx.bindings.insert_or_assign(var, ArbBall::from_endpoints(Float(ctx.prec, a), Float(ctx.prec, b), ctx.prec));
    const ball::CheckedBall v = ball::eval_expr_or_stop(ctx, core, pool);
    if (!v) return std::unexpected(v.error());
    if (*v && (*v)->is_finite()) continue;
    const double m = a + (b - a) / 2;
    if (!(a < m && m < b)) return false;
    pieces.push_back({m, b});
    pieces.push_back({a, m});
  }
  return true;
}

// The working precision of the ball check of a jump: the antiderivative's
// terms may cancel to far below a double's resolution.
constexpr uint32_t kJumpBallPrec = 256;

// Whether balls refute the double evidence of a jump of F on [x0, x1]: F at
// both ends and f over the bracket have finite balls, and |F(x1) - F(x0)| is
// at most `ratio` times the bound of |f| times the width, as it is for an
// antiderivative that cancels in doubles (the log and atan terms of
// 1/(x^4 + 10^-20), each near 10^13) but has no jump.
std::expected<bool, budget::BudgetError> jump_refuted_by_balls(ExprId F, ExprId f, ExprId var, double x0, double x1,
                                                               double ratio, const ExprPool& pool) {
  BallContext ctx;
  ctx.prec = kJumpBallPrec;
  auto at = [&](const ArbBall& x, ExprId e) {
    ctx.bindings.insert_or_assign(var, x);
    return ball::eval_expr_or_stop(ctx, e, pool);
  };
  const ball::CheckedBall F0 = at(ArbBall::exact_f64(x0, ctx.prec), F);
  if (!F0) return std::unexpected(F0.error());
  const ball::CheckedBall F1 = at(ArbBall::exact_f64(x1, ctx.prec), F);
  if (!F1) return std::unexpected(F1.error());
  const ball::CheckedBall fb = at(ArbBall::from_endpoints(Float(ctx.prec, x0), Float(ctx.prec, x1), ctx.prec), f);
  if (!fb) return std::unexpected(fb.error());
  if (!*F0 || !*F1 || !*fb || !(*F0)->is_finite() || !(*F1)->is_finite() || !(*fb)->is_finite()) return false;
  const ArbBall dF = (*F1)->sub(**F0).abs();
  const double bound = (*fb)->abs().upper_f64() * (x1 - x0);
  return std::isfinite(bound) && dF.upper_f64() <= ratio * bound;
}

// The precisions at which a ball may show that an antiderivative without a
// double value at a point has a value there (log(1 + e^800), or
// log(1 - tanh(1000)^2), where 1 - tanh^2 is near 10^-869).
constexpr uint32_t kDefinedBallPrecs[] = {128, 1024, 8192};

// Whether F, which has no finite double value at var = x, has a finite ball
// there at one of those precisions: then it is defined at x and only its
// double evaluation overflowed or cancelled.
std::expected<bool, budget::BudgetError> defined_by_balls(ExprId F, ExprId var, double x, const ExprPool& pool) {
  for (const uint32_t prec : kDefinedBallPrecs) {
    BallContext ctx;
    ctx.prec = prec;
    ctx.bindings.insert_or_assign(var, ArbBall::exact_f64(x, prec));
    const ball::CheckedBall v = ball::eval_expr_or_stop(ctx, F, pool);
    if (!v) return std::unexpected(v.error());
    if (!*v) return false;  // no ball at all: no value at any precision
    if ((*v)->is_finite()) return true;
  }
  return false;
}

// detect_blow_up on the samples alone.
std::expected<std::optional<std::string>, budget::BudgetError> blow_up_at_samples(ExprId core, ExprId var,
                                                                                  ExprId lower, ExprId upper,
                                                                                  const jit::BindingMap& bindings,
                                                                                  ExprPool& pool) {
  const auto fa = finite_value_f64(lower, pool);
  if (!fa) return std::unexpected(fa.error());
  const auto fb = finite_value_f64(upper, pool);
  if (!fb) return std::unexpected(fb.error());
  const std::optional<double> &a = *fa, &b = *fb;
  if (!a || !b) return std::nullopt;
  const double lo = std::min(*a, *b), hi = std::max(*a, *b), w = hi - lo;
  if (!(w > 0) || !std::isfinite(w)) return std::nullopt;
  const double u = w * 0.001, C = lo + u, B = hi - u;
  if (!(C < B)) return std::nullopt;
  UnivariateEvaluator f = UnivariateEvaluator::build(core, var, bindings, pool);
  std::vector<double> vals;
  double J = 0, K = std::numeric_limits<double>::quiet_NaN();
  bool any = false;
  for (int i = 0; i <= 256; ++i) {
    const double x = C + (B - C) * (i + 0.5) / 257;
    auto value = call(f, x);
    if (!value) return std::unexpected(value.error());
    const std::optional<double>& v = *value;
    if (!v) continue;
    const double m = std::fabs(*v);
    vals.push_back(m);
    if (!any || m > J) {
      J = m;
      K = x;
      any = true;
    }
  }
  if (!any || !std::isfinite(K) || J <= 0) return std::nullopt;
  std::sort(vals.begin(), vals.end());
  const double med = std::max(vals[vals.size() / 2], 2.2250738585072014e-308);
  double L = (B - C) / 257;
  for (int it = 0; it < 60; ++it) {
    const double l = std::max(K - L, C), r = std::min(K + L, B);
    if (!(l < r)) break;
    const double s = (r - l) / 6;
    if (!(s > 0)) break;
    double bestK = K;
    for (int k = 1; k <= 5; ++k) {
      const double x = l + k * s;
      auto value = call(f, x);
      if (!value) return std::unexpected(value.error());
      const std::optional<double>& v = *value;
      if (v && std::fabs(*v) > J) {
        J = std::fabs(*v);
        bestK = x;
      }
    }
    K = bestK;
    L = s;
  }
  if (!(J > 1e13 && J > med * 1e12)) return std::nullopt;
  const auto bounded = bounded_by_balls(core, var, C, B, bindings, pool);
  if (!bounded) return std::unexpected(bounded.error());
  if (*bounded) return std::nullopt;
  return fmt::format(
      "improper integral: the integrand blows up at {} ≈ {}, strictly inside the interval of integration [{}, {}] "
      "(|integrand| exceeds {} there). The fundamental-theorem difference F(b) - F(a) is not the value of this "
      "integral — it diverges, or converges only as a principal value",
      display::message_text(pool, var), plain_decimal(K), plain_decimal(lo), plain_decimal(hi), display::exponent_text(J));
}

}  // namespace

std::expected<std::optional<std::string>, budget::BudgetError> detect_blow_up(ExprId core, ExprId var, ExprId lower,
                                                                              ExprId upper,
                                                                              const jit::BindingMap& bindings,
                                                                              ExprPool& pool) {
  return blow_up_at_samples(core, var, lower, upper, bindings, pool);
}

std::expected<std::optional<std::string>, budget::BudgetError> detect_parametric_blow_up(ExprId core, ExprId var,
                                                                                         ExprId lower, ExprId upper,
                                                                                         ExprPool& pool) {
  std::vector<ExprId> params;
  if (auto r = integrate::append_parameters_or_stop(core, var, pool, params); !r) return std::unexpected(r.error());
  if (params.empty()) return std::nullopt;
  const auto fa = finite_value_f64(lower, pool);
  if (!fa) return std::unexpected(fa.error());
  const auto fb = finite_value_f64(upper, pool);
  if (!fb) return std::unexpected(fb.error());
  const std::optional<double> &a = *fa, &b = *fb;
  if (!a || !b) return std::nullopt;
  const double lo = std::min(*a, *b), hi = std::max(*a, *b), w = hi - lo;
  const double values[11] = {lo + 0.137 * w, lo + 0.371 * w, lo + 0.613 * w, lo + 0.859 * w, -2.13, -1.07,
                             -0.43,          0.43,           1.07,           2.13,           3.71};
  const std::size_t n = params.size();
  // Only admissible values are tried: a blow-up at a value that the
  // parameter's domain or the assumptions in force exclude is none of this
  // integral's. An Integer parameter takes the values rounded to integers;
  // a parameter that admits none of them takes its admissible sample values.
  std::vector<std::vector<double>> admissible(n);
  std::vector<double> resting(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto admits = [&](double v) {
      const std::pair<ExprId, double> one{params[i], v};
      return assumptions::admissible_assignment_or_stop(std::span(&one, 1), pool);
    };
    const bool integer = pool.node(params[i]).domain() == Domain::Integer;
    for (double v : values) {
      const double c = integer ? std::nearbyint(v) : v;
      auto& list = admissible[i];
      if (std::find(list.begin(), list.end(), c) != list.end()) continue;
      const auto ok = admits(c);
      if (!ok) return std::unexpected(ok.error());
      if (*ok) list.push_back(c);
    }
    const auto sampled = integrate::parameter_sample_values_or_stop(params[i], pool);
    if (!sampled) return std::unexpected(sampled.error());
    const std::array<double, 3>& samples = *sampled;
    if (admissible[i].empty())
      for (double v : samples) {
        if (std::find(admissible[i].begin(), admissible[i].end(), v) != admissible[i].end()) continue;
        const auto ok = admits(v);
        if (!ok) return std::unexpected(ok.error());
        if (*ok) admissible[i].push_back(v);
      }
    // The value of a parameter while another one runs: 1.07, or the
    // admissible sample value nearest to it.
    resting[i] = 1.07;
    const auto rests = admits(1.07);
    if (!rests) return std::unexpected(rests.error());
    if (!*rests) {
      resting[i] = samples[0];
      for (double v : samples)
        if (std::fabs(v - 1.07) < std::fabs(resting[i] - 1.07)) resting[i] = v;
    }
  }
  std::vector<double> trial(n);
  std::vector<std::pair<ExprId, double>> assignment(n);
  std::string names;
  for (std::size_t i = 0; i < n; ++i) names += (i ? ", " : "") + display::message_text(pool, params[i]);
  // One parameter: each value in turn. Several (any number): every parameter
  // at its resting value except one, which runs through its values.
  for (std::size_t j = 0; j < n; ++j) {
    for (double v : admissible[j]) {
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      jit::BindingMap binds;
      for (std::size_t i = 0; i < n; ++i) {
        trial[i] = i == j ? v : resting[i];
        binds.insert_or_assign(params[i], trial[i]);
        assignment[i] = {params[i], trial[i]};
      }
      const auto ok = assumptions::admissible_assignment_or_stop(assignment, pool);
      if (!ok) return std::unexpected(ok.error());
      if (!*ok) continue;
      auto found = detect_blow_up(core, var, lower, upper, binds, pool);
      if (!found) return std::unexpected(found.error());
      if (const std::optional<std::string>& m = *found) {
        std::string assign;
        for (std::size_t i = 0; i < n; ++i)
          assign += fmt::format("{}{} = {}", i ? ", " : "", display::message_text(pool, params[i]), plain_decimal(trial[i]));
        return fmt::format(
            "{}. This holds at {}; the answer would be returned for every value of {}, so it is refused rather than "
            "stated without the side condition that keeps the pole outside [{}, {}]",
            *m, assign, names, plain_decimal(lo), plain_decimal(hi));
      }
    }
    if (n == 1) break;
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, budget::BudgetError> detect_undefined_antiderivative(
    ExprId F, ExprId integrand, ExprId var, double lo, double hi, const ExprPool& pool) {
  auto bad = [&](double x) -> std::expected<bool, budget::BudgetError> {
    auto f = tree_value(integrand, var, x, pool);
    if (!f) return std::unexpected(f.error());
    if (!*f || !std::isfinite(**f)) return false;
    auto g = tree_value(F, var, x, pool);
    if (!g) return std::unexpected(g.error());
    if (!*g || std::isfinite(**g)) return false;
    const auto defined = defined_by_balls(F, var, x, pool);
    if (!defined) return std::unexpected(defined.error());
    return !*defined;
  };
  int count = 0;
  double prev = lo;
  for (int e = 0; e <= 257; ++e) {
    const double x = lo + (hi - lo) * e / 257;
    const auto here = bad(x);
    if (!here) return std::unexpected(here.error());
    if (!*here) {
      count = 0;
      prev = x;
      continue;
    }
    ++count;
    if (count < 2) {
      prev = x;
      continue;
    }
    const auto between = bad(0.5 * (prev + x));
    if (!between) return std::unexpected(between.error());
    if (*between)
      return fmt::format(
          "improper application of the fundamental theorem: the antiderivative {} is undefined across [{}, {}] ⊆ "
          "[{}, {}], where the integrand {} is an ordinary finite real. F is therefore not continuous on the "
          "interval of integration, and F(b) - F(a) is not the value of this integral",
          display::message_text(pool, F), plain_decimal(prev), plain_decimal(x), plain_decimal(lo), plain_decimal(hi),
          display::message_text(pool, integrand));
    prev = x;
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, budget::BudgetError> detect_jump(ExprId F, ExprId integrand, ExprId var,
                                                                           double lo, double hi,
                                                                           const ExprPool& pool) {
  UnivariateEvaluator Fe = UnivariateEvaluator::build(F, var, jit::BindingMap{}, pool);
  UnivariateEvaluator fe = UnivariateEvaluator::build(integrand, var, jit::BindingMap{}, pool);
  auto ratio = [&](double x0, double x1) -> std::expected<std::optional<double>, budget::BudgetError> {
    auto value0 = call(Fe, x0);
    if (!value0) return value0;
    auto value1 = call(Fe, x1);
    if (!value1) return value1;
    const std::optional<double> &F0 = *value0, &F1 = *value1;
    if (!F0 || !F1) return std::nullopt;
    const double h = x1 - x0;
    double M = -1;
    for (int k = 0; k <= 8; ++k) {
      auto v = call(fe, x0 + h * k / 8);
      if (!v) return v;
      if (*v) M = std::max(M, std::fabs(**v));
    }
    if (M < 0) return std::nullopt;
    const double bound = M * std::fabs(h);
    const double dF = *F1 - *F0;
    if (!(bound > 0) || !std::isfinite(bound) || !std::isfinite(dF)) return std::nullopt;
    return std::fabs(dF) / bound;
  };
  const double w = hi - lo;
  double R = -1, x0 = 0, x1 = 0;
  for (int i = 0; i <= 256; ++i) {
    const double a = lo + w * i / 257, b = lo + w * (i + 1) / 257;
    auto checked = ratio(a, b);
    if (!checked) return std::unexpected(checked.error());
    const std::optional<double>& r = *checked;
    if (r && *r > R) {
      R = *r;
      x0 = a;
      x1 = b;
    }
  }
  const bool suspect = R >= 8 && std::isfinite(x0);
  for (int s = 0; suspect && s < 50; ++s) {
    const double mid = (x0 + x1) * 0.5;
    if (!(x0 < mid && mid < x1)) break;
    auto checked_l = ratio(x0, mid);
    if (!checked_l) return std::unexpected(checked_l.error());
    auto checked_r = ratio(mid, x1);
    if (!checked_r) return std::unexpected(checked_r.error());
    const std::optional<double> &rl = *checked_l, &rr = *checked_r;
    if (!rl && !rr) break;
    bool right;
    if (rl && rr) right = *rl < *rr;
    else right = !rl;
    const double a = right ? mid : x0, b = right ? x1 : mid;
    auto checked_c = ratio(a, b);
    if (!checked_c) return std::unexpected(checked_c.error());
    const std::optional<double>& rc = *checked_c;
    if (!rc) break;
    x0 = a;
    x1 = b;
    R = std::max(R, *rc);
  }
  if (!(suspect && R > 1e6)) return std::nullopt;
  const auto refuted = jump_refuted_by_balls(F, integrand, var, x0, x1, 1e6, pool);
  if (!refuted) return std::unexpected(refuted.error());
  if (*refuted) return std::nullopt;
  return fmt::format(
      "improper application of the fundamental theorem: the antiderivative {} is discontinuous at {} ≈ {}, strictly "
      "inside [{}, {}] (its increment there exceeds the integrand's own bound by a factor of {}, and grows as the "
      "bracket shrinks). F(b) - F(a) therefore skips the jump and is not the value of this integral",
      display::message_text(pool, F), display::message_text(pool, var), plain_decimal((x0 + x1) * 0.5), plain_decimal(lo),
      plain_decimal(hi), display::exponent_text(R, 3));
}

}  // namespace tessaryn::definite
