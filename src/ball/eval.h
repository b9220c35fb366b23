// Evaluation of expressions to balls.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "ball/ball.h"
#include "kernel/pool.h"

namespace tessaryn {

// The symbols bound to balls, and the working precision of the evaluation.
struct BallContext {
  std::unordered_map<ExprId, ArbBall> bindings;
  uint32_t prec = 128;
};

}  // namespace tessaryn
