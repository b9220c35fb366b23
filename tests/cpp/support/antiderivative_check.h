// Numeric checks that F is an antiderivative of f in x: F' against f at
// sample points, either by central differences of the double values of F,
// or by the symbolic derivative of F evaluated in balls at random points.
// What the tests' copies of the check differed in (the points, the step,
// skipped points, how many points must be compared, the precision) are the
// parameters.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "diff/diff.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"

namespace tessaryn::testing_support {

// The double value of e at x = t; NaN where it has none.
inline double value_at(const ExprPool& p, ExprId x, ExprId e, double t) {
  jit::BindingMap b;
  b.insert_or_assign(x, t);
  jit::MemoTable m;
  auto r = jit::eval_f64(e, b, p, m);
  return r ? *r : NAN;
}

// The midpoint of the ball value of e at x = t, evaluated at `prec` bits;
// nothing where there is no finite ball.
inline std::optional<double> ball_midpoint_at(const ExprPool& p, ExprId x, ExprId e, double t,
                                              uint32_t prec = 128) {
  BallContext ctx;
  ctx.prec = prec;
  ctx.bindings.insert_or_assign(x, ArbBall::exact_f64(t, prec));
  auto v = ArbBall::eval_expr(ctx, e, p);
  if (!v || !std::isfinite(v->lower_f64()) || !std::isfinite(v->upper_f64())) return std::nullopt;
  return 0.5 * (v->lower_f64() + v->upper_f64());
}

// (F(t + h) - F(t - h)) / 2h against f(t) within 1e-5·(|f(t)| + 1).
struct DifferenceCheck {
  std::vector<double> points;
  // At least this many points must be compared.
  int min_compared = 2;
  double step = 1e-5;
  // Points where |f| exceeds this are skipped (as are points where f is not
  // finite).
  double max_integrand = std::numeric_limits<double>::infinity();
  // Off: points where the difference is not finite are skipped. On: F must be
  // finite wherever f is, and every such point is compared.
  bool real_where_integrand_is = false;
};

// `at(e, t)` is the double value of e at the point t (NaN where it has none).
template <class At>
void expect_antiderivative_by_differences(const ExprPool& p, ExprId F, ExprId f, At&& at,
                                          const DifferenceCheck& check) {
  int compared = 0;
  for (double t : check.points) {
    const double h = check.step;
    const double d = (at(F, t + h) - at(F, t - h)) / (2 * h);
    const double want = at(f, t);
    if (!std::isfinite(want) || std::fabs(want) > check.max_integrand) continue;
    if (check.real_where_integrand_is) {
      ASSERT_TRUE(std::isfinite(at(F, t))) << to_plain_string(p, F) << " at " << t;
    } else if (!std::isfinite(d)) {
      continue;
    }
    EXPECT_NEAR(d, want, 1e-5 * (std::fabs(want) + 1))
        << to_plain_string(p, F) << " vs " << to_plain_string(p, f) << " at " << t;
    ++compared;
  }
  EXPECT_GE(compared, check.min_compared) << to_plain_string(p, F);
}

// The values at x = t of value_at.
inline void expect_antiderivative_by_differences(const ExprPool& p, ExprId x, ExprId F, ExprId f,
                                                 const DifferenceCheck& check) {
  expect_antiderivative_by_differences(
      p, F, f, [&](ExprId e, double t) { return value_at(p, x, e, t); }, check);
}

// diff(F, x) against f as balls (ball_midpoint_at) within 1e-12·(1 + |f|)
// at 20 points drawn uniformly from [lo, hi) by a generator seeded with
// F·2654435761 + salt; points where either has no finite ball are skipped.
struct BallCheck {
  double lo = 0;
  double hi = 1;
  unsigned salt = 0;
  // At least this many of the 20 points must be compared.
  int min_compared = 20;
  uint32_t prec = 128;
};

inline void expect_antiderivative_by_balls(ExprPool& p, ExprId x, ExprId F, ExprId f, const BallCheck& check) {
  auto d = diff_impl::diff(F, x, p);
  ASSERT_TRUE(d) << to_plain_string(p, F);
  std::mt19937 rng(static_cast<unsigned>(F) * 2654435761u + check.salt);
  std::uniform_real_distribution<double> pick(check.lo, check.hi);
  int compared = 0;
  for (int i = 0; i < 20; ++i) {
    const double t = pick(rng);
    auto a = ball_midpoint_at(p, x, d->value, t, check.prec), b = ball_midpoint_at(p, x, f, t, check.prec);
    if (!a || !b) continue;
    EXPECT_NEAR(*a, *b, 1e-12 * (1 + std::fabs(*b)))
        << to_plain_string(p, F) << " for " << to_plain_string(p, f) << " at " << t;
    ++compared;
  }
  EXPECT_GE(compared, check.min_compared) << to_plain_string(p, F);
}

}  // namespace tessaryn::testing_support
