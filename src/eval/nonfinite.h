// Why an expression has no finite double value: the node where the value
// first leaves the finite doubles, and what happened there (an overflow, a
// division by zero, an argument outside a function's real domain, a pole).
// For the texts of the evaluators' non-finite errors.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "kernel/pool.h"
#include "primitive/eval_error.h"

namespace tessaryn::eval {

struct NonFiniteCause {
  enum class Kind : uint8_t {
    Overflow,        // finite operands, a finite true value beyond the double range (or a literal beyond it)
    DivisionByZero,  // a zero base under a negative power
    Domain,          // NaN from finite operands: outside the real domain (sqrt(-1), (-2)^0.5)
    Singularity,     // ±inf at a point where the function has no finite value (log 0, gamma(0))
    Binding,         // a symbol bound to an infinity or NaN
  };
  Kind kind;
  ExprId node;                    // the node where it happened
  std::vector<double> operands;   // the operands' values (a function's arguments, a power's base and exponent)
};

// The cause of a non-finite double value of root under the bindings: the
// first node, in the evaluator's order, whose value is infinite or NaN
// while its operands are finite. Nothing when the value is finite or there
// is none. Runs the double evaluator again; meant for the error path. A
// budget stop met by that evaluation is the error value (also left
// pending).
std::expected<std::optional<NonFiniteCause>, budget::BudgetError> nonfinite_cause_or_stop(
    ExprId root, const jit::BindingMap& bindings, const ExprPool& pool);

// The double value of root under the bindings (jit::eval_f64 with a fresh
// memo table), checked: a finite value, or the EvalError that says why there
// is none. A value that leaves the finite doubles is classified by its
// cause: a zero base under a negative power is ZeroToNegativePower
// (E-EVAL-004); a NaN that a function or power makes of finite operands (a
// logarithm or root of a negative number) is Unsupported "branch_cut"
// (E-EVAL-011); every other infinity or NaN is NonFinite (E-EVAL-009). No
// value at all (an unbound symbol, a function without a double value, an
// undecided condition) is Unsupported "unknown"; a stop of the budget (met
// by the evaluation or by the walk for the cause) is EvalError::stopped with
// the refusal.
std::expected<double, EvalError> eval_f64_checked(ExprId root, const jit::BindingMap& bindings,
                                                  const ExprPool& pool);

// The cause as a clause for a message, e.g. "gamma(x) overflows the double
// range (its argument is 200; the value is finite but above 1.8e308)".
std::string nonfinite_text(const NonFiniteCause& cause, const ExprPool& pool);

}  // namespace tessaryn::eval
