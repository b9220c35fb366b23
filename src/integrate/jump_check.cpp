#include "integrate/jump_check.h"

#include <algorithm>
#include <cmath>

#include "budget/budget.h"
#include "eval/tree_f64.h"

namespace tessaryn::integrate {
namespace {

// Bisection ends when the step is this narrow relative to 1 + |x|: below
// it double evaluation near a root of a square factor is mostly rounding.
constexpr double kNarrowest = 1e-7;
// A step that narrow is taken as the point of a jump while its change stays
// at least a quarter of the first one and the integrand's size times its
// width is below this fraction of the change.
constexpr double kBoundedShare = 1e-3;

// The finite value of e at x, nothing, or the budget's stop of the
// evaluation.
using Value = std::expected<std::optional<double>, budget::BudgetError>;
Value value(ExprId e, ExprId var, const ExprPool& pool, double x) {
  auto v = jit::eval_univariate_or_stop(e, var, pool, x);
  if (!v) return v;
  if (!*v || !std::isfinite(**v)) return std::nullopt;
  return v;
}

// A value of F and the magnitude it was summed from (the sum of the absolute
// values of F's terms when F is a sum): a change of F below rounding of that
// magnitude is no jump (an expanded polynomial cancels to a small value from
// huge terms).
struct Sampled {
  double v = 0.0, magnitude = 0.0;
};
std::expected<std::optional<Sampled>, budget::BudgetError> sampled(ExprId F, ExprId var, const ExprPool& pool,
                                                                    double x) {
  jit::BindingMap b;
  b.insert_or_assign(var, x);
  jit::MemoTable memo;
  const auto checked = jit::eval_f64_or_stop(F, b, pool, memo);
  if (!checked) return std::unexpected(checked.error());
  const std::optional<double>& v = *checked;
  if (!v || !std::isfinite(*v)) return std::nullopt;
  Sampled out{*v, std::fabs(*v)};
  const ExprData& n = pool.node(F);
  if (n.kind() == Kind::Add) {
    double s = 0.0;
    for (ExprId t : n.ids()) {
      const double* tv = memo.find(t);
      if (tv == nullptr || !std::isfinite(*tv)) return out;
      s += std::fabs(*tv);
    }
    out.magnitude = std::max(out.magnitude, s);
  }
  return out;
}

// Whether the change dF over a step of width h is more than the integrand's
// size there (fmax, the largest |f| seen on the step) can explain.
// Fscale is the size of F's two values, magnitude what they were summed
// from (rounding noise of a cancelling sum is far below 1e-12 of it).
bool too_large(double dF, double h, double fmax, double Fscale, double magnitude) {
  return std::abs(dF) > 8.0 * h * fmax + 1e-9 * (1.0 + Fscale) + 1e-12 * magnitude;
}

// Bisects [a, b] (F and f evaluable at both ends, the change too large);
// the point of the jump, or nothing when the change goes away, f grows
// without bound, or a midpoint has no value before the step is narrow. The
// budget's stop of the evaluations is the error.
Value bisect(ExprId F, ExprId f, ExprId var, const ExprPool& pool, double a, double b, double Fa, double Fb,
             double fmax, double magnitude) {
  const double jump = std::abs(Fb - Fa);
  const auto settled = [&] {
    const double d = std::abs(Fb - Fa);
    return d >= 0.25 * jump && (b - a) * fmax <= kBoundedShare * d;
  };
  while (b - a > kNarrowest * (1.0 + std::abs(a))) {
    const double m = 0.5 * (a + b);
    const auto checked_S = sampled(F, var, pool, m);
    if (!checked_S) return std::unexpected(checked_S.error());
    const Value checked_f = value(f, var, pool, m);
    if (!checked_f) return checked_f;
    const std::optional<Sampled>& Sm = *checked_S;
    const std::optional<double>& fm = *checked_f;
    if (!Sm || !fm) return std::nullopt;
    const std::optional<double> Fm = Sm->v;
    magnitude = std::max(magnitude, Sm->magnitude);
    fmax = std::max(fmax, std::abs(*fm));
    // The half that keeps the larger change.
    if (std::abs(*Fm - Fa) >= std::abs(Fb - *Fm)) {
      b = m;
      Fb = *Fm;
    } else {
      a = m;
      Fa = *Fm;
    }
    if (!too_large(Fb - Fa, b - a, fmax, std::abs(Fa) + std::abs(Fb), magnitude)) return std::nullopt;
  }
  if (!settled()) return std::nullopt;
  return std::optional<double>(0.5 * (a + b));
}

}  // namespace

std::expected<std::optional<double>, budget::BudgetError> find_jump(ExprId F, ExprId f, ExprId var,
                                                                   const ExprPool& pool) {
  const double h = 2.0 * kJumpGridHalfWidth / kJumpGridSteps;
  // Shifted off simple rationals, so grid points do not land on the roots of
  // the radicands.
  const double x0 = -kJumpGridHalfWidth + 0.0031415926;
  // The previous grid point with values of F and f, if any.
  bool have = false;
  double xa = 0.0, Fa = 0.0, fa = 0.0, Ma = 0.0;
  for (int i = 0; i <= kJumpGridSteps; ++i) {
    if ((i & 63) == 0)
      if (auto s = budget::poll(); !s) return std::unexpected(s.error());
    const double x = x0 + i * h;
    const auto checked_S = sampled(F, var, pool, x);
    if (!checked_S) return std::unexpected(checked_S.error());
    const std::optional<Sampled>& Sx = *checked_S;
    const std::optional<double> Fx = Sx ? std::optional<double>(Sx->v) : std::nullopt;
    Value checked_f = std::optional<double>{};
    if (Fx) checked_f = value(f, var, pool, x);
    if (!checked_f) return checked_f;
    const std::optional<double>& fx = *checked_f;
    if (!fx) {
      have = false;
      continue;
    }
    // too_large only weakens as fmax grows, so the step's ends alone settle
    // most steps; f at the midpoint is needed only when they do not.
    const double Fscale = std::abs(Fa) + std::abs(*Fx), magnitude = Ma + Sx->magnitude;
    const double fends = std::max(std::abs(fa), std::abs(*fx));
    if (have && too_large(*Fx - Fa, h, fends, Fscale, magnitude)) {
      const Value checked_m = value(f, var, pool, 0.5 * (xa + x));
      if (!checked_m) return checked_m;
      if (const std::optional<double>& fm = *checked_m) {
        const double fmax = std::max(fends, std::abs(*fm));
        if (too_large(*Fx - Fa, h, fmax, Fscale, magnitude)) {
          const Value r = bisect(F, f, var, pool, xa, x, Fa, *Fx, fmax, magnitude);
          if (!r || *r) return r;
        }
      }
    }
    have = true;
    xa = x;
    Fa = *Fx;
    fa = *fx;
    Ma = Sx->magnitude;
  }
  return std::optional<double>{};
}

}  // namespace tessaryn::integrate
