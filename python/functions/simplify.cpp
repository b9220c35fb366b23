// The module function simplify: the default rewrite-rule simplifier on one
// expression, answered as a DerivedResult whose steps are the rewrites made.
#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/registry.h"
#include "simplify/engine.h"

namespace tessaryn::lib {
namespace {

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kSimplifyArgs{"simplify()", kExprParams};

PyObject* py_simplify(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<1>(kSimplifyArgs, args, kwargs);
  if (!e) return nullptr;
  const ExprRef& expr = (*e)[0];
  Borrow borrow;
  if (!borrow.acquire(expr.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr.core();
  // The engine runs under its stack guard, so a deep expression may pass
  // unless it mentions a symbol whose domain carries facts.
  if (!check_depth_unless_exempt(pool, expr.id)) return nullptr;
  const ExprId id = expr.id;
  Derived r = without_gil([&] { return rules::simplify(id, pool); });
  return wrap_derived_result(expr.pool.get(), std::move(r));
}

}  // namespace

TESSARYN_PY_FUNCTION(simplify, &py_simplify,
                     "simplify(expr)\n--\n\n"
                     "`expr` through the default rewrite rules (like terms and factors collected, numbers folded, "
                     "neutral elements dropped, the built-in functions' own simplifications) until nothing "
                     "changes, as a DerivedResult whose steps are the rewrites made, in order. The value is an "
                     "expression equal to `expr`. Raises BudgetExceededError when a budget of this thread stops "
                     "the run.");

}  // namespace tessaryn::lib
