// Values of expressions as complex numbers of two doubles, on principal
// branches.
//
// Symbols are bound to complex values; "I" (domain Complex) is i and "pi" is
// the double nearest to pi unless the bindings give them other values. The
// one-argument functions re, im, conjugate, exp, sin, cos, log, arg, sqrt and
// acos are known; log refuses only 0 (on the negative real axis it gives the
// principal value, imaginary part pi), arg refuses the whole non-positive
// real axis, acos refuses where its logarithm would meet 0. Every other
// function is UnknownFunction. A power with an Integer exponent node is
// raised exactly (repeated squaring, or the parity rule for exponents beyond
// 64 bits); other exponents are evaluated and raised by the principal
// power.
//
// Only the final value is checked for being finite: infinite or NaN
// intermediate values are carried along.
#pragma once

#include <expected>

#include "eval/id_map.h"
#include "kernel/pool.h"
#include "primitive/eval_error.h"
#include "primitive/kernels.h"

namespace tessaryn::complex_eval {

using Complex = complex_f64::Complex;
// Symbols (by id) bound to complex values; the caller's, only read.
using Bindings = eval::IdMap<Complex>;
// Node values of one evaluation.
using Memo = eval::IdMap<Complex>;

// The value of `root`: NonFinite when a part of the final value is infinite
// or NaN. A fresh memo per call.
std::expected<Complex, EvalError> eval_complex(ExprId root, const ExprPool& pool, const Bindings& bindings);

// The value of `id` under the bindings, using and filling `memo` (no check
// of the final value).
std::expected<Complex, EvalError> eval_node(ExprId id, const ExprPool& pool, const Bindings& bindings, Memo& memo);

}  // namespace tessaryn::complex_eval
