// The folder python/simplify holds `simplify`, `simplify_expanded`, `simplify_trig`,
// `simplify_trig_normal_form`, `simplify_log_exp`, `simplify_par`, `simplify_redex`,
// `simplify_auto`, `simplify_strategy`, `simplify_pauli`, `simplify_clifford_orthogonal`,
// `_derived_result_context_simplify`.
//
// The module function simplify: the default rewrite-rule simplifier on one
// expression, answered as a DerivedResult whose steps are the rewrites made.
#include "derived/one_expr_call.h"
#include "lib/registry.h"
#include "simplify/engine.h"

namespace tessaryn::lib {
namespace {

constexpr Param kExprParams[] = {{"expr", true}};
constexpr ArgSpec kSimplifyArgs{"simplify()", kExprParams};

// The engine runs under its stack guard, so a deep expression may pass
// unless it mentions a symbol whose domain carries facts.
PyObject* py_simplify(PyObject*, PyObject* args, PyObject* kwargs) {
  return derived_of_one_expr(kSimplifyArgs, args, kwargs,
                             [](ExprId id, ExprPool& pool) { return rules::simplify(id, pool); });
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
