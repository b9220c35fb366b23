// Symbolic differentiation: the derivative of an expression with respect to
// one symbol, with the derivation that produced it; forward-mode tangents;
// reverse-mode gradients.
//
// `diff_impl::diff` takes one of two roads. An expression that is an integer
// polynomial in the variable, with a DAG at least about half as large as its
// degree, is differentiated by FLINT in one step ("diff_univariate_poly");
// everything else goes through a memoised walk of the DAG that applies one
// named rule per distinct node ("sum_rule", "product_rule", "power_rule",
// "diff_sin", ..., "diff_primitive_registry" for every other built-in
// function). Either way the raw derivative is finished by the default
// simplifier, whose steps follow in the log.
//
// The walk may be entered again from inside a built-in function's derivative
// slot (which differentiates the function's argument): the inner call then
// reads the outer call's memo instead of differentiating the argument again.
// All walks use explicit stacks, so deep expressions do not exhaust the
// thread's stack.
//
// Each entry point answers a budget stop as the DiffError of Kind::Budget
// that carries the refusal (also left pending on the thread), never as a
// value or another kind.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "diff/diff_error.h"
#include "kernel/pool.h"
#include "simplify/rule.h"

namespace tessaryn::diff_impl {

// The simplified derivative of `expr` with respect to the symbol `var`, with
// its log (whose `variable` is `var`). Only the node `var` itself counts as
// the variable.
std::expected<Derived, DiffError> diff(ExprId expr, ExprId var, ExprPool& pool);

// The derivative value of `expr` simplified once more (the log dropped);
// nothing when differentiation fails otherwise; the budget's stop of the
// derivative or of the simplification as the error.
std::expected<std::optional<ExprId>, budget::BudgetError> simplified_derivative_or_stop(ExprId expr, ExprId var,
                                                                                        ExprPool& pool);

// The derivative values of a list of expressions (simplified_derivative_or_stop);
// nothing when one of them fails or the budget stops.
std::optional<std::vector<ExprId>> diff_values(std::span<const ExprId> exprs, ExprId var, ExprPool& pool);

}  // namespace tessaryn::diff_impl

namespace tessaryn::diff {

// Forward mode: (value, tangent) pairs propagated from the leaves up; the
// simplified tangent, with a log that starts with one "diff_forward" step.
// Knows sin, cos, exp, log, sqrt and atan of one argument, rational
// exponents, and root sums; a piecewise node that depends on `var` is
// differentiated branch by branch.
std::expected<Derived, DiffError> diff_forward(ExprId expr, ExprId var, ExprPool& pool);

// Reverse mode: one derivative per entry of `vars`, in order, raw (not
// simplified), at a cost proportional to the DAG whatever the number of
// variables. Elementary nodes pass adjoints to their operands (powers with
// symbolic exponents in both base and exponent); any other node that
// depends on one of the variables passes its adjoint through the built-in
// function's reverse derivative, or contributes its symbolic derivative
// (diff_impl::diff) directly; what cannot be differentiated is refused with
// the DiffError of diff_impl::diff.
std::expected<std::vector<ExprId>, DiffError> grad(ExprId expr, std::span<const ExprId> vars, ExprPool& pool);

// Makes the differentiator answer the primitives' argument derivatives
// (primitive::diff_argument); called once at start-up.
void install_argument_differentiator() noexcept;

}  // namespace tessaryn::diff
