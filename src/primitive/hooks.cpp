// The hooks that connect the primitives with the layers around them: the
// argument derivative of the derivative slots (answered by the symbolic
// differentiator, which installs itself) and the ball values that ball
// evaluation of function nodes uses.
#include <atomic>

#include "ball/eval.h"
#include "base/panic.h"
#include "primitive/primitive.h"

namespace tessaryn::primitive {

namespace {

std::atomic<ArgumentDifferentiator> argument_differentiator{nullptr};

// The ball kernels poll nothing: the answer is a ball or none, never a stop.
ball::CheckedBall registry_ball(std::string_view name, std::span<const ArbBall> args) {
  return PrimitiveRegistry::global_unprobed().ball_by_name(name, args);
}

}  // namespace

void install_argument_differentiator(ArgumentDifferentiator differentiator) noexcept {
  argument_differentiator.store(differentiator, std::memory_order_release);
}

CheckedDerivative diff_argument_or_stop(ExprId u, ExprId var, ExprPool& pool) {
  ArgumentDifferentiator d = argument_differentiator.load(std::memory_order_acquire);
  if (d == nullptr) panic("a primitive's derivative was asked for before the differentiator was installed");
  return d(u, var, pool);
}

std::optional<ExprId> diff_argument(ExprId u, ExprId var, ExprPool& pool) {
  CheckedDerivative d = diff_argument_or_stop(u, var, pool);
  return d ? *d : std::nullopt;
}

void install_ball_functions() noexcept { ball::install_function_evaluator(&registry_ball); }

}  // namespace tessaryn::primitive
