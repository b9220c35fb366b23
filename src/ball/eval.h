// Evaluation of expressions to balls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "ball/ball.h"
#include "kernel/pool.h"

namespace tessaryn {

// The symbols bound to balls, and the working precision of the evaluation.
struct BallContext {
  std::unordered_map<ExprId, ArbBall> bindings;
  uint32_t prec = 128;
};

namespace ball {

// The ball value of a function application `name(args...)`, or nothing when
// the function is unknown or has no ball value there. Function nodes are
// evaluated through the primitives' registry, a layer above the balls; it
// installs its evaluator at start-up (see startup/startup.h), and evaluating
// a function node before that is a broken invariant.
using FunctionBallEvaluator = std::optional<ArbBall> (*)(std::string_view name, std::span<const ArbBall> args);
void install_function_evaluator(FunctionBallEvaluator evaluator) noexcept;

}  // namespace ball

}  // namespace tessaryn
