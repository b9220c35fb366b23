// The folder python/calculus holds `diff`, `diff_forward`, `grad`, `jacobian`, `series`, `limit`,
// `multilimit`, `asymptotic_expand`, `puiseux_series`, `PuiseuxExpansion`; the conversion of
// `DiffError` and the conversions of the refusals of series and limits.
//
// Module functions of differentiation: diff, diff_forward, grad and
// jacobian.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "derived/derived_result.h"
#include "diff/diff.h"
#include "expr/args.h"
#include "kernel/display.h"
#include "lib/registry.h"
#include "matrix/matrix_class.h"
#include "ode/sensitivity.h"

namespace tessaryn::lib {

namespace {

// require_symbol for each item of a sequence argument.
bool require_symbols(const char* function, const char* argument, const ExprPool& pool, const std::vector<ExprId>& ids) {
  // Stops at the first item that is no symbol and returns false with require_symbol's exception
  // pending. The index i is passed on as the item's position in the sequence; a single argument,
  // as in derivative_call, passes -1 instead. An empty sequence passes, so a caller that needs
  // items must check for that itself.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!require_symbol(function, argument, static_cast<long>(i), pool, ids[i])) return false;
  }
  return true;
}

// Both specs share this list, so diff and diff_forward parse their arguments alike and differ just
// in the function name given to errors. The flag true marks a parameter that must be given.
constexpr Param kExprVarParams[] = {{"expr", true}, {"var", true}};
constexpr ArgSpec kDiffArgs{"diff()", kExprVarParams};
constexpr ArgSpec kDiffForwardArgs{"diff_forward()", kExprVarParams};

using Core = std::expected<Derived, DiffError> (*)(ExprId, ExprId, ExprPool&);

// The common body of diff and diff_forward.
PyObject* derivative_call(const ArgSpec& spec, const char* name, Core core, PyObject* args, PyObject* kwargs) {
  // The checks run from cheap to costly, and each failure returns nullptr with its exception
  // already set. The pool comparison has to precede any use of var.id, because from here on both
  // ids are looked up in the pool of expr alone.
  auto operands = extract_expr_arguments<2>(spec, args, kwargs);
  if (!operands) return nullptr;
  const auto& [expr, var] = *operands;
  if (!check_same_pool(name, {{"expr", expr.pool.get()}, {"var", var.pool.get()}})) return nullptr;
  // The borrow is declared at function scope, so the shared hold on the pool spans the stretch
  // without the GIL, when other Python threads may run, and also the wrapping of the result.
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  if (!check_depth(pool, expr.id)) return nullptr;
  if (!require_symbol(name, "var", -1, pool, var.id)) return nullptr;
  // Plain ids are copied out so that the lambda touches no Python object or reference count while
  // the GIL is released.
  const ExprId e = expr.id, v = var.id;
  auto r = without_gil([&] { return core(e, v, pool); });
  if (!r) return raise_core_error(Exc::DiffError, r.error()), nullptr;
  return wrap_derived_result(expr.pool.get(), std::move(*r));
}

PyObject* py_diff(PyObject*, PyObject* args, PyObject* kwargs) {
  // The two cores live in different namespaces but share the Core signature, which is what lets
  // derivative_call take either as a plain function pointer.
  return derivative_call(kDiffArgs, "diff", &diff_impl::diff, args, kwargs);
}

PyObject* py_diff_forward(PyObject*, PyObject* args, PyObject* kwargs) {
  return derivative_call(kDiffForwardArgs, "diff_forward", &diff::diff_forward, args, kwargs);
}

constexpr Param kGradParams[] = {{"expr", true}, {"vars", true}};
constexpr ArgSpec kGradArgs{"grad()", kGradParams};

PyObject* py_grad(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kGradArgs, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  auto items = expr_items_argument(a[1], "vars");
  if (!items) return nullptr;
  // PoolCheck gathers the pools of expr and of each item, and the verdict comes only from
  // finish(). The ids in vars are therefore not to be used before finish() has succeeded, as one
  // of them could belong to another pool.
  PoolCheck check("grad");
  check.visit("expr", expr->pool.get());
  const std::vector<ExprId> vars = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  // Only expr gets a depth check: the items of vars must be bare symbols, which the next check
  // enforces. An empty vars is not refused here, unlike the empty sequences in py_jacobian.
  if (!check_depth(pool, expr->id)) return nullptr;
  if (!require_symbols("grad", "vars", pool, vars)) return nullptr;
  const ExprId e = expr->id;
  auto r = without_gil([&] { return diff::grad(e, vars, pool); });
  if (!r) return raise_core_error(Exc::DiffError, r.error()), nullptr;
  return wrap_expr_list(expr->pool.get(), *r);
}

constexpr Param kJacobianParams[] = {{"f_vec", true}, {"x_vec", true}};
constexpr ArgSpec kJacobianArgs{"jacobian()", kJacobianParams};

PyObject* py_jacobian(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kJacobianArgs, args, kwargs, a)) return nullptr;
  auto functions = expr_items_argument(a[0], "f_vec");
  if (!functions) return nullptr;
  auto variables = expr_items_argument(a[1], "x_vec");
  if (!variables) return nullptr;
  PoolCheck check("jacobian");
  const std::vector<ExprId> f = visit_expr_items(check, "f_vec", functions->items);
  const std::vector<ExprId> x = visit_expr_items(check, "x_vec", variables->items);
  if (!check.finish()) return nullptr;
  // This must come before items.front() below, which is undefined on an empty sequence. It follows
  // the pool check, so arguments from mixed pools are reported first even when the other sequence
  // is empty.
  if (f.empty() || x.empty()) {
    PyErr_SetString(PyExc_ValueError, "f_vec and x_vec must be non-empty");
    return nullptr;
  }
  // Any item would do, since finish() has shown that all of them share one pool. No new reference
  // is taken here; the pointer relies on the items in functions, a local that lives until the call
  // returns.
  PyObject* pool_object = PyExpr::value_of(functions->items.front()).pool;
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_object);
  if (!check_depth_all(pool, f)) return nullptr;
  if (!require_symbols("jacobian", "x_vec", pool, x)) return nullptr;
  auto m = without_gil([&] { return sensitivity::jacobian(f, x, pool); });
  if (!m) {
    // A budget refusal has to be looked for first. Otherwise a run that was stopped would surface
    // as a ValueError about differentiation, and callers could not tell the two apart.
    if (budget_error_to_pyerr()) return nullptr;
    // Unlike diff, the message is the differentiation error's text alone.
    PyErr_SetString(PyExc_ValueError, m.error().message().c_str());
    return nullptr;
  }
  return wrap_matrix(pool_object, std::move(*m));
}

}  // namespace

// The opening "diff(expr, var)\n--\n\n" follows CPython's text signature convention, from which
// help() and inspect.signature take the parameters. Keep its names and order in step with
// kExprVarParams; the same holds for the other registrations and their lists.
TESSARYN_PY_FUNCTION(diff, py_diff,
                     "diff(expr, var)\n--\n\n"
                     "The derivative of `expr` with respect to the symbol `var`, as a DerivedResult whose "
                     "steps are the derivation: one rule per distinct node (or one polynomial step), then the "
                     "simplifier's steps. Raises DiffError for a function without a derivative rule or a "
                     "power with a non-numeric exponent.");
TESSARYN_PY_FUNCTION(diff_forward, py_diff_forward,
                     "diff_forward(expr, var)\n--\n\n"
                     "The derivative of `expr` with respect to `var` by forward-mode propagation of "
                     "(value, tangent) pairs, simplified, as a DerivedResult. Knows sin, cos, exp, log, sqrt "
                     "and atan and rational exponents; raises DiffError for anything else.");
TESSARYN_PY_FUNCTION(grad, py_grad,
                     "grad(expr, vars)\n--\n\n"
                     "The partial derivatives of `expr` with respect to each symbol of `vars`, in order, by "
                     "one reverse-mode sweep: the cost is proportional to the size of the expression whatever "
                     "the number of variables. The derivatives are not simplified. Raises DiffError for a "
                     "part of `expr` that depends on a variable and cannot be differentiated.");
TESSARYN_PY_FUNCTION(jacobian, py_jacobian,
                     "jacobian(f_vec, x_vec)\n--\n\n"
                     "The Jacobian Matrix of the expressions `f_vec` with respect to the symbols `x_vec`: "
                     "entry (i, j) is the simplified derivative of f_vec[i] with respect to x_vec[j]. Both "
                     "sequences must be non-empty; a part that cannot be differentiated raises ValueError "
                     "with the differentiation error's text.");

}  // namespace tessaryn::lib
