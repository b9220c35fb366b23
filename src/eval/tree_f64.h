// Double-precision values of expressions by walking the expression DAG.
//
// Three evaluators share one set of rules:
//   - the pool evaluator jit::eval_f64, which reads nodes from the pool and
//     keeps every node value it computes in a caller-supplied memo table;
//   - the node-map evaluator jit::eval_tree_f64 (eval/tree_nodes.h), the same
//     walk over a private map of node copies;
//   - the univariate evaluator jit::eval_univariate, with one variable bound
//     to a double and nothing else.
// Evaluation never fails loudly: a value that cannot be computed (an unbound
// symbol, a function without a double value, an undecided condition, a node
// kind without a numeric rule) is "no value", and the caller decides what
// that means. Infinities and NaN are ordinary values here.
//
// Every walk uses an explicit stack, so deep expressions do not grow the call
// stack, and computes each distinct node once per call, so shared
// sub-expressions cost nothing extra. Walks poll the thread's budget every
// few dozen nodes; on a refusal (left in the thread's pending slot) they stop
// with no value.
#pragma once

#include <cmath>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/id_map.h"
#include "kernel/pool.h"

namespace tessaryn::jit {

// Symbols (by id) bound to doubles. Only Symbol nodes read it: a binding of
// any other node is ignored.
using BindingMap = eval::IdMap<double>;
// Node values of one evaluation; valid for one binding map only.
using MemoTable = eval::IdMap<double>;

// Truth value of a condition.
inline constexpr uint8_t kFalse = 0;
inline constexpr uint8_t kTrue = 1;
inline constexpr uint8_t kUndecided = 2;

// The value of `root` under `bindings`; every node value computed is left
// in `memo` (which must have been filled under the same bindings, if at all).
std::optional<double> eval_f64(ExprId root, const BindingMap& bindings, const ExprPool& pool, MemoTable& memo);
// eval_f64 with the budget's stop as the error.
std::expected<std::optional<double>, budget::BudgetError> eval_f64_or_stop(ExprId root, const BindingMap& bindings,
                                                                           const ExprPool& pool, MemoTable& memo);

// b^e where the exponent node (a copy, or nullptr) may carry the parity that
// a huge double exponent has lost: for an Integer n (or a Rational whose
// denominator is 1), pow(-b, n) negated when n is odd if b has its sign bit
// set and is finite, else pow(b, n) with n rounded to a double; for any other
// exponent pow(b, e).
double pow_exact_exponent(const ExprData* exponent, double b, double e);

// b^n for the integers n = 3 .. 8 and |b| in [2^-100, 2^100]: the product
// carried in double-double arithmetic (exact products by fused
// multiply-add) and rounded once, which is the correctly rounded power but
// for results within about 2^-100 of a rounding boundary. The platform's pow
// is slower and misrounds about one such power in a thousand. Anything else
// is pow(b, n).
double small_integer_power(double b, int n);

// The power b^e of the evaluators: the platform library's pow, with the
// most frequent exponents done without the call: 2 as b * b, 1 as b, -1 as
// 1 / b, 0 as 1 (each correctly rounded, and pow agrees at every special
// value), and 3 .. 8 by small_integer_power.
inline double pow_f64(double b, double e) {
  if (e == 2.0) return b * b;
  if (e == 1.0) return b;
  if (e == -1.0) return 1.0 / b;
  if (e == 0.0) return 1.0;
  if (e >= 3.0 && e <= 8.0 && e == static_cast<double>(static_cast<int>(e))) {
    return small_integer_power(b, static_cast<int>(e));
  }
  return std::pow(b, e);
}

// The value of `expr` with `var` (a Symbol id) bound to x: integers and
// rationals are correctly rounded, powers are plain pow (no parity rule), a
// function needs at least one argument, RootSum is summed with var bound to
// x; every other symbol ("pi" too) and every other node kind has no value.
// Each distinct node is computed once per call.
std::optional<double> eval_univariate(ExprId expr, ExprId var, const ExprPool& pool, double x);
// eval_univariate with the budget's stop as the error.
std::expected<std::optional<double>, budget::BudgetError> eval_univariate_or_stop(ExprId expr, ExprId var,
                                                                                  const ExprPool& pool, double x);

// Predicates on one double for choosing sample points; each holds its state.
using SampleFilter = std::function<bool(double)>;
// A(x) evaluates, is finite and > 0.001, and |B(x)| < 1e6.
SampleFilter sample_filter_positive_bounded(const ExprPool& pool, ExprId a, ExprId var, ExprId b);
// x is finite, lo < x < hi, |x - p| > (|p| + 1) * 1e-6 for every excluded p,
// and the polynomial c (constant term first, not empty) is > 1e-6 at x.
SampleFilter sample_filter_interval(std::vector<double> excluded, double lo, double hi, std::vector<double> c);
// expr evaluates at x to a finite value.
SampleFilter sample_filter_finite(ExprId expr, ExprId var, const ExprPool& pool);
// expr evaluates at x to a finite v, and the flag is set or v > 1e-4.
SampleFilter sample_filter_finite_or_above(ExprId expr, ExprId var, const ExprPool& pool, const bool& flag);

// The failure of eval_expr.
enum class EvalExprError : uint8_t {
  NotEvaluable = 0,  // the evaluator gave no value
  NonFinite = 1,     // the value is infinite or NaN
};

// eval_f64 with a fresh memo; a finite value or why there is none.
std::expected<double, EvalExprError> eval_expr(ExprId root, const BindingMap& bindings, const ExprPool& pool);

}  // namespace tessaryn::jit

namespace tessaryn::eval {

// jit::eval_f64 with a fresh, empty memo table.
std::optional<double> eval_f64_fresh(ExprId root, const jit::BindingMap& bindings, const ExprPool& pool);
// eval_f64_fresh with the budget's stop as the error.
std::expected<std::optional<double>, budget::BudgetError> eval_f64_fresh_or_stop(ExprId root,
                                                                                 const jit::BindingMap& bindings,
                                                                                 const ExprPool& pool);

}  // namespace tessaryn::eval
