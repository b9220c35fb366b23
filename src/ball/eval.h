// Evaluation of expressions to balls.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ball/ball.h"
#include "budget/budget.h"
#include "kernel/pool.h"

namespace tessaryn {

// The symbols bound to balls, and the working precision of the evaluation.
struct BallContext {
  std::unordered_map<ExprId, ArbBall> bindings;
  uint32_t prec = 128;
};

namespace ball {

// A ball, no ball, or the refusal of a budget stop (also recorded in the
// pending slot).
using CheckedBall = std::expected<std::optional<ArbBall>, budget::BudgetError>;

// The ball value of a function application `name(args...)`, nothing when
// the function is unknown or has no ball value there, or the refusal of a
// budget stop the value met (the evaluation then stops with it). Function
// nodes are evaluated through the primitives' registry, a layer above the
// balls; it installs its evaluator at start-up (see startup/startup.h), and
// evaluating a function node before that is a broken invariant.
using FunctionBallEvaluator = CheckedBall (*)(std::string_view name, std::span<const ArbBall> args);
void install_function_evaluator(FunctionBallEvaluator evaluator) noexcept;

// The evaluation polls the budget as it goes: each node it computes costs
// 1 + prec/64 units (the cost of one operation grows with the working
// precision), and every 1024 units the budget is polled and charged a step
// per 1024 (a step per few hundred nodes at the default 128 bits, one or more
// per node from 2^16 bits on). On a refusal it gives no result and leaves the
// refusal in the thread's pending slot.
//
// From kIsolatedEvalPrecision bits on one operation of a node (sin, exp at
// 2^18 bits and more) is a single call of a second and longer that polls
// nothing: the whole evaluation then runs through the isolated runner, which
// runs `work` in a child process while the calling thread polls the budget
// and kills the child on a stop. The runner answers the work's text, or
// nothing when it could not run the work apart (the evaluation then runs on
// the calling thread), or the refusal of the budget stop that ended the
// child (also recorded in the pending slot). The child sends the ball back
// exactly. Unset (and in programs that do not install it), every evaluation
// runs on the calling thread.
inline constexpr uint32_t kIsolatedEvalPrecision = 131072;
using IsolatedRunner =
    std::expected<std::optional<std::string>, budget::BudgetError> (*)(const std::function<std::string()>& work);
void install_isolated_runner(IsolatedRunner runner) noexcept;

// Runs `compute`, a ball computation at working precision `prec` that reads
// only what it captured: through the isolated runner from
// kIsolatedEvalPrecision bits on, else on the calling thread; the budget is
// polled first. Nothing on a budget stop (the refusal waits in the pending
// slot); otherwise compute's answer. ArbBall::eval_expr runs through it, and
// so do the elementary functions of a single ball at high precision.
std::optional<ArbBall> compute_apart(uint32_t prec, const std::function<std::optional<ArbBall>()>& compute);
// compute_apart answering a stop as its refusal; `compute` answers its own
// stop the same way.
CheckedBall compute_apart_or_stop(uint32_t prec, const std::function<CheckedBall()>& compute);
// ArbBall::eval_expr answering a budget stop as its refusal: one pending
// before the call, or one the evaluation met.
CheckedBall eval_expr_or_stop(const BallContext& ctx, ExprId id, const ExprPool& pool);

// A float, a ball or no ball as text that reads back to exactly the same
// value (its precision, its bits): how a child process hands its results
// over. ball_text writes "-" for no ball; read_ball_text gives nothing for
// text that ball_text does not write. put_float_text appends one float,
// without spaces, and read_float_text reads one back.
std::string ball_text(const std::optional<ArbBall>& b);
std::optional<std::optional<ArbBall>> read_ball_text(std::string_view s);
void put_float_text(std::string& out, const Float& f);
std::optional<Float> read_float_text(std::string_view s);

}  // namespace ball

}  // namespace tessaryn
