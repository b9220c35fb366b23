// The folder src/eval holds numeric evaluation of expressions: register programs, the
// double-precision tree evaluators, the complex, exact and ball back ends, root-sum values, texts
// of `EvalError` and the causes of non-finite values.
//
// The double, exact and ball back ends of `evaluate`.
//
// Each answers a value or the EvalError of the first failure met in the
// depth-first, left-to-right walk:
//   - double precision: symbols bound to doubles ("pi" is pi when unbound);
//     only the functions sqrt, sin, cos, exp and log, each of exactly one
//     argument, are known; a NaN or infinite final value is NonFinite
//     (intermediate ones are allowed);
//   - exact rationals: symbols bound to rationals (no constant is known by
//     name), no float literals, no functions, and powers only with an
//     Integer literal exponent, raised exactly within a size cap;
//   - balls: the ball evaluation of expressions at a working precision,
//     IntervalFailed when it gives no ball.
// Piecewise conditions and predicates are decided in the back end's own
// arithmetic; a condition that is not a predicate, or a predicate with the
// wrong number of arguments, is an error.
//
// The walks use an explicit stack and compute every distinct node (value
// and truth value) once per call. They poll the thread's budget; on a
// refusal, which they leave in the thread's pending slot, they stop with an
// Unsupported error. Exact products and powers are admitted against the
// budget's size limits before they are formed.
#pragma once

#include <expected>

#include "ball/ball.h"
#include "ball/eval.h"
#include "eval/id_map.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "primitive/eval_error.h"

namespace tessaryn::evaluate {

using F64Bindings = eval::IdMap<double>;
using ExactBindings = eval::IdMap<Rational>;

// The memo of one double-precision evaluation: node values and predicate
// truth values.
struct F64Memo {
  eval::IdMap<double> values;
  eval::IdMap<bool> truths;
};
// The memo of one exact evaluation (leaves are not stored).
struct ExactMemo {
  eval::IdMap<Rational> values;
  eval::IdMap<bool> truths;
};

// The double-precision entry: a finite value, or the error (NonFinite for a
// NaN or infinite result). Fresh memo tables per call.
std::expected<double, EvalError> eval_f64_finite(ExprId id, const ExprPool& pool, const F64Bindings& bindings);
// The memoised double value of a node (non-finite values allowed).
std::expected<double, EvalError> eval_f64(ExprId id, const ExprPool& pool, const F64Bindings& bindings,
                                          F64Memo& memo);

// The exact entry, with a fresh memo.
std::expected<Rational, EvalError> eval_exact(ExprId id, const ExprPool& pool, const ExactBindings& bindings);
std::expected<Rational, EvalError> eval_exact_memo(ExprId id, const ExprPool& pool, const ExactBindings& bindings,
                                                   ExactMemo& memo);

// q^n: 1 for n = 0 (also 0^0); 0 for q = 0 and n > 0, ZeroToNegativePower
// for n < 0; +-1 for q = +-1 by the parity of n, whatever its size;
// otherwise Unsupported "exact_pow_overflow" when |n| >= 2^32 or |n| times
// the larger bit length of q's numerator and denominator exceeds 2^24, else
// the exact power (the reciprocal for n < 0).
std::expected<Rational, EvalError> exact_pow(const Rational& q, const Integer& n);

// The ball of ArbBall::eval_expr under the context; IntervalFailed when it
// has none, NonFinite when the ball is not finite (the whole line).
std::expected<ArbBall, EvalError> eval_ball(ExprId id, const ExprPool& pool, const BallContext& context);

}  // namespace tessaryn::evaluate
