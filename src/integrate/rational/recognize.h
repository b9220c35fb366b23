// Exact constants from doubles: the one way in which a value computed in
// double precision may become a constant of an answer.
#pragma once

#include <cstdint>
#include <optional>

#include "kernel/pool.h"

namespace tessaryn::elliptic_output {

// An exact constant within (|v| + 1)·1e-11 of v, the first of: an integer,
// a rational p/q (q ≤ 4096), (p/q)·√n (squarefree n ≤ 50, q ≤ 256),
// (p/q)·b^(±1/4) (q ≤ 64), u/d + (k/d)·√e, (r·√a + i·√b)/l. Nothing when
// none matches or v is not finite: an approximate value never becomes an
// answer's constant.
std::optional<ExprId> recognize_constant(ExprPool& pool, double v);
// The node is Integer 0 or Rational 0 (a Float 0.0 is not).
bool is_zero_constant(ExprId id, const ExprPool& pool);
// (p/q)·radical: the radical itself for 1, −1·radical for −1.
ExprId scaled_radical(int64_t p, int64_t q, ExprId radical, ExprPool& pool);

}  // namespace tessaryn::elliptic_output
