#include "calculus/exact_sign.h"

#include <cmath>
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

// The verdict on a constant `c` that the zero test left undecided.
zero_test::ZeroVerdict undecided_constant(ExprId c, ExprPool& pool) {
  const zero_test::ZeroVerdict z = zero_test::ZeroVerdict::Undecided;
  // A ball that holds 0 leaves the constant undecided; only a constant
  // without any ball value falls back on its double value, and then only
  // to answer NonZero.
  // An exact ball 0 (erf(0), which the rules leave standing) is the value
  // 0 itself.
  if (auto s = constant_sign(c, pool); s && *s == 0) return zero_test::ZeroVerdict::Zero;
  BallContext ctx;
  ctx.prec = 128;
  if (ArbBall::eval_expr(ctx, c, pool)) return z;
  auto v = eval::eval_f64_fresh(c, jit::BindingMap{}, pool);
  if (v && std::isfinite(*v) && std::fabs(*v) > 1e-9) return zero_test::ZeroVerdict::NonZero;
  return z;
}

}  // namespace

zero_test::ZeroVerdict constant_verdict(ExprId c, ExprPool& pool) {
  if (!is_constant(c, pool)) return zero_test::ZeroVerdict::Undecided;
  const zero_test::ZeroVerdict z = zero_test::decide(pool, c, 0);
  if (z != zero_test::ZeroVerdict::Undecided) return z;
  return undecided_constant(c, pool);
}

std::expected<zero_test::ZeroVerdict, budget::BudgetError> constant_verdict_or_stop(ExprId c, ExprPool& pool) {
  if (!is_constant(c, pool)) return zero_test::ZeroVerdict::Undecided;
  const zero_test::CheckedVerdict z = zero_test::check_decide(pool, c, 0);
  if (!z) return std::unexpected(z.error());
  if (*z != zero_test::ZeroVerdict::Undecided) return *z;
  const zero_test::ZeroVerdict v = undecided_constant(c, pool);
  // The test ran without a refusal pending; the ball evaluations after it
  // poll the budget and answer nothing on a stop, leaving its refusal
  // pending: the verdict is then that stop.
  if (const std::optional<budget::BudgetError>& pending = budget::refusal_slot()) return std::unexpected(*pending);
  return v;
}

bool is_exact_zero_ball(ExprId c, const ExprPool& pool) {
  if (!is_constant(c, pool)) return false;
  BallContext ctx;
  ctx.prec = 128;
  auto b = ArbBall::eval_expr(ctx, c, pool);
  return b && b->is_exact() && mpfr_zero_p(b->mid().get());
}

bool has_finite_ball(ExprId c, const ExprPool& pool) {
  if (!is_constant(c, pool)) return false;
  BallContext ctx;
  ctx.prec = 128;
  auto b = ArbBall::eval_expr(ctx, c, pool);
  return b && b->is_finite();
}

std::optional<int> constant_sign(ExprId c, ExprPool& pool) {
  if (!is_constant(c, pool)) return std::nullopt;
  // Compared with the integer 0 (a leaf of its own): exact for numbers, balls
  // at 128 then 512 bits for anything else.
  const ExprId zero = pool.integer_i32(0);
  const ExprId args[2] = {c, zero};
  if (eval_const::decide_predicate(PredicateKind::Gt, args, pool) == eval_const::kTrue) return 1;
  if (eval_const::decide_predicate(PredicateKind::Lt, args, pool) == eval_const::kTrue) return -1;
  if (eval_const::decide_predicate(PredicateKind::Eq, args, pool) == eval_const::kTrue) return 0;
  return std::nullopt;
}

}  // namespace tessaryn::exact_sign
