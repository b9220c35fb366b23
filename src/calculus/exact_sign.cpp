#include "calculus/exact_sign.h"

#include <cmath>
#include <utility>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "ball/predicate.h"
#include "eval/tree_f64.h"
#include "kernel/walk.h"

namespace tessaryn::exact_sign {

bool is_constant(ExprId c, const ExprPool& pool) {
  std::vector<ExprId> syms;
  walk::append_arithmetic_symbols(c, pool, syms);
  return syms.empty();
}

namespace {

// NonZero for a double value that is finite and above 1e-9 in magnitude,
// else Undecided.
zero_test::ZeroVerdict by_double(const std::optional<double>& v) {
  if (v && std::isfinite(*v) && std::fabs(*v) > 1e-9) return zero_test::ZeroVerdict::NonZero;
  return zero_test::ZeroVerdict::Undecided;
}

// The verdict on a constant `c` that the zero test left undecided; the
// budget's stop of its ball evaluations as the refusal.
std::expected<zero_test::ZeroVerdict, budget::BudgetError> undecided_constant(ExprId c, ExprPool& pool) {
  const zero_test::ZeroVerdict z = zero_test::ZeroVerdict::Undecided;
  // A ball that holds 0 leaves the constant undecided; only a constant
  // without any ball value falls back on its double value, and then only
  // to answer NonZero.
  // An exact ball 0 (erf(0), which the rules leave standing) is the value
  // 0 itself.
  const std::expected<std::optional<int>, budget::BudgetError> s = constant_sign_or_stop(c, pool);
  if (!s) return std::unexpected(s.error());
  if (*s && **s == 0) return zero_test::ZeroVerdict::Zero;
  BallContext ctx;
  ctx.prec = 128;
  const ball::CheckedBall b = ball::eval_expr_or_stop(ctx, c, pool);
  if (!b) return std::unexpected(b.error());
  if (*b) return z;
  const std::expected<std::optional<double>, budget::BudgetError> v =
      eval::eval_f64_fresh_or_stop(c, jit::BindingMap{}, pool);
  if (!v) return std::unexpected(v.error());
  return by_double(*v);
}

}  // namespace

std::expected<zero_test::ZeroVerdict, budget::BudgetError> constant_verdict_or_stop(ExprId c, ExprPool& pool) {
  if (!is_constant(c, pool)) return zero_test::ZeroVerdict::Undecided;
  const zero_test::CheckedVerdict z = zero_test::check_decide(pool, c, 0);
  if (!z) return std::unexpected(z.error());
  if (*z != zero_test::ZeroVerdict::Undecided) return *z;
  return undecided_constant(c, pool);
}

std::expected<bool, budget::BudgetError> is_exact_zero_ball_or_stop(ExprId c, const ExprPool& pool) {
  if (!is_constant(c, pool)) return false;
  BallContext ctx;
  ctx.prec = 128;
  const ball::CheckedBall b = ball::eval_expr_or_stop(ctx, c, pool);
  if (!b) return std::unexpected(b.error());
  return *b && (*b)->is_exact() && mpfr_zero_p((*b)->mid().get());
}

std::expected<bool, budget::BudgetError> has_finite_ball_or_stop(ExprId c, const ExprPool& pool) {
  if (!is_constant(c, pool)) return false;
  BallContext ctx;
  ctx.prec = 128;
  const ball::CheckedBall b = ball::eval_expr_or_stop(ctx, c, pool);
  if (!b) return std::unexpected(b.error());
  return *b && (*b)->is_finite();
}

std::expected<std::optional<int>, budget::BudgetError> constant_sign_or_stop(ExprId c, ExprPool& pool) {
  if (!is_constant(c, pool)) return std::optional<int>{};
  // Compared with the integer 0 (a leaf of its own): exact for numbers, balls
  // at 128 then 512 bits for anything else.
  const ExprId zero = pool.integer_i32(0);
  constexpr std::pair<PredicateKind, int> kTries[] = {
      {PredicateKind::Gt, 1}, {PredicateKind::Lt, -1}, {PredicateKind::Eq, 0}};
  for (const auto& [kind, sign] : kTries) {
    const eval_const::CheckedTruth t = eval_const::decide_comparison_or_stop(kind, c, zero, pool);
    if (!t) return std::unexpected(t.error());
    if (*t == eval_const::kTrue) return std::optional<int>(sign);
  }
  return std::optional<int>{};
}

}  // namespace tessaryn::exact_sign
