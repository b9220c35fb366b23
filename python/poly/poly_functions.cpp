// Module functions of the polynomial layer: cancel, together, poly_normal,
// resultant and subresultant_prs.
#include <vector>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "kernel/walk.h"
#include "lib/registry.h"
#include "poly/cancel.h"
#include "poly/resultant.h"

namespace tessaryn::lib {

namespace {

// expr, then the optional (or required) sequence `vars`; the ids of vars,
// or nothing when it is absent.
struct ExprAndVars {
  ExprRef expr;
  // Absent and empty are different states: nothing means the caller gave no vars, an engaged empty
  // vector means an empty sequence was given. cancel_call falls back to the free symbols only for
  // the first.
  std::optional<std::vector<ExprId>> vars;
};

// Reads both arguments and settles the pool question before an id is used. An empty result means
// the call has failed, and the callers then return null at once without raising anything
// themselves.
std::optional<ExprAndVars> expr_and_vars(const ArgSpec& spec, const char* name, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return std::nullopt;
  std::optional<ExprItems> items;
  if (a[1] != nullptr) {
    items = expr_items_argument(a[1], "vars");
    if (!items) return std::nullopt;
  }
  PoolCheck check(name);
  // The pools of expr and of each item go through one PoolCheck, and finish() gives the verdict
  // for all of them. No id may be looked up in a pool before that, since an id has meaning only in
  // the pool that made it.
  check.visit("expr", expr->pool.get());
  ExprAndVars out{std::move(*expr), std::nullopt};
  if (items) out.vars = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return std::nullopt;
  return out;
}

// Shared body of cancel and together: both run cancel::cancel, and only the argument spec and the
// name used in error reports differ. A change here changes both functions.
PyObject* cancel_call(const ArgSpec& spec, const char* name, PyObject* args, PyObject* kwargs) {
  auto in = expr_and_vars(spec, name, args, kwargs);
  if (!in) return nullptr;
  Borrow borrow;
  // The shared borrow is held until the function returns, so it also covers the stretch without
  // the interpreter lock. It is declared after `in`, whose pool reference is therefore dropped
  // only once the borrow has ended.
  if (!borrow.acquire(in->expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = in->expr.core();
  // The depth test comes before free_symbols_by_id and the cancellation, which both work through
  // the expression.
  if (!check_depth(pool, in->expr.id)) return nullptr;
  const ExprId e = in->expr.id;
  // Without vars, x/y gets both x and y as generators; with vars=[x] the list is x alone and y is
  // left to be an opaque generator.
  std::vector<ExprId> gens = in->vars ? std::move(*in->vars) : walk::free_symbols_by_id(e, pool);
  auto r = without_gil([&] { return cancel::cancel(e, std::move(gens), pool); });
  // The comma expression raises the exception and then yields the null that the interpreter
  // expects with it. PendingBudget::First lets a budget stop on this thread be reported ahead of
  // the conversion error.
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_expr(in->expr.pool.get(), *r);
}

constexpr Param kCancelParams[] = {{"expr", true}, {"vars"}};
constexpr ArgSpec kCancelArgs{"cancel()", kCancelParams};
constexpr ArgSpec kTogetherArgs{"together()", kCancelParams};

PyObject* py_cancel(PyObject*, PyObject* args, PyObject* kwargs) { return cancel_call(kCancelArgs, "cancel", args, kwargs); }
PyObject* py_together(PyObject*, PyObject* args, PyObject* kwargs) {
  return cancel_call(kTogetherArgs, "together", args, kwargs);
}

constexpr Param kPolyNormalParams[] = {{"expr", true}, {"vars", true}};
constexpr ArgSpec kPolyNormalArgs{"poly_normal()", kPolyNormalParams};

PyObject* py_poly_normal(PyObject*, PyObject* args, PyObject* kwargs) {
  auto in = expr_and_vars(kPolyNormalArgs, "poly_normal", args, kwargs);
  if (!in) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(in->expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = in->expr.core();
  if (!check_depth(pool, in->expr.id)) return nullptr;
  const ExprId e = in->expr.id;
  // The optional is dereferenced without a test because kPolyNormalParams marks vars as required,
  // unlike kCancelParams, so extract_arguments has already refused a call without it.
  std::vector<ExprId> vars = std::move(*in->vars);
  auto r = without_gil([&] { return poly::normalize_expr(e, std::move(vars), pool); });
  if (!r) return raise_core_error(Exc::ConversionError, r.error(), PendingBudget::First), nullptr;
  return wrap_expr(in->expr.pool.get(), *r);
}

constexpr Param kResultantParams[] = {{"p", true}, {"q", true}, {"var", true}};
constexpr ArgSpec kResultantArgs{"resultant()", kResultantParams};
constexpr ArgSpec kPrsArgs{"subresultant_prs()", kResultantParams};

// Does the argument, pool, borrow and depth work for both functions, then hands over to `core`.
// The core runs with the interpreter lock held and the pool borrowed, and must return a new
// reference, or null with an exception set; it releases the lock itself around the computation.
template <class Core>
PyObject* resultant_call(const ArgSpec& spec, const char* name, PyObject* args, PyObject* kwargs, Core core) {
  auto ops = extract_expr_arguments<3>(spec, args, kwargs);
  if (!ops) return nullptr;
  const auto& [p, q, var] = *ops;
  // All three must share one pool, because only the pool of p is borrowed and the ids of q and var
  // are then read in it.
  if (!check_same_pool(name, {{"p", p.pool.get()}, {"q", q.pool.get()}, {"var", var.pool.get()}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(p.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = p.core();
  const ExprId ids[] = {p.id, q.id};
  if (!check_depth_all(pool, ids)) return nullptr;
  return core(p.pool.get(), pool, p.id, q.id, var.id);
}

PyObject* py_resultant(PyObject*, PyObject* args, PyObject* kwargs) {
  return resultant_call(kResultantArgs, "resultant", args, kwargs,
                        [](PyObject* pool_object, ExprPool& pool, ExprId p, ExprId q, ExprId v) -> PyObject* {
                          // Only the computation runs without the lock. Raising the error and
                          // wrapping the result both touch Python objects, so they stay outside
                          // the lambda.
                          auto r = without_gil([&] { return resultant::resultant(p, q, v, pool); });
                          if (!r) {
                            return raise_core_error(Exc::ResultantError, r.error(), PendingBudget::First), nullptr;
                          }
                          return wrap_derived_result(pool_object, std::move(*r));
                        });
}

PyObject* py_subresultant_prs(PyObject*, PyObject* args, PyObject* kwargs) {
  return resultant_call(kPrsArgs, "subresultant_prs", args, kwargs,
                        [](PyObject* pool_object, ExprPool& pool, ExprId p, ExprId q, ExprId v) -> PyObject* {
                          auto r = without_gil([&] { return resultant::subresultant_prs(p, q, v, pool); });
                          if (!r) {
                            return raise_core_error(Exc::ResultantError, r.error(), PendingBudget::First), nullptr;
                          }
                          // The sequence comes back as ids in the borrowed pool; the pool object
                          // is passed along so that the list items can be tied to it.
                          return wrap_expr_list(pool_object, r->polys);
                        });
}

}  // namespace

TESSARYN_PY_FUNCTION(cancel, py_cancel,
                     "cancel(expr, vars=None)\n--\n\n"
                     "Brings a rational expression to one reduced fraction N * D**-1 over the generators `vars` "
                     "(default: the free symbols of `expr`); every sub-expression that is not a polynomial in "
                     "them (a function call, another symbol, a power with a symbolic exponent) is an opaque "
                     "generator.");
TESSARYN_PY_FUNCTION(together, py_together,
                     "together(expr, vars=None)\n--\n\n"
                     "As cancel: puts the expression over one common denominator with the numerator-denominator "
                     "gcd divided out; with vars [x], 1/x + 1/(x + 1) becomes (2*x + 1)/(x**2 + x).");
TESSARYN_PY_FUNCTION(poly_normal, py_poly_normal,
                     "poly_normal(expr, vars)\n--\n\n"
                     "Expands products and collects like terms through a multivariate polynomial over `vars`; "
                     "(x+1)*(x-1) with vars [x] becomes x**2 - 1.");
TESSARYN_PY_FUNCTION(resultant, py_resultant,
                     "resultant(p, q, var)\n--\n\n"
                     "The resultant of two integer polynomial expressions with respect to `var`, as a "
                     "DerivedResult: an integer constant when only `var` occurs, else a polynomial in the other "
                     "variables.");
TESSARYN_PY_FUNCTION(subresultant_prs, py_subresultant_prs,
                     "subresultant_prs(p, q, var)\n--\n\n"
                     "The subresultant polynomial remainder sequence [p, q, S2, ..., Sk] of two univariate "
                     "integer polynomials in `var` (the one of larger degree first).");

}  // namespace tessaryn::lib
